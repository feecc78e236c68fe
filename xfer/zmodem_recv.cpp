// The ZMODEM receiver: a batch from the host's sz into the download folder.
//
// The files are opened relative to the folder with O_NOFOLLOW and, when new, O_EXCL, so a
// name (already made one safe name) can neither leave the folder nor follow a link there.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/dos.h"
#include "term/term.h"
#include "xfer/xfer.h"
#include "xfer/zmodem.h"
#include "xfer/zmodem_line.h"

zm_options_rec zm_options;

namespace {

constexpr int HEADER_WAIT = 10; // seconds for the sender's next header or subpacket
constexpr int MAX_TRIES = 10;   // timeouts in a row, or errors at one place, before giving up
constexpr uint8_t FLAGS = ZM_CANFDX | ZM_CANOVIO | ZM_CANFC32;

// The file being received.
struct incoming {
    int fd = -1;
    int folder = -1;
    char name[ZM_NAME_MAX + 32]; // in the folder, UTF-8
    char shown[3 * (ZM_NAME_MAX + 32)]; // in the line's coding system
    uint8_t info[ZM_MAX_DATA];          // the file-information subpacket as it came
    size_t info_len = 0;
    uint32_t offset = 0; // bytes the file holds, written or buffered
    uint32_t size = 0;   // as the sender announced it; 0 when unknown
    int64_t mtime = 0;   // as sent; 0 when none
    bool accepting = false; // subpackets at offset are taken
    uint8_t buf[65536];
    uint32_t buffered = 0;
    zm_progress_rec progress;
};
incoming in;

bool flush_file() {
    uint32_t done = 0;
    while (done < in.buffered) {
        ssize_t w = write(in.fd, in.buf + done, in.buffered - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += uint32_t(w);
    }
    in.buffered = 0;
    return true;
}

bool store(const uint8_t *p, size_t n) {
    while (n > 0) {
        size_t room = sizeof in.buf - in.buffered;
        size_t k = n < room ? n : room;
        memcpy(in.buf + in.buffered, p, k);
        in.buffered += uint32_t(k);
        p += k;
        n -= k;
        if (in.buffered == sizeof in.buf && !flush_file()) return false;
    }
    return true;
}

// Closes the file; with whole, it has all it was sent and gets the sender's time.
bool close_file(bool whole) {
    if (in.fd < 0) return true;
    bool ok = flush_file();
    if (ok && whole && in.mtime > 0) {
        timespec times[2];
        times[0].tv_sec = time_t(in.mtime);
        times[0].tv_nsec = 0;
        times[1] = times[0];
        futimens(in.fd, times);
    }
    if (close(in.fd) != 0) ok = false;
    in.fd = -1;
    in.accepting = false;
    return ok;
}

// How an existing file of the name is met: 'o' replace it, 's' skip the file, else keep
// both (the default).
char ask_existing() {
    if (!zm_options.ask_existing) return 'k';
    char answer[NAME_BUFFER];
    strcpy(answer, "Exists; o)ver k)eep both s)kip: ");
    status_prompt(0, answer);
    return answer[0] == 'o' || answer[0] == 's' ? answer[0] : 'k';
}

// The file-information subpacket: name NUL, then length, time and mode. Opens the file;
// the offset to ask for, or -1 to skip the file, -2 when it cannot be written.
int64_t open_file(const uint8_t *data, size_t len, uint8_t coding, bool resume) {
    size_t name_len = strnlen(reinterpret_cast<const char *>(data), len);
    char info[128] = {};
    if (name_len + 1 < len) {
        size_t k = len - name_len - 1;
        if (k >= sizeof info) k = sizeof info - 1;
        memcpy(info, data + name_len + 1, k);
    }
    unsigned long long size = 0, mtime = 0;
    char *p = info;
    size = strtoull(p, &p, 10);
    mtime = strtoull(p, &p, 8);
    in.size = size > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(size);
    in.mtime = int64_t(mtime);

    char utf8[3 * ZM_MAX_DATA];
    zm_name_from_line(data, name_len, coding, utf8, sizeof utf8);
    if (!zm_safe_name(utf8)) {
        zm_message("Refused a name that is no file name");
        return -1;
    }
    size_t k = strnlen(utf8, sizeof in.name - 1); // zm_safe_name cut it to ZM_NAME_MAX
    memcpy(in.name, utf8, k);
    in.name[k] = 0;
    if (!zm_name_to_line(in.name, coding, in.shown, sizeof in.shown))
        snprintf(in.shown, sizeof in.shown, "%s", "(name)");

    int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC;
    struct stat st;
    if (fstatat(in.folder, in.name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode)) {
            zm_message("Refused a name that is no plain file here");
            return -1;
        }
        if (resume && uint64_t(st.st_size) < size) {
            in.fd = openat(in.folder, in.name, flags | O_APPEND);
            in.offset = uint32_t(st.st_size);
        } else if (resume && uint64_t(st.st_size) == size) {
            return -1; // already whole
        } else {
            char how = ask_existing();
            if (how == 's') return -1;
            if (how == 'o') {
                in.fd = openat(in.folder, in.name, flags | O_TRUNC);
            } else {
                char other[sizeof in.name];
                for (int k = 1; k < 1000 && in.fd < 0; k++) {
                    zm_keep_both_name(in.name, k, other, sizeof other);
                    in.fd = openat(in.folder, other, flags | O_CREAT | O_EXCL, 0644);
                    if (in.fd >= 0) snprintf(in.name, sizeof in.name, "%s", other);
                    if (in.fd < 0 && errno != EEXIST) break;
                }
                if (!zm_name_to_line(in.name, coding, in.shown, sizeof in.shown))
                    snprintf(in.shown, sizeof in.shown, "%s", "(name)");
            }
        }
    } else {
        in.fd = openat(in.folder, in.name, flags | O_CREAT | O_EXCL, 0644);
    }
    if (in.fd < 0) return -2;
    in.buffered = 0;
    return in.offset;
}

void send_rinit() {
    uint8_t hdr[4] = {0, 0, 0, FLAGS};
    zm_send_header(ZM_HEX, ZM_RINIT, hdr);
}

void file_done_message() {
    char line[3 * (ZM_NAME_MAX + 32) + 64];
    snprintf(line, sizeof line, "Received: %s, %lu bytes", in.shown, (unsigned long)in.offset);
    term_newline();
    term_puts(line);
    term_newline();
}

// What follows a ZPAD just read, up to a whole header: a valid ZFIN (PAD_FIN), another
// header or a damaged one (PAD_HEADER, dropped), or no header at all (PAD_TEXT): those bytes
// are given back for the screen where they are still in rx_block.
enum pad_start { PAD_TEXT, PAD_FIN, PAD_HEADER };
pad_start header_after_pad() {
    static zm_parser q;
    q.headers_only = true;
    zm_parser_reset(q);
    uint16_t from = uint16_t(zm_line.at - 1);
    bool in_block = true;
    zm_event e = zm_feed(q, ZM_PAD);
    for (int k = 0; k < 32 && e == ZM_EV_NONE && q.state != 0; k++) {
        if (zm_line.at >= zm_line.n) in_block = false; // the next byte comes in a new block
        int c = zm_get(1);
        if (c < 0) return PAD_HEADER;
        e = zm_feed(q, uint8_t(c));
    }
    if (e == ZM_EV_HEADER && q.type == ZM_FIN) return PAD_FIN;
    if (e != ZM_EV_NONE) return PAD_HEADER;
    if (in_block) zm_line.at = from;
    return PAD_TEXT;
}

// The sender's "OO" after our ZFIN: taken for a moment, so that it does not reach the
// screen. A ZFIN again means that ours was lost (a noisy line): it is answered again, as
// lrzsz's rz does, up to three times, lest the host's sz wait on for it. Any other byte is
// the host's text again (the shell's prompt when sz has ended without it) and stays for
// the main loop.
void read_over_and_out() {
    uint8_t zero[4] = {};
    for (int o = 0, fins = 1; o < 2;) {
        int c = zm_get(1);
        if (c < 0) return;
        // The end of the sender's hex header (CR, LF with or without the top bit, XON).
        if ((c & 0x7F) == 0x0D || (c & 0x7F) == 0x0A || c == 0x11) continue;
        if (c == 'O') {
            o++;
        } else if (c == ZM_PAD && o == 0) {
            pad_start h = header_after_pad();
            if (h == PAD_TEXT) return;
            if (h == PAD_FIN && fins++ < 3) {
                zm_drop_header_tail();
                zm_send_header(ZM_HEX, ZM_FIN, zero);
            }
        } else {
            zm_line.at--; // the byte came from rx_block: it is read again
            return;
        }
    }
}

} // namespace

