// XMODEM's waits on the line and its messages.
#include <cstdio>

#include "comm/comm.h"
#include "term/keyboard.h"
#include "term/term.h"
#include "xfer/xfer.h"

// The slice of the wait for a byte: a key or a byte ends it at once.
constexpr int RX_WAIT_MS = 250;

namespace {
bool watch_carrier;
bool carrier_lost;
} // namespace

void xm_line_begin() {
    watch_carrier = comm_carrier();
    carrier_lost = false;
}

bool xm_carrier_lost() { return carrier_lost; }

bool wait_rx(int seconds) {
    if (carrier_lost)
        return false;
    int32_t deadline = dos_time() + seconds + 1;
    for (;;) {
        // The keyboard first, so that an abort key ends the wait however busy the line is.
        if (key_available() && key_is_abort(read_key()))
            return false;
        if (comm_rx_ready())
            return true;
        // What came before the carrier dropped has been read: the far end is gone.
        if (watch_carrier && !comm_carrier()) {
            carrier_lost = true;
            return false;
        }
        if (dos_time() >= deadline)
            return false;
        comm_rx_wait(RX_WAIT_MS);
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

void xm_fail(const char *text) { xm_message(carrier_lost ? "No carrier" : text); }
