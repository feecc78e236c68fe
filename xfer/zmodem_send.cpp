// The ZMODEM sender: files to the host's rz, streamed, picked up again where the receiver
// asks (ZRPOS).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/dos.h"
#include "term/term.h"
#include "xfer/zmodem.h"
#include "xfer/zmodem_line.h"

namespace {

constexpr int MAX_TRIES = 10;
constexpr int RESTARTS = 5; // starts again from the last place acknowledged, per answer wait
constexpr int MAX_RPOS = 50; // ZRPOS in a row for one place (or before it), then the file fails

struct outgoing {
    int fd = -1;
    uint32_t size = 0;
    bool crc32 = false;
    uint8_t format = ZM_BIN16;
    uint32_t window = 0;   // the receiver's buffer; 0: it takes a whole stream
    bool escape_ctl = false;
    char shown[256];
    zm_progress_rec progress;
    uint8_t ahead[32 * 1024]; // the file read ahead: ahead_len bytes from ahead_from
    uint32_t ahead_from = 0, ahead_len = 0;
};
outgoing out;
zm_out frame;
zm_parser p;

void send_frame() { zm_send(frame); }

// How fast the receiver takes what we send: the bytes it has confirmed (the file
// information it answered, the data it acknowledged) over the time since the session began.
// Every byte confirmed crossed the line within that time, so this is never more than the
// line's pace, however the answers bunch up. On a slow line the answers come later than the
// answer wait alone allows (a 2400 bps modem carries the 4 KiB between two ZACKs in 17 s),
// and a wait that ran out there would start again for nothing.
struct pace_rec {
    uint64_t confirmed = 0;
    std::chrono::steady_clock::time_point began;
};
pace_rec pace;

// The seconds to wait for an answer while in_flight bytes are on their way to the receiver:
// the time the line takes to carry them at the pace so far, and base seconds besides.
int answer_wait(int base, uint32_t in_flight) {
    int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - pace.began)
                     .count();
    int64_t carry = 0;
    if (in_flight > 0 && pace.confirmed > 0)
        carry = (int64_t(in_flight) * (ms > 0 ? ms : 1) / int64_t(pace.confirmed)) / 1000 + 1;
    else if (in_flight > 0)
        carry = ms / 1000 + 1; // nothing confirmed yet: as long again as it has taken so far
    constexpr int64_t MOST = 24 * 3600;
    return base + int(carry < MOST ? carry : MOST);
}

// The receiver's ZRINIT: how to check and how much may be in flight.
void take_rinit(const uint8_t hdr[4]) {
    out.crc32 = hdr[ZM_F0] & ZM_CANFC32;
    out.format = out.crc32 ? ZM_BIN32 : ZM_BIN16;
    out.window = uint32_t(hdr[0]) | uint32_t(hdr[1]) << 8;
    out.escape_ctl = hdr[ZM_F0] & ZM_ESCCTL;
    frame.escape_ctl = out.escape_ctl;
}

// Waits for a header; the event, or a negative line result.
int wait_header(int seconds) {
    for (;;) {
        int e = zm_wait_event(p, seconds);
        if (e != ZM_EV_DATA && e != ZM_EV_BAD_DATA && e != ZM_EV_BAD_HEADER) return e;
    }
}

// The ZFILE frame; its length on the line.
uint32_t send_file_info(const char *line_name, const struct stat &st, int left,
                        uint64_t bytes_left) {
    frame.n = 0;
    uint8_t hdr[4] = {0, 0, 0, ZM_CBIN};
    zm_put_header(frame, out.format, ZM_FILE, hdr);
    uint8_t info[512];
    size_t k = strlen(line_name);
    memcpy(info, line_name, k + 1);
    int m = snprintf(reinterpret_cast<char *>(info + k + 1), sizeof info - k - 1,
                     "%lu %lo %o 0 %d %llu", (unsigned long)st.st_size,
                     (unsigned long)st.st_mtime, unsigned(st.st_mode & 07777) | 0100000u, left,
                     (unsigned long long)bytes_left);
    zm_put_data(frame, out.crc32, info, k + 1 + size_t(m) + 1, ZM_CRCW);
    uint32_t n = uint32_t(frame.n);
    send_frame();
    return n;
}