bool zmodem_receive(uint8_t coding, size_t at, size_t n, zm_result *result) {
    zm_result local;
    zm_result &r = result ? *result : local;
    r = zm_result{};
    zm_line_start(at, n);
    static zm_parser p;
    zm_parser_reset(p);
    in.fd = -1;
    in.accepting = false;
    in.folder = open(zm_options.folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (in.folder < 0) {
        zm_send_cancel();
        zm_message("Could not open the download folder");
        zm_drop_rest();
        return false;
    }
    term_puts("ZMODEM receive into ");
    term_puts(zm_options.folder);
    term_newline();

    bool ok = false;
    int fail = 0;
    int tries = 0;
    uint8_t expect_data = 0; // the header whose subpacket comes next
    bool resume = false;
    send_rinit();
    for (;;) {
        int e = zm_wait_event(p, HEADER_WAIT);
        if (e == ZM_TIMEOUT) {
            if (++tries > MAX_TRIES) {
                fail = ZM_TIMEOUT;
                break;
            }
            if (in.fd >= 0) {
                r.errors++;
                in.progress.errors++;
                zm_send_pos_header(ZM_HEX, ZM_RPOS, in.offset);
            } else {
                send_rinit();
            }
            continue;
        }
        if (int end = zm_ending(e)) {
            fail = end;
            break;
        }
        if (e == ZM_EV_BAD_HEADER || e == ZM_EV_BAD_DATA) {
            r.errors++;
            if (in.fd >= 0) {
                in.progress.errors++;
                if (++tries > MAX_TRIES * 4) {
                    fail = ZM_FAILED;
                    break;
                }
                // Until the sender starts again at our place, what it sends is dropped.
                if (in.accepting || e == ZM_EV_BAD_HEADER) {
                    in.accepting = false;
                    zm_send_pos_header(ZM_HEX, ZM_RPOS, in.offset);
                }
            }
            continue;
        }
        if (e == ZM_EV_HEADER) {
            uint32_t pos = zm_header_pos(p.hdr);
            expect_data = 0;
            switch (p.type) {
            case ZM_RQINIT:
                if (in.fd < 0) send_rinit();
                break;
            case ZM_SINIT:
            case ZM_FILE:
            case ZM_COMMAND:
                expect_data = p.type;
                resume = p.hdr[ZM_F0] == ZM_CRESUM;
                break;
            case ZM_DATA:
                if (in.fd < 0) {
                    send_rinit();
                } else if (pos == in.offset) {
                    in.accepting = true;
                    tries = 0;
                } else {
                    in.accepting = false;
                    r.errors++;
                    in.progress.errors++;
                    zm_send_pos_header(ZM_HEX, ZM_RPOS, in.offset);
                }
                break;
            case ZM_EOF:
                if (in.fd < 0 || pos < in.offset) break; // an old one: the data is due
                if (pos != in.offset) {
                    // The sender has sent it all, but not all of it came: it did not hear
                    // our ZRPOS (a noisy line), and would wait out our timeout for it.
                    zm_send_pos_header(ZM_HEX, ZM_RPOS, in.offset);
                    break;
                }
                zm_progress(in.progress, true);
                if (!close_file(true)) {
                    fail = ZM_FAILED;
                    zm_message("Error writing to file");
                    goto out;
                }
                file_done_message();
                r.files++;
                tries = 0;
                send_rinit();
                break;
            case ZM_FIN: {
                uint8_t zero[4] = {};
                zm_send_header(ZM_HEX, ZM_FIN, zero);
                read_over_and_out();
                ok = true;
                goto out;
            }
            case ZM_FREECNT: {
                uint8_t all[4] = {0xFF, 0xFF, 0xFF, 0x7F};
                zm_send_header(ZM_HEX, ZM_ACK, all);
                break;
            }
            default: break;
            }
            continue;
        }
        // A subpacket.
        if (expect_data == ZM_SINIT) {
            uint8_t one[4] = {1, 0, 0, 0};
            zm_send_header(ZM_HEX, ZM_ACK, one);
        } else if (expect_data == ZM_COMMAND) {
            // Commands from the host are never run.
            uint8_t status[4] = {1, 0, 0, 0};
            zm_send_header(ZM_HEX, ZM_COMPL, status);
        } else if (expect_data == ZM_FILE && in.fd >= 0 && p.len == in.info_len &&
                   !memcmp(p.data, in.info, p.len)) {
            // The sender offers the file again: our ZRPOS did not reach it.
            zm_send_pos_header(ZM_HEX, ZM_RPOS, in.offset);
        } else if (expect_data == ZM_FILE) {
            if (in.fd >= 0) close_file(false);
            in.offset = 0;
            memcpy(in.info, p.data, p.len);
            in.info_len = p.len;
            int64_t at_offset = open_file(p.data, p.len, coding, resume);
            if (at_offset == -2) {
                zm_message("Could not create the file");
                uint8_t zero[4] = {};
                zm_send_header(ZM_HEX, ZM_SKIP, zero);
            } else if (at_offset < 0) {
                uint8_t zero[4] = {};
                zm_send_header(ZM_HEX, ZM_SKIP, zero);
            } else {
                zm_progress_start(in.progress, in.shown);
                in.progress.bytes = in.progress.first = in.offset;
                zm_progress(in.progress, true);
                tries = 0;
                zm_send_pos_header(ZM_HEX, ZM_RPOS, in.offset);
            }
        } else if (in.fd >= 0 && in.accepting) {
            if (!store(p.data, p.len)) {
                fail = ZM_FAILED;
                zm_message("Error writing to file");
                break;
            }
            in.offset += uint32_t(p.len);
            r.bytes += p.len;
            in.progress.bytes = in.offset;
            zm_progress(in.progress, false);
            if (p.end == ZM_CRCW || p.end == ZM_CRCQ)
                zm_send_pos_header(ZM_HEX, ZM_ACK, in.offset);
            if (p.end == ZM_CRCW || p.end == ZM_CRCE) in.accepting = false;
        }
        if (p.end == ZM_CRCW || p.end == ZM_CRCE) expect_data = 0;
    }
out:
    // What came of a cut file stays, so that a later send with resume completes it.
    close_file(false);
    close(in.folder);
    in.folder = -1;
    if (!ok) {
        if (fail == ZM_FAILED) {
            zm_send_cancel(); // its message is out already
            zm_drop_rest();
        } else {
            zm_fail(fail);
        }
        return false;
    }
    term_puts("File transfer terminated");
    term_newline();
    return true;
}
