// Sending as the user waits for it: each byte once the transmitter is ready, with the
// abort keys of waiting loops.
#include "comm/comm.h"
#include "term/keyboard.h"

bool tx_wait_abortable() {
    for (;;) {
        if (key_available() && key_is_abort(read_key())) return false;
        if (comm_tx_ready()) return true;
    }
}

void send_text(const char *text) {
    for (const char *p = text; *p; ++p) {
        if (!tx_wait_abortable()) return;
        comm_put_char(uint8_t(*p));
    }
}
