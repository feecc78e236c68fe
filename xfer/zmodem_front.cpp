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
// The place of the first b in bytes[from, n), or n.
size_t next_byte(const uint8_t *bytes, size_t from, size_t n, uint8_t b) {
    const void *p = memchr(bytes + from, b, n - from);
    return p ? size_t(static_cast<const uint8_t *>(p) - bytes) : n;
}
} // namespace

int zm_watch_block(zm_watch &w, const uint8_t *bytes, size_t n, size_t *from, size_t *at,
                   uint8_t hdr[4]) {
    uint64_t block_start = w.p.count;
    // Where the next ZPAD and the next ZPAD with its top bit set lie, from where each was
    // last looked for (n: none in the rest of the block). Each is looked for again only once
    // passed, so that a text full of '*' is not scanned to its end at every one of them.
    size_t pad = 0, pad8 = 0;
    bool looked = false;
    for (size_t i = 0; i < n; i++) {
        // Most text holds no ZPAD: skip to the next one while none is under way.
        if (w.p.state == 0) {
            if (!looked || pad < i) pad = next_byte(bytes, i, n, ZM_PAD);
            if (!looked || pad8 < i) pad8 = next_byte(bytes, i, n, ZM_PAD | 0x80);
            looked = true;
            size_t first = pad < pad8 ? pad : pad8;
            if (first == n) {
                w.p.count += n - i;
                w.p.cans = 0;
                return -1;
            }
            size_t skip = first - i;
            if (skip) {
                w.p.count += skip;
                w.p.cans = 0;
                i += skip;
            }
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
