// ZMODEM frames: the checks, ZDLE escaping, headers and subpackets out, and the parser of
// what comes in.
#include <cstring>

#include "xfer/zmodem.h"

namespace {

// t32 is the byte table; t32x[k] takes a byte followed by k zero bytes, so that a run is
// checked eight bytes at a time (each of the eight lookups independent of the others).
struct crc_tables {
    uint16_t t16[256];
    uint32_t t32[256];
    uint32_t t32x[8][256];
};

constexpr crc_tables make_tables() {
    crc_tables t{};
    for (uint32_t i = 0; i < 256; i++) {
        uint16_t c = uint16_t(i << 8);
        for (int k = 0; k < 8; k++)
            c = uint16_t(c & 0x8000 ? (c << 1) ^ 0x1021 : c << 1);
        t.t16[i] = c;
        uint32_t d = i;
        for (int k = 0; k < 8; k++)
            d = d & 1 ? (d >> 1) ^ 0xEDB88320u : d >> 1;
        t.t32[i] = d;
        t.t32x[0][i] = d;
    }
    for (int k = 1; k < 8; k++)
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t d = t.t32x[k - 1][i];
            t.t32x[k][i] = (d >> 8) ^ t.t32[d & 0xFF];
        }
    return t;
}

uint32_t word_le(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr crc_tables tables = make_tables();

constexpr uint8_t XON = 0x11, XOFF = 0x13, DLE = 0x10, CR = 0x0D;

// Bytes that a line or its flow control may take for itself: always escaped.
constexpr bool must_escape(uint8_t b) {
    switch (b) {
    case ZM_DLE: case DLE: case XON: case XOFF:
    case 0x80 | DLE: case 0x80 | XON: case 0x80 | XOFF: return true;
    default: return false;
    }
}

// always: the bytes escaped everywhere; look and look_ctl: the bytes that need a closer look
// when sending (a CR may follow '@'), without and with every control character escaped;
// special: the bytes a subpacket's run of plain bytes ends at when receiving.
struct escape_table {
    bool always[256];
    bool look[256];
    bool look_ctl[256];
    bool special[256];
};
constexpr escape_table make_escape() {
    escape_table e{};
    for (int i = 0; i < 256; i++) {
        uint8_t b = uint8_t(i);
        e.always[i] = must_escape(b);
        e.look[i] = e.always[i] || (b & 0x7F) == 0x0D;
        e.look_ctl[i] = e.look[i] || (b & 0x60) == 0;
        e.special[i] = b == ZM_DLE || (b & 0x7F) == 0x11 || (b & 0x7F) == 0x13;
    }
    return e;
}
constexpr escape_table escapes = make_escape();

enum parser_state : uint8_t {
    S_SCAN,   // looking for ZPAD
    S_PAD,    // ZPAD seen: more ZPAD or ZDLE
    S_FORMAT, // ZPAD ZDLE seen: the format letter
    S_HEADER, // the header's bytes
    S_HEX_END, // a hex header's CR LF before its subpacket
    S_DATA,   // a subpacket's bytes
    S_CHECK,  // the subpacket's check bytes after its end
};

constexpr bool flow_byte(uint8_t b) { return (b & 0x7F) == XON || (b & 0x7F) == XOFF; }

int hex_value(uint8_t b) {
    b &= 0x7F;
    if (b >= '0' && b <= '9') return b - '0';
    if (b >= 'a' && b <= 'f') return b - 'a' + 10;
    if (b >= 'A' && b <= 'F') return b - 'A' + 10;
    return -1;
}

bool carries_data(uint8_t type) {
    return type == ZM_FILE || type == ZM_DATA || type == ZM_SINIT || type == ZM_COMMAND ||
           type == ZM_STDERR;
}

// The header's bytes are all in raw: check them and report.
zm_event finish_header(zm_parser &p) {
    bool good;
    if (p.format == ZM_BIN32) {
        uint32_t c = ~zm_crc32_run(0xFFFFFFFFu, p.raw, 5);
        uint32_t sent = uint32_t(p.raw[5]) | uint32_t(p.raw[6]) << 8 | uint32_t(p.raw[7]) << 16 |
                        uint32_t(p.raw[8]) << 24;
        good = c == sent;
    } else {
        good = zm_crc16_run(0, p.raw, 7) == 0;
    }
    p.state = S_SCAN;
    if (!good) return ZM_EV_BAD_HEADER;
    p.type = p.raw[0];
    memcpy(p.hdr, p.raw + 1, 4);
    if (!p.headers_only && carries_data(p.type)) {
        p.state = p.format == ZM_HEX ? S_HEX_END : S_DATA;
        p.got = 0;
        p.crc32 = p.format == ZM_BIN32;
        p.len = 0;
        p.restart = false;
    }
    return ZM_EV_HEADER;
}

zm_event finish_data(zm_parser &p) {
    bool good;
    if (p.crc32) {
        uint32_t c = zm_crc32_run(0xFFFFFFFFu, p.data, p.len);
        c = ~zm_crc32(c, p.end);
        const uint8_t *s = p.raw;
        good = c == (uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 |
                     uint32_t(s[3]) << 24);
    } else {
        uint16_t c = zm_crc16(zm_crc16_run(0, p.data, p.len), p.end);
        good = zm_crc16(zm_crc16(c, p.raw[0]), p.raw[1]) == 0;
    }
    if (!good) {
        p.state = S_SCAN;
        return ZM_EV_BAD_DATA;
    }
    p.state = p.end == ZM_CRCG || p.end == ZM_CRCQ ? S_DATA : S_SCAN;
    return ZM_EV_DATA;
}

// One escaped byte: its value 0 to 255, 0x100 | end for a subpacket end, -1 for nothing
// yet, -2 for an escape that means nothing.
int unescape(zm_parser &p, uint8_t b) {
    if (!p.escaped) {
        if (b == ZM_DLE) {
            p.escaped = true;
            return -1;
        }
        if (flow_byte(b)) return -1;
        return b;
    }
    if (b == ZM_DLE || flow_byte(b)) return -1; // a CAN of a cancel, or flow control
    p.escaped = false;
    if (b >= ZM_CRCE && b <= ZM_CRCW) return 0x100 | b;
    if (b == ZM_RUB0) return 0x7F;
    if (b == ZM_RUB1) return 0xFF;
    if ((b & 0x60) == 0x40) return b ^ 0x40;
    return -2;
}

} // namespace