// What the receiver said; a header event, or a negative line result.
struct answer {
    int e;
    uint8_t type;
    uint32_t pos;
};

// The receiver's answers while we stream: one taken if waiting (seconds 0) or waited for.
// ZM_QUIET when nothing came.
answer next_answer(int seconds) {
    if (seconds > 0) {
        int e = wait_header(seconds);
        if (e != ZM_EV_HEADER) return {e, 0, 0};
        return {e, p.type, zm_header_pos(p.hdr)};
    }
    for (;;) {
        int c = zm_poll();
        if (c < 0) return {c, 0, 0};
        zm_event e = zm_feed(p, uint8_t(c));
        if (e == ZM_EV_CANCEL) return {e, 0, 0};
        if (e == ZM_EV_HEADER) return {e, p.type, zm_header_pos(p.hdr)};
    }
}

// Where a stream stands: what has gone out and what the receiver acknowledged; the ZRPOS
// at one place since it last acknowledged data; since when the receiver has said nothing
// (0: it answers), and the answers to ZEOF waited for in vain.
struct stream_rec {
    uint32_t pos = 0;
    uint32_t acked = 0;
    uint32_t last_rpos = 0;
    int errors_here = 0;
    int32_t silent_since = 0;
    int timeouts = 0;
};
constexpr int ANSWER_GO_ON = 0, ANSWER_RESTART = 1, ANSWER_SKIP = 2;
// stream_file's own: the ZACK of a frame that ended with ZCRCW came; no answer came.
constexpr int ANSWER_ACKED = 3, ANSWER_SILENT = 4;

// One answer of the receiver while we stream: a ZACK moves the window on, a ZRPOS sets the
// place to start again from, a ZSKIP skips the file. ANSWER_*, or a negative zm_fail
// reason.
int take_answer(const answer &a, stream_rec &s, zm_result &r) {
    if (int end = zm_ending(a.e)) return end;
    s.silent_since = 0;
    if (a.type == ZM_ACK && a.pos > s.acked && a.pos <= s.pos) {
        pace.confirmed += a.pos - s.acked;
        s.acked = a.pos;
        s.errors_here = s.timeouts = 0;
    } else if (a.type == ZM_RPOS) {
        // A ZRPOS beyond the last one is progress; only those at the same place or before
        // count against the file, as a receiver that wades through the old stream asks
        // again and again for the place it waits for.
        if (a.pos > s.last_rpos) s.errors_here = 0;
        s.last_rpos = a.pos;
        if (a.pos > s.acked && a.pos <= s.pos) pace.confirmed += a.pos - s.acked;
        if (++s.errors_here > MAX_RPOS) return ZM_FAILED;
        s.pos = s.acked = a.pos <= out.size ? a.pos : out.size;
        r.errors++;
        out.progress.errors++;
        return ANSWER_RESTART;
    } else if (a.type == ZM_SKIP) {
        return ANSWER_SKIP;
    }
    return ANSWER_GO_ON;
}

// The receiver's next answer, waited for: what take_answer makes of it. One that has not come
// within a fifth of the answer wait, beyond the line's time for what is in flight, is taken
// for lost (the ZACK that would move the window, or a ZRPOS the line damaged): ANSWER_SILENT,
// the stream starts again from the last place acknowledged, which the receiver answers at
// once with its own place, instead of both ends waiting out their timeouts. ZM_TIMEOUT
// once the receiver has said nothing for MAX_TRIES answer waits and the line's time.
int wait_answer(stream_rec &s, zm_result &r) {
    int base = zm_options.answer_wait / RESTARTS;
    int32_t began = dos_time();
    answer a = next_answer(answer_wait(base > 0 ? base : 1, s.pos - s.acked));
    if (a.e != ZM_TIMEOUT) return take_answer(a, s, r);
    if (s.silent_since == 0) s.silent_since = began;
    int most = MAX_TRIES * zm_options.answer_wait + answer_wait(0, s.pos - s.acked);
    if (dos_time() - s.silent_since >= most) return ZM_TIMEOUT;
    s.pos = s.acked;
    return ANSWER_SILENT;
}

