// A ZMODEM receiver of one file, on its terminal (stdin and stdout), that asks for one place
// twice, as a receiver wading through the old stream after an error does: once it holds
// 8 KiB it drops the stream and asks for the place 4 KiB back (ZRPOS), and when the sender
// starts there it asks for that place once more. A start at a place it did not hold is
// answered with a ZRPOS for the place it holds, as lrzsz's rz does.
//
//   zmodem_repeat_peer FILE ENDS
//
// FILE gets the data; ENDS gets, for each start at a place it asked for, the end byte of
// the first subpacket from there (ZCRCW 'k', ZCRCG 'i', ...), the start after the error
// first.
#include <cstdio>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "xfer/zmodem.h"

namespace {

void send_header(uint8_t type, uint32_t pos, uint8_t flags = 0) {
    uint8_t hdr[4];
    zm_pos_header(pos, hdr);
    if (flags) hdr[ZM_F0] = flags;
    zm_out o;
    zm_put_header(o, ZM_HEX, type, hdr);
    for (size_t done = 0; done < o.n;) {
        ssize_t w = write(1, o.bytes + done, o.n - done);
        if (w <= 0) return;
        done += size_t(w);
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    termios t;
    if (tcgetattr(0, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(0, TCSANOW, &t);
    }
    static zm_parser p;
    zm_parser_reset(p);
    std::string file, ends;
    uint32_t offset = 0, asked = 0;
    bool accepting = false, file_info = false, check_next = false, waiting_start = false;
    int errors_made = 0;
    send_header(ZM_RINIT, 0, ZM_CANFDX | ZM_CANOVIO | ZM_CANFC32);
    uint8_t buf[4096];
    for (;;) {
        ssize_t n = read(0, buf, sizeof buf);
        if (n <= 0) return 1;
        for (ssize_t i = 0; i < n; i++) {
            zm_event e = zm_feed(p, buf[i]);
            if (e == ZM_EV_HEADER) {
                uint32_t pos = zm_header_pos(p.hdr);
                switch (p.type) {
                case ZM_FILE: file_info = true; break;
                case ZM_DATA:
                    if (pos != offset) {
                        accepting = false;
                        asked = offset;
                        waiting_start = true;
                        send_header(ZM_RPOS, offset);
                        zm_parser_reset(p); // a header is looked for, as rz does
                        break;
                    }
                    accepting = true;
                    if (waiting_start && pos == asked) {
                        waiting_start = false;
                        check_next = true;
                        if (errors_made == 1) {
                            // The second ZRPOS for the place, as if sent before this start.
                            errors_made = 2;
                            waiting_start = true;
                            send_header(ZM_RPOS, asked);
                        }
                    }
                    break;
                case ZM_EOF:
                    if (pos != offset) break;
                    if (FILE *f = fopen(argv[1], "wb")) {
                        fwrite(file.data(), 1, file.size(), f);
                        fclose(f);
                    }
                    if (FILE *f = fopen(argv[2], "wb")) {
                        fwrite(ends.data(), 1, ends.size(), f);
                        fclose(f);
                    }
                    send_header(ZM_RINIT, 0, ZM_CANFDX | ZM_CANOVIO | ZM_CANFC32);
                    break;
                case ZM_FIN: send_header(ZM_FIN, 0); return 0;
                default: break;
                }
            } else if (e == ZM_EV_DATA) {
                if (file_info) {
                    file_info = false;
                    send_header(ZM_RPOS, 0);
                    continue;
                }
                if (!accepting) continue;
                if (check_next) {
                    check_next = false;
                    ends += char(p.end);
                }
                file.append(reinterpret_cast<const char *>(p.data), p.len);
                offset += uint32_t(p.len);
                if (errors_made == 0 && offset >= 8192) {
                    // An error: what follows is dropped until the sender starts again.
                    errors_made = 1;
                    offset -= 4096;
                    file.resize(offset);
                    accepting = false;
                    asked = offset;
                    waiting_start = true;
                    send_header(ZM_RPOS, offset);
                    zm_parser_reset(p);
                    continue;
                }
                if (p.end == ZM_CRCQ || p.end == ZM_CRCW) send_header(ZM_ACK, offset);
                if (p.end == ZM_CRCW || p.end == ZM_CRCE) accepting = false;
            } else if (e == ZM_EV_CANCEL) {
                return 1;
            }
        }
    }
}