uint16_t zm_crc16(uint16_t crc, uint8_t b) {
    return uint16_t((crc << 8) ^ tables.t16[uint8_t((crc >> 8) ^ b)]);
}
uint32_t zm_crc32(uint32_t crc, uint8_t b) {
    return (crc >> 8) ^ tables.t32[uint8_t(crc ^ b)];
}
uint16_t zm_crc16_run(uint16_t crc, const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; i++)
        crc = zm_crc16(crc, p[i]);
    return crc;
}
uint32_t zm_crc32_run(uint32_t crc, const uint8_t *p, size_t n) {
    const auto &x = tables.t32x;
    for (; n >= 8; p += 8, n -= 8) {
        uint32_t a = word_le(p) ^ crc, b = word_le(p + 4);
        crc = x[7][a & 0xFF] ^ x[6][(a >> 8) & 0xFF] ^ x[5][(a >> 16) & 0xFF] ^ x[4][a >> 24] ^
              x[3][b & 0xFF] ^ x[2][(b >> 8) & 0xFF] ^ x[1][(b >> 16) & 0xFF] ^ x[0][b >> 24];
    }
    for (size_t i = 0; i < n; i++)
        crc = zm_crc32(crc, p[i]);
    return crc;
}

void zm_put_escaped(zm_out &o, uint8_t b) {
    bool esc = escapes.always[b] || ((b & 0x7F) == CR && (o.last & 0x7F) == '@') ||
               (o.escape_ctl && (b & 0x60) == 0);
    if (esc) {
        o.bytes[o.n++] = ZM_DLE;
        b ^= 0x40;
    }
    o.bytes[o.n++] = b;
    o.last = b;
}

void zm_pos_header(uint32_t pos, uint8_t hdr[4]) {
    for (int i = 0; i < 4; i++)
        hdr[i] = uint8_t(pos >> (8 * i));
}

uint32_t zm_header_pos(const uint8_t hdr[4]) {
    return uint32_t(hdr[0]) | uint32_t(hdr[1]) << 8 | uint32_t(hdr[2]) << 16 |
           uint32_t(hdr[3]) << 24;
}