// The file's ZM_BLOCK bytes from pos (fewer at its end) into to, read ahead in larger runs;
// the count.
ssize_t file_block(uint32_t pos, uint8_t *to) {
    uint32_t &from = out.ahead_from, &len = out.ahead_len;
    if (pos < from || pos + ZM_BLOCK > from + len) {
        ssize_t got = pread(out.fd, out.ahead, sizeof out.ahead, off_t(pos));
        from = pos;
        len = got > 0 ? uint32_t(got) : 0;
    }
    uint32_t n = pos - from < len ? len - (pos - from) : 0;
    if (n > ZM_BLOCK) n = ZM_BLOCK;
    memcpy(to, out.ahead + (pos - from), n);
    return ssize_t(n);
}

// Streams from pos to the end and sends ZEOF. At most WINDOW bytes go unacknowledged, so
// that after an error the receiver has little of the old stream to read through before the
// new start (lrzsz's rz asks again after some 40 KB of it); every fourth subpacket asks for
// a ZACK (ZCRCQ), which keeps the window moving; sixteen go out in one write. After a
// ZRPOS (or an answer waited for in vain) the first subpacket from the new place ends with
// ZCRCW and its ZACK is awaited before the stream goes on, as lrzsz's sz does: a receiver
// wading through the old stream may ask for the same place again before it sees the new
// start, and each such ZRPOS then costs one subpacket, not a window of stream for the
// receiver to wade through once more. After an answer waited for in vain, the new start
// carries no data: an empty ZCRCW subpacket asks the receiver where it stands, and a
// receiver that has gone (the host's rz ended without its cancel) leaves its shell a few
// bytes every few seconds, not the file. Returns 0 when the receiver took the file (its
// ZRINIT), 1 when it skipped it, or a negative zm_fail reason.
int stream_file(uint32_t pos, zm_result &r) {
    constexpr uint32_t WINDOW = 32 * 1024;
    constexpr int ASK_EVERY = 4;
    constexpr int SERVE_EVERY = 16;
    static uint8_t block[ZM_BLOCK];
    stream_rec s;
    s.pos = s.acked = s.last_rpos = pos;
    // A window of the receiver's own, when it has one, is kept too.
    uint32_t window = out.window && out.window < WINDOW ? out.window : WINDOW;
    bool confirm = false; // the first subpacket waits for its ZACK (after a restart)
    bool ask = false;     // the first subpacket is empty and waits for an answer
    for (;;) {
        // Data from pos: the header, then subpackets up to the end.
        zm_send_pos_header(out.format, ZM_DATA, s.pos);
        int took = ANSWER_GO_ON;
        bool at_end = false, ended = false; // the file's last subpacket, the frame's
        for (int k = 1; took == ANSWER_GO_ON && !at_end; k++) {
            // Room in the window first.
            while (s.pos - s.acked + ZM_BLOCK > window && took == ANSWER_GO_ON)
                took = wait_answer(s, r);
            if (took != ANSWER_GO_ON) break;
            ssize_t got = ask ? 0 : file_block(s.pos, block);
            at_end = !ask && (got < ZM_BLOCK || s.pos + uint32_t(got) >= out.size);
            uint8_t end = at_end             ? ZM_CRCE
                          : confirm || ask   ? ZM_CRCW
                          : k % ASK_EVERY ? ZM_CRCG
                                          : ZM_CRCQ;
            frame.n = 0;
            zm_put_data(frame, out.crc32, block, size_t(got), end);
            ended = end == ZM_CRCE || end == ZM_CRCW;
            // Subpackets go out SERVE_EVERY together, in one write (each write to a pty
            // costs the system a wake of its own); an end after which we wait goes at once.
            if ((end == ZM_CRCG || end == ZM_CRCQ) && k % SERVE_EVERY != 0)
                zm_queue(frame);
            else
                send_frame();
            s.pos += uint32_t(got);
            r.bytes += uint64_t(got);
            out.progress.bytes = s.pos;
            zm_progress(out.progress, false);
            if (end == ZM_CRCW) {
                // The frame has ended: its ZACK (for an empty one, any answer that does not
                // start again elsewhere), then a new header from there.
                if (ask) took = wait_answer(s, r);
                while (took == ANSWER_GO_ON && s.acked < s.pos) took = wait_answer(s, r);
                if (took == ANSWER_GO_ON) {
                    confirm = ask = false;
                    took = ANSWER_ACKED;
                }
                break;
            }
            // What the receiver says meanwhile.
            while (took == ANSWER_GO_ON) {
                answer a = next_answer(0);
                if (a.e == ZM_QUIET) break;
                took = take_answer(a, s, r);
            }
        }
        if (took < 0) return took;
        if (took == ANSWER_SKIP) return 1;
        if (took == ANSWER_ACKED) continue;
        if (took == ANSWER_RESTART || took == ANSWER_SILENT) {
            // The frame under way ends (an empty subpacket, as lrzsz's sz ends it), so that
            // a receiver still reading its subpackets takes the new header as one.
            if (!ended) {
                frame.n = 0;
                zm_put_data(frame, out.crc32, block, 0, ZM_CRCE);
                zm_queue(frame);
            }
            confirm = took == ANSWER_RESTART;
            ask = took == ANSWER_SILENT;
            continue;
        }
        // The end: ZEOF, until the receiver says what next.
        zm_send_pos_header(out.format, ZM_EOF, s.pos);
        s.timeouts = 0;
        for (took = ANSWER_GO_ON; took == ANSWER_GO_ON;) {
            answer a = next_answer(answer_wait(zm_options.answer_wait, s.pos - s.acked));
            if (a.e == ZM_TIMEOUT) {
                if (++s.timeouts > MAX_TRIES) return ZM_TIMEOUT;
                zm_send_pos_header(out.format, ZM_EOF, s.pos);
                continue;
            }
            if (a.e == ZM_EV_HEADER && a.type == ZM_RINIT) {
                pace.confirmed += s.pos - s.acked;
                return 0;
            }
            took = take_answer(a, s, r);
        }
        if (took < 0) return took;
        if (took == ANSWER_SKIP) return 1;
        confirm = true; // a ZRPOS after the ZEOF
    }
}

