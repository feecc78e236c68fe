// ZMODEM's front: the watch on what the host sends, which starts a receive at its sz and
// the "Zsend: " prompt at its rz.
#include <cstring>
#include <glob.h>

#include "comm/comm.h"
#include "term/console.h"
#include "term/term.h"
#include "xfer/xfer.h"
#include "xfer/zmodem.h"
#include "xfer/zmodem_line.h"

namespace {

zm_watch watch;
bool watch_ready = false;

} // namespace

void zm_watch_reset(zm_watch &w) {
    w.p.headers_only = true;
    zm_parser_reset(w.p);
}

namespace {

bool is_pad(uint8_t b) { return (b & 0x7F) == ZM_PAD; }

// Where the parser, scanning at bytes[i], next leaves the scan for good: the first of the
// ZPADs before the next ZDLE that follows a ZPAD; n when none does, and *tail then the
// first of the ZPADs that end the block (n when it ends in none). Between two such places
// a ZPAD only moves the parser from the scan to the pad state and the next other byte
// back, and a CAN cancels nothing under way, so no byte there needs to be fed.
size_t header_start(const uint8_t *bytes, size_t i, size_t n, size_t *tail) {
    for (size_t j = i; j < n; j++) {
        const void *q = memchr(bytes + j, ZM_DLE, n - j);
        if (!q) break;
        j = size_t(static_cast<const uint8_t *>(q) - bytes);
        if (j > i && is_pad(bytes[j - 1])) {
            size_t r = j - 1;
            while (r > i && is_pad(bytes[r - 1])) r--;
            return r;
        }
    }
    size_t r = n;
    while (r > i && is_pad(bytes[r - 1])) r--;
    *tail = r;
    return n;
}

} // namespace

int zm_watch_block(zm_watch &w, const uint8_t *bytes, size_t n, size_t *from, size_t *at,
                   uint8_t hdr[4]) {
    uint64_t block_start = w.p.count;
    for (size_t i = 0; i < n; i++) {
        // Most text holds no header: skip to where one could begin while none is under
        // way. The ZPADs that end the block are fed, so that the next block's ZDLE finds
        // them counted.
        if (w.p.state == 0) {
            size_t tail = n;
            size_t first = header_start(bytes, i, n, &tail);
            size_t skip = (first < n ? first : tail) - i;
            if (skip) {
                w.p.count += skip;
                w.p.cans = 0;
                i += skip;
            }
            if (i == n) return -1;
        }
        zm_event e = zm_feed(w.p, bytes[i]);
        if (e == ZM_EV_HEADER && (w.p.type == ZM_RQINIT || w.p.type == ZM_RINIT)) {
            *at = i + 1;
            *from = w.p.start > block_start ? size_t(w.p.start - block_start) : 0;
            memcpy(hdr, w.p.hdr, 4);
            return w.p.type;
        }
    }
    return -1;
}

void zmodem_send_command(uint8_t coding, const uint8_t *rinit, size_t at, size_t n) {
    char typed[NAME_BUFFER];
    strcpy(typed, "Zsend: ");
    status_prompt_typed(0, typed);
    // The names as typed are in the line's coding system (typed text is): the file
    // system's are UTF-8.
    char text[4 * NAME_BUFFER];
    zm_name_from_line(reinterpret_cast<const uint8_t *>(typed), strlen(typed), coding, text,
                      sizeof text);
    // While the user typed, rz may have sent its ZRINIT again (every few seconds): those are
    // old news, and taken for answers they would have the file offered twice.
    while (comm_read_block()) {
    }
    at = n = 0;
    if (!text[0]) {
        // Nothing to send: the host's rz is told so it ends.
        zm_result r;
        zmodem_send(nullptr, 0, coding, rinit, at, n, &r);
        return;
    }
    glob_t g{};
    int flags = GLOB_NOCHECK;
    for (char *word = strtok(text, " "); word; word = strtok(nullptr, " ")) {
        glob(word, flags, nullptr, &g);
        flags |= GLOB_APPEND;
    }
    bool ok = zmodem_send(g.gl_pathv, int(g.gl_pathc), coding, rinit, at, n, nullptr);
    globfree(&g);
    if (!ok) con_bell();
}

bool zmodem_autostart(uint16_t n, uint8_t coding) {
    if (!watch_ready) {
        zm_watch_reset(watch);
        watch_ready = true;
    }
    size_t start = 0;
    bool ran = false;
    for (;;) {
        size_t from = 0, at = 0;
        uint8_t hdr[4];
        int type = zm_watch_block(watch, rx_block + start, n - start, &from, &at, hdr);
        if (type < 0) {
            // What came after the last transfer's end in the last block read (the shell's
            // prompt after sz's "OO") is the host's text again.
            if (ran && start < n) capture_show_block(rx_block + start, n - start);
            return ran;
        }
        // What came before the header is the host's text; the header itself is not shown.
        if (from) capture_show_block(rx_block + start, from);
        term_newline();
        if (type == ZM_RQINIT) {
            if (!zmodem_receive(coding, start + at, n, nullptr)) con_bell();
        } else {
            zmodem_send_command(coding, hdr, start + at, n);
        }
        ran = true;
        // The rest of the block the transfer read last may start another one (a second sz
        // right after the first).
        n = zm_line.n;
        start = zm_line.at;
        zm_line.at = zm_line.n;
        zm_watch_reset(watch);
    }
}
