// The line hold: Xoff before a disk access and Xon after it, unless an Xoff was in force.
// A line that the system buffers is not held: it loses nothing while the disk is busy, a
// host that has closed would answer the two bytes with a reset that throws away what it
// had still to send, and a remote program with IXON off would read them as typed keys.
#include "comm/hold.h"

#include <algorithm>
#include <cerrno>

#include "comm/comm.h"

bool capture_lf_after_cr;

namespace {
bool hold_sent_xoff;
}

void line_hold() {
    hold_sent_xoff = !comm_buffered() && !comm_xoff_sent();
    if (hold_sent_xoff) comm_send_xoff();
}

void line_release() {
    if (hold_sent_xoff) comm_send_xon();
}

dos_stream *file_open_held(const char *name, const char *mode, int options) {
    line_hold();
    dos_stream *s = dos_fopen(name, mode, options);
    line_release();
    return s;
}

int file_close_held(dos_stream *s) {
    line_hold();
    int r = dos_fclose(s);
    int e = errno; // the reason of a failed close, for the caller
    line_release();
    errno = e;
    return r;
}

bool capture_put(uint8_t b, dos_stream *s) {
    // A write-out that failed, here or elsewhere (the filer key's flush), fails the capture,
    // and nothing more is added: the file keeps what it took before, and no later byte.
    if (!s || dos_ferror(s) != 0) return false;
    if (dos_stream_room(s) < FLUSH_MARGIN) {
        line_hold();
        int r = dos_fflush(s);
        line_release();
        if (r != 0) return false;
    }
    dos_fputc(s, b);
    if (b == 0x0D && capture_lf_after_cr) dos_fputc(s, 0x0A);
    return true;
}

uint32_t capture_put_block(const uint8_t *p, uint32_t n, dos_stream *s) {
    uint32_t taken = 0;
    if (capture_lf_after_cr) {
        while (taken < n && capture_put(p[taken], s)) ++taken;
        return taken;
    }
    while (taken < n) {
        // As capture_put: bytes go in while FLUSH_MARGIN bytes of room are left, then the
        // buffer is written out inside a hold.
        if (!s || dos_ferror(s) != 0) return taken;
        int room = dos_stream_room(s);
        if (room < FLUSH_MARGIN) {
            if (!capture_put(p[taken], s)) return taken;
            ++taken;
            continue;
        }
        uint32_t k = std::min(n - taken, uint32_t(room - FLUSH_MARGIN + 1));
        taken += dos_fwrite(s, p + taken, k);
    }
    return taken;
}
