// XMODEM's waits on the line and its messages.
#include <cstdio>

#include "comm/comm.h"
#include "term/keyboard.h"
#include "term/term.h"
#include "xfer/xfer.h"

bool wait_rx(int seconds) {
    int32_t deadline = dos_time() + seconds + 1;
    for (;;) {
        // The line first: a byte that waits is taken at once, and the keyboard is asked
        // only while the line is quiet (its sense may nap when it has been idle a while).
        if (comm_rx_ready())
            return true;
        if (key_available() && key_is_abort(read_key()))
            return false;
        if (dos_time() >= deadline)
            return false;
    }
}

bool get_rx(int seconds, uint8_t *out) {
    if (!wait_rx(seconds))
        return false;
    *out = comm_get_char();
    return true;
}

void purge_rx() {
    uint8_t dropped;
    while (get_rx(1, &dropped)) {
    }
}

void xm_progress(int16_t done, int16_t error) {
    char line[64];
    snprintf(line, sizeof line, "Done: %d blocks, Error: %d blocks  \r", done, error);
    term_puts(line);
}

void xm_message(const char *text) {
    term_newline();
    term_puts(text);
    term_newline();
}