void zm_put_header(zm_out &o, uint8_t format, uint8_t type, const uint8_t hdr[4]) {
    uint8_t raw[5] = {type, hdr[0], hdr[1], hdr[2], hdr[3]};
    o.bytes[o.n++] = ZM_PAD;
    if (format == ZM_HEX) o.bytes[o.n++] = ZM_PAD;
    o.bytes[o.n++] = ZM_DLE;
    o.bytes[o.n++] = format;
    if (format == ZM_HEX) {
        static const char digits[] = "0123456789abcdef";
        uint16_t c = zm_crc16_run(0, raw, 5);
        uint8_t all[7] = {raw[0], raw[1], raw[2], raw[3], raw[4], uint8_t(c >> 8), uint8_t(c)};
        for (uint8_t b : all) {
            o.bytes[o.n++] = uint8_t(digits[b >> 4]);
            o.bytes[o.n++] = uint8_t(digits[b & 15]);
        }
        o.bytes[o.n++] = CR;
        o.bytes[o.n++] = 0x8A; // LF with the top bit, as lrzsz sends it
        // XON restarts a sender stopped by flow control; not after ZFIN and ZACK, which
        // may be the last bytes the peer reads.
        if (type != ZM_FIN && type != ZM_ACK) o.bytes[o.n++] = XON;
        o.last = 0;
        return;
    }
    for (uint8_t b : raw)
        zm_put_escaped(o, b);
    if (format == ZM_BIN32) {
        uint32_t c = ~zm_crc32_run(0xFFFFFFFFu, raw, 5);
        for (int i = 0; i < 4; i++)
            zm_put_escaped(o, uint8_t(c >> (8 * i)));
    } else {
        uint16_t c = zm_crc16_run(0, raw, 5);
        zm_put_escaped(o, uint8_t(c >> 8));
        zm_put_escaped(o, uint8_t(c));
    }
}

void zm_put_data(zm_out &o, bool crc32, const uint8_t *data, size_t n, uint8_t end) {
    // Bytes that need no look go straight in; the others as zm_put_escaped has them.
    const bool *look = o.escape_ctl ? escapes.look_ctl : escapes.look;
    for (size_t i = 0; i < n;) {
        size_t m = o.n;
        while (i < n && !look[data[i]]) o.bytes[m++] = data[i++];
        if (m != o.n) {
            o.n = m;
            o.last = o.bytes[m - 1];
        }
        if (i < n) zm_put_escaped(o, data[i++]);
    }
    o.bytes[o.n++] = ZM_DLE;
    o.bytes[o.n++] = end;
    o.last = end;
    if (crc32) {
        uint32_t c = ~zm_crc32(zm_crc32_run(0xFFFFFFFFu, data, n), end);
        for (int i = 0; i < 4; i++)
            zm_put_escaped(o, uint8_t(c >> (8 * i)));
    } else {
        uint16_t c = zm_crc16(zm_crc16_run(0, data, n), end);
        zm_put_escaped(o, uint8_t(c >> 8));
        zm_put_escaped(o, uint8_t(c));
    }
    // A frame that ends the burst: the XON lets a peer that stopped us go on.
    if (end == ZM_CRCW) o.bytes[o.n++] = XON;
}

void zm_put_cancel(zm_out &o) {
    for (int i = 0; i < 8; i++)
        o.bytes[o.n++] = ZM_DLE;
    for (int i = 0; i < 8; i++)
        o.bytes[o.n++] = 0x08;
}

void zm_parser_reset(zm_parser &p) {
    bool headers_only = p.headers_only;
    p.state = S_SCAN;
    p.escaped = false;
    p.cans = 0;
    p.got = 0;
    p.len = 0;
    p.count = 0;
    p.start = 0;
    p.headers_only = headers_only;
}

zm_event zm_feed_run(zm_parser &p, const uint8_t *b, size_t n, size_t *used) {
    size_t i = 0;
    while (i < n) {
        if (p.state == S_DATA && !p.escaped) {
            // A run of plain bytes of a subpacket, as zm_feed would take them one by one.
            if (p.restart) {
                p.restart = false;
                p.len = 0;
            }
            // Escaped data bytes (ZDLE and a letter) are taken in the run too; the ends,
            // the two RUB escapes and anything else go one by one below.
            uint8_t *d = p.data + p.len, *d_end = p.data + ZM_MAX_DATA;
            size_t j = i;
            while (j < n && d < d_end) {
                uint8_t c = b[j];
                if (!escapes.special[c]) {
                    *d++ = c;
                    j++;
                } else if (c == ZM_DLE && j + 1 < n && (b[j + 1] & 0x60) == 0x40) {
                    *d++ = uint8_t(b[j + 1] ^ 0x40);
                    j += 2;
                } else {
                    break;
                }
            }
            if (j > i) {
                p.len = size_t(d - p.data);
                p.count += j - i;
                p.cans = 0;
                i = j;
                continue;
            }
        }
        zm_event e = zm_feed(p, b[i++]);
        if (e != ZM_EV_NONE) {
            *used = i;
            return e;
        }
    }
    *used = i;
    return ZM_EV_NONE;
}

