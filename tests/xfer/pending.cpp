// TEMPORARY: the transmitter wait, until program control lands.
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
