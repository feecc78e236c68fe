// The ZMODEM sessions' line, keys and messages.
#include "xfer/zmodem_line.h"

#include <chrono>
#include <cstdio>

#include "comm/comm.h"
#include "platform/dos/dos.h"
#include "term/keyboard.h"
#include "term/term.h"

zm_line_rec zm_line;

namespace {

constexpr uint8_t CTRL_X = 0x18;
// The slice of a wait for a byte. A byte or a key ends a slice at once, but a line whose
// program has gone wakes no wait: the carrier is looked at after every slice, so that a
// peer that ends without its last bytes (sz flushes its "OO" away) ends the wait at once.
constexpr int RX_WAIT_MS = 10;
constexpr uint8_t KEY_EVERY = 8;
constexpr int LOOKS = 16; // looks at the line before a wait for a byte

// A typed key: the abort keys, and CTRL+X the fifth time in a row, abort; other keys are
// dropped.
bool key_aborts() {
    if (!key_available()) return false;
    uint16_t k = read_key();
    if (key_is_abort(k)) return true;
    if (k == CTRL_X) return ++zm_line.ctrl_x >= 5;
    zm_line.ctrl_x = 0;
    return false;
}

} // namespace

void zm_line_start(size_t at, size_t n) {
    zm_line.at = uint16_t(at < n ? at : n);
    zm_line.n = uint16_t(n);
    zm_line.ctrl_x = 0;
    zm_line.waited = true;
}

int zm_poll_line() {
    // The keyboard first, so that an abort key ends the transfer however busy the line is:
    // after every wait, and while blocks come back to back every KEY_EVERY blocks (a look
    // at the keyboard asks the system, which a fast line's every block need not pay).
    if (zm_line.waited || ++zm_line.blocks >= KEY_EVERY) {
        zm_line.waited = false;
        zm_line.blocks = 0;
        if (key_aborts()) return ZM_ABORTED;
    }
    uint16_t n = comm_read_block();
    if (n) {
        zm_line.n = n;
        zm_line.at = 1;
        return rx_block[0];
    }
    if (!comm_carrier()) return ZM_NO_CARRIER;
    return ZM_QUIET;
}

int zm_get_wait(int seconds) {
    int32_t deadline = dos_time() + seconds + 1;
    for (int looks = 0;; looks++) {
        int c = zm_poll_line();
        if (c != ZM_QUIET) return c;
        if (dos_time() >= deadline) return ZM_TIMEOUT;
        if (looks < LOOKS) {
            // A few looks before the wait: while the line keeps bringing bytes a look reads
            // without a poll, which on a terminal (a serial port, a pty) first waits for
            // the kernel's pending input; a look that found nothing costs nothing.
            comm_serve();
            continue;
        }
        comm_rx_wait(RX_WAIT_MS); // a byte or a key ends it at once
        zm_line.waited = true;
    }
}

int zm_wait_event(zm_parser &p, int seconds) {
    int32_t deadline = dos_time() + seconds + 1;
    for (;;) {
        if (zm_line.at >= zm_line.n) {
            int c = zm_get(seconds);
            if (c < 0) return c;
            zm_line.at--; // the first byte of the new block: fed with the rest below
        }
        size_t used;
        zm_event e = zm_feed_run(p, rx_block + zm_line.at, zm_line.n - zm_line.at, &used);
        zm_line.at = uint16_t(zm_line.at + used);
        if (e != ZM_EV_NONE) return e;
        // A line full of noise must time out as a quiet one does; the clock is read only
        // when a block is used up.
        if (dos_time() >= deadline) return ZM_TIMEOUT;
    }
}

void zm_drop_header_tail() {
    for (;;) {
        int c = zm_poll();
        if (c < 0) return;
        if ((c & 0x7F) != 0x0D && (c & 0x7F) != 0x0A && c != 0x11) {
            zm_line.at--; // the byte came from rx_block: it is read again
            return;
        }
    }
}

void zm_queue(zm_out &o) {
    for (size_t i = 0; i < o.n; i++)
        comm_put_char(o.bytes[i]);
    o.n = 0;
}

void zm_send(zm_out &o) {
    zm_queue(o);
    // Out now: a streaming sender reads no answer before its next block.
    comm_serve();
}

void zm_send_header(uint8_t format, uint8_t type, const uint8_t hdr[4]) {
    static zm_out o;
    o.n = 0;
    zm_put_header(o, format, type, hdr);
    zm_send(o);
}

void zm_send_pos_header(uint8_t format, uint8_t type, uint32_t pos) {
    uint8_t hdr[4];
    zm_pos_header(pos, hdr);
    zm_send_header(format, type, hdr);
}

void zm_send_cancel() {
    static zm_out o;
    o.n = 0;
    zm_put_cancel(o);
    zm_send(o);
}

void zm_drop_rest() {
    // What the peer sent before it saw the cancel is dropped, not shown: the line is read
    // until it has been quiet a moment, for a few seconds at most. Keys typed meanwhile stay
    // for the main loop.
    using clock = std::chrono::steady_clock;
    auto end = clock::now() + std::chrono::seconds(2);
    auto quiet_from = clock::now();
    int32_t calendar_end = dos_time() + 3; // the bound on the calendar clock, too
    zm_line.at = zm_line.n;
    while (clock::now() < end && clock::now() - quiet_from < std::chrono::milliseconds(250) &&
           dos_time() < calendar_end) {
        if (comm_read_block())
            quiet_from = clock::now();
        else if (!comm_carrier())
            break;
        else
            comm_rx_wait(10);
    }
}

void zm_progress_start(zm_progress_rec &pr, const char *shown_name) {
    pr = zm_progress_rec{};
    pr.name = shown_name;
    pr.began = std::chrono::steady_clock::now();
}

void zm_progress(zm_progress_rec &pr, bool force) {
    int32_t now = dos_time();
    if (!force && now == pr.shown_at) return;
    pr.shown_at = now;
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - pr.began)
                    .count();
    unsigned long rate = (unsigned long)(uint64_t(pr.bytes - pr.first) * 1000 / uint64_t(took > 0 ? took : 1));
    char line[96];
    snprintf(line, sizeof line, ": %lu bytes, %lu bytes/s, Error: %lu  \r",
             (unsigned long)pr.bytes, rate, (unsigned long)pr.errors);
    term_puts(pr.name);
    term_puts(line);
}

void zm_message(const char *text) {
    term_newline();
    term_puts(text);
    term_newline();
}

bool zm_fail(int why) {
    switch (why) {
    case ZM_ABORTED:
        zm_send_cancel();
        zm_message("Cancelled");
        zm_drop_rest();
        break;
    case ZM_NO_CARRIER: zm_message("No carrier"); break;
    case ZM_TIMEOUT:
        zm_send_cancel();
        zm_message("Timeout");
        zm_drop_rest();
        break;
    case ZM_PEER_CANCELLED: zm_message("Cancelled by peer"); break;
    default:
        zm_send_cancel();
        zm_message("Transfer failed");
        zm_drop_rest();
        break;
    }
    return false;
}
