// The transmitter wait of program control, for the tests here that link no program control
// (the upload is the only transfer that calls it).
#include "app/app.h"
#include "comm/comm.h"
#include "term/keyboard.h"

bool tx_wait_abortable() {
    for (;;) {
        if (key_available() && key_is_abort(read_key()))
            return false;
        if (comm_tx_ready())
            return true;
    }
}