zm_event zm_feed(zm_parser &p, uint8_t b) {
    p.count++;
    if (b == ZM_DLE) {
        if (++p.cans >= 5) {
            p.cans = 0;
            p.state = S_SCAN;
            p.escaped = false;
            return ZM_EV_CANCEL;
        }
    } else {
        p.cans = 0;
    }
    switch (p.state) {
    case S_SCAN:
        if ((b & 0x7F) == ZM_PAD) {
            p.state = S_PAD;
            p.start = p.count - 1;
        }
        return ZM_EV_NONE;
    case S_PAD:
        if ((b & 0x7F) == ZM_PAD) return ZM_EV_NONE;
        if (b == ZM_DLE) {
            p.state = S_FORMAT;
            return ZM_EV_NONE;
        }
        p.state = S_SCAN;
        return ZM_EV_NONE;
    case S_FORMAT: {
        uint8_t f = b & 0x7F;
        if (f == ZM_HEX || f == ZM_BIN16 || f == ZM_BIN32) {
            p.format = f;
            p.got = 0;
            p.escaped = false;
            p.state = S_HEADER;
        } else {
            p.state = (b & 0x7F) == ZM_PAD ? S_PAD : S_SCAN;
        }
        return ZM_EV_NONE;
    }
    case S_HEADER: {
        if (p.format == ZM_HEX) {
            if (flow_byte(b)) return ZM_EV_NONE;
            int v = hex_value(b);
            if (v < 0) {
                // A ZPAD here may begin the next header.
                p.state = (b & 0x7F) == ZM_PAD ? S_PAD : S_SCAN;
                p.start = p.count - 1;
                return ZM_EV_BAD_HEADER;
            }
            if (p.got % 2 == 0)
                p.raw[p.got / 2] = uint8_t(v << 4);
            else
                p.raw[p.got / 2] = uint8_t(p.raw[p.got / 2] | v);
            if (++p.got == 14) return finish_header(p);
            return ZM_EV_NONE;
        }
        int v = unescape(p, b);
        if (v == -1) return ZM_EV_NONE;
        if (v < 0 || v > 0xFF) {
            p.state = S_SCAN;
            p.escaped = false;
            return ZM_EV_BAD_HEADER;
        }
        p.raw[p.got++] = uint8_t(v);
        if (p.got == (p.format == ZM_BIN32 ? 9 : 7)) return finish_header(p);
        return ZM_EV_NONE;
    }
    case S_HEX_END:
        // A hex header ends with CR LF (and XON), which are not its subpacket's: one CR and
        // the LF after it are dropped, as lrzsz's rz drops them.
        if (flow_byte(b)) return ZM_EV_NONE;
        if (p.got == 0 && (b & 0x7F) == CR) {
            p.got = 1;
            return ZM_EV_NONE;
        }
        if (p.got == 1 && (b & 0x7F) == 0x0A) {
            p.got = 2;
            return ZM_EV_NONE;
        }
        p.state = S_DATA;
        [[fallthrough]];
    case S_DATA: {
        if (p.restart) {
            p.restart = false;
            p.len = 0;
        }
        int v = unescape(p, b);
        if (v == -1) return ZM_EV_NONE;
        if (v == -2 || (v <= 0xFF && p.len >= size_t(ZM_MAX_DATA))) {
            p.state = S_SCAN;
            p.escaped = false;
            return ZM_EV_BAD_DATA;
        }
        if (v > 0xFF) {
            p.end = uint8_t(v);
            p.got = 0;
            p.state = S_CHECK;
            return ZM_EV_NONE;
        }
        p.data[p.len++] = uint8_t(v);
        return ZM_EV_NONE;
    }
    case S_CHECK: {
        int v = unescape(p, b);
        if (v == -1) return ZM_EV_NONE;
        if (v < 0 || v > 0xFF) {
            p.state = S_SCAN;
            p.escaped = false;
            return ZM_EV_BAD_DATA;
        }
        p.raw[p.got++] = uint8_t(v);
        if (p.got < (p.crc32 ? 4 : 2)) return ZM_EV_NONE;
        p.got = 0;
        p.restart = true; // the caller reads data and len before the next byte
        return finish_data(p);
    }
    default: p.state = S_SCAN; return ZM_EV_NONE;
    }
}