// The line under a file's progress line that tells how it ended: "WHAT: NAME", with the
// size when it went.
void file_line(const char *what, bool sent) {
    char line[320];
    if (sent)
        snprintf(line, sizeof line, "%s: %s, %lu bytes", what, out.shown, (unsigned long)out.size);
    else
        snprintf(line, sizeof line, "%s: %s", what, out.shown);
    term_newline();
    term_puts(line);
    term_newline();
}

// One file: its information until the receiver asks for data, then the data. 0 sent, 1
// skipped, negative a failure of the session.
int send_one(const char *name, uint8_t coding, int left, uint64_t bytes_left, zm_result &r) {
    out.fd = open(name, O_RDONLY | O_CLOEXEC);
    out.ahead_len = 0;
    struct stat st;
    if (out.fd < 0 || fstat(out.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (out.fd >= 0) close(out.fd);
        out.fd = -1;
        term_puts("Could not found the file");
        term_newline();
        return 1;
    }
    out.size = uint32_t(st.st_size);
    const char *base = strrchr(name, '/');
    base = base ? base + 1 : name;
    char line_name[256];
    if (!zm_name_to_line(base, coding, line_name, sizeof line_name)) {
        close(out.fd);
        out.fd = -1;
        term_puts("The line's coding system cannot carry the name");
        term_newline();
        return 1;
    }
    snprintf(out.shown, sizeof out.shown, "%s", line_name);
    zm_progress_start(out.progress, out.shown);
    zm_progress(out.progress, true);
    int result = 1;
    int tries = 0;
    uint32_t info = send_file_info(line_name, st, left, bytes_left); // not yet answered
    for (;;) {
        int e = wait_header(answer_wait(zm_options.answer_wait, info));
        if (e == ZM_TIMEOUT) {
            if (++tries > MAX_TRIES) {
                result = ZM_TIMEOUT;
                break;
            }
            info = send_file_info(line_name, st, left, bytes_left);
            continue;
        }
        if (int end = zm_ending(e)) {
            result = end;
            break;
        }
        pace.confirmed += info; // an answer: the file information has crossed
        info = 0;
        if (p.type == ZM_RINIT) {
            // It missed the file information.
            take_rinit(p.hdr);
            if (++tries > MAX_TRIES) {
                result = ZM_FAILED;
                break;
            }
            info = send_file_info(line_name, st, left, bytes_left);
            continue;
        }
        if (p.type == ZM_SKIP) {
            // The receiver keeps a file of its own under that name, or will not have it.
            file_line("Skipped by the receiver", false);
            result = 1;
            break;
        }
        if (p.type == ZM_CRC) {
            // The receiver compares the file it has: the check of the whole file.
            uint8_t b[4096];
            uint32_t c = 0xFFFFFFFFu;
            ssize_t k;
            off_t at = 0;
            while ((k = pread(out.fd, b, sizeof b, at)) > 0) {
                c = zm_crc32_run(c, b, size_t(k));
                at += k;
            }
            zm_send_pos_header(ZM_HEX, ZM_CRC, ~c);
            continue;
        }
        if (p.type == ZM_RPOS) {
            uint32_t pos = zm_header_pos(p.hdr);
            out.progress.bytes = out.progress.first = pos;
            result = stream_file(pos > out.size ? out.size : pos, r);
            if (result == 0) {
                zm_progress(out.progress, true);
                file_line("Sent", true);
                r.files++;
            }
            break;
        }
    }
    close(out.fd);
    out.fd = -1;
    return result;
}

} // namespace

