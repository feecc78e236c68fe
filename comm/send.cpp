// Sending as the user waits for it: each byte once the transmitter is ready, with the
// abort keys of waiting loops.
#include "comm/comm.h"
#include "term/keyboard.h"

// A full send ring is waited on in the platform's wait, which a key ends at once.
constexpr int TX_WAIT_MS = 50;

bool tx_wait_abortable() {
    for (;;) {
        if (key_available() && key_is_abort(read_key())) return false;
        if (comm_tx_ready() || comm_tx_wait(TX_WAIT_MS)) return true;
    }
}

void send_text(const char *text) {
    for (const char *p = text; *p; ++p) {
        if (!tx_wait_abortable()) return;
        comm_put_char(uint8_t(*p));
    }
}