bool zmodem_send(const char *const *names, int count, uint8_t coding, const uint8_t *rinit,
                 size_t at, size_t n, zm_result *result) {
    zm_result local;
    zm_result &r = result ? *result : local;
    r = zm_result{};
    zm_line_start(at, n);
    zm_parser_reset(p);
    frame = zm_out{};
    pace = pace_rec{0, std::chrono::steady_clock::now()};
    if (rinit) {
        take_rinit(rinit);
    } else {
        // Ask for the receiver's ZRINIT.
        int tries = 0;
        uint8_t zero[4] = {};
        zm_send_header(ZM_HEX, ZM_RQINIT, zero);
        for (;;) {
            int e = wait_header(zm_options.answer_wait);
            if (e == ZM_TIMEOUT && ++tries <= MAX_TRIES) {
                zm_send_header(ZM_HEX, ZM_RQINIT, zero);
                continue;
            }
            if (int end = zm_ending(e)) return zm_fail(end);
            if (p.type == ZM_RINIT) {
                take_rinit(p.hdr);
                break;
            }
        }
    }
    uint64_t bytes_left = 0;
    for (int i = 0; i < count; i++) {
        struct stat st;
        if (stat(names[i], &st) == 0) bytes_left += uint64_t(st.st_size);
    }
    bool all = true;
    for (int i = 0; i < count; i++) {
        struct stat st;
        uint64_t size = stat(names[i], &st) == 0 ? uint64_t(st.st_size) : 0;
        int k = send_one(names[i], coding, count - i, bytes_left, r);
        bytes_left -= size <= bytes_left ? size : bytes_left;
        if (k < 0) return zm_fail(k);
        if (k == 1) all = false;
    }
    // The end of the batch: ZFIN both ways, then "OO".
    uint8_t zero[4] = {};
    for (int tries = 0;; tries++) {
        zm_send_header(ZM_HEX, ZM_FIN, zero);
        int e = wait_header(zm_options.answer_wait / 2);
        if (e == ZM_EV_HEADER && p.type == ZM_FIN) {
            zm_drop_header_tail();
            break;
        }
        if (e == ZM_EV_CANCEL) return zm_fail(ZM_PEER_CANCELLED);
        if (e == ZM_ABORTED || e == ZM_NO_CARRIER) return zm_fail(e);
        if (tries >= 3) break; // the files are there; a receiver that ended early is fine
    }
    comm_put_char('O');
    comm_put_char('O');
    if (all) {
        term_puts("File transfer terminated");
        term_newline();
    }
    return all;
}
