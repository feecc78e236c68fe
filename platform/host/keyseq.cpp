// Decoding of the user's key sequences. Pure: bytes in, one key out; the state says only
// whether a long sequence or string is being dropped.
#include "platform/host/keyseq.h"

#include <cstring>

#include "platform/utf8.h"

namespace {

constexpr uint8_t ESC = 0x1B, BEL = 0x07, CAN = 0x18, SUB = 0x1A;
// A key sequence is never longer; a sequence or string that goes on is dropped in pieces of
// this many bytes, so that the bytes waiting for the rest never fill the host's buffer.
constexpr int LONGEST = 32;

host_key make(host_key_kind kind, uint32_t value = 0) {
    host_key k;
    k.kind = kind;
    k.value = value;
    return k;
}

keyseq_result give(host_key k, int n, host_key *key, int *used) {
    *key = k;
    *used = n;
    return KEYSEQ_KEY;
}

keyseq_result skip(int n, int *used) {
    *used = n;
    return KEYSEQ_SKIP;
}

// Adds an xterm modifier parameter (1 + bits: 1 SHIFT, 2 ALT, 4 CTRL, 8 META); false for a
// number that is none (a cursor position report, say).
bool modify(host_key *k, unsigned m) {
    if (m > 16) return false;
    if (m < 2) return true;
    unsigned bits = m - 1;
    k->shift = k->shift || (bits & 1);
    k->alt = k->alt || (bits & 2) || (bits & 8);
    k->ctrl = k->ctrl || (bits & 4);
    return true;
}

bool final_byte(uint8_t b) {
    return b >= 0x40 && b <= 0x7E;
}
bool string_opener(uint8_t b) {
    return b == ']' || b == 'P' || b == '_' || b == '^';
}

// A plain byte or UTF-8 character at the front of buf.
keyseq_result plain(const uint8_t *buf, int len, bool settled, host_key *key, int *used) {
    uint8_t b = buf[0];
    *used = 1;
    if (b == 0x7F || b == 0x08) {
        *key = make(HK_BACKSPACE);
    } else if (b == 0x09) {
        *key = make(HK_TAB);
    } else if (b == 0x0D) {
        *key = make(HK_ENTER);
    } else if (b < 0x20) {
        // CTRL with a key: 0x00 CTRL+SPACE, 0x01 to 0x1A the letters, then \ ] ^ _.
        static const char high[] = "\\]^_";
        uint32_t v = b == 0 ? ' ' : b <= 0x1A ? uint32_t('a' + b - 1) : uint32_t(high[b - 0x1C]);
        *key = make(HK_CHAR, v);
        key->ctrl = true;
    } else if (b < 0x80) {
        *key = make(HK_CHAR, b);
    } else {
        int n = utf8_length(b);
        if (n == 0) return KEYSEQ_SKIP;
        uint32_t v = utf8_lead(b, n);
        for (int i = 1; i < n; ++i) {
            if (i >= len) {
                if (settled) return KEYSEQ_SKIP;
                *used = 0;
                return KEYSEQ_MORE;
            }
            if ((buf[i] & 0xC0) != 0x80) return KEYSEQ_SKIP;
            v = v << 6 | (buf[i] & 0x3F);
        }
        bool overlong = (n == 3 && v < 0x800) || (n == 4 && v < 0x10000);
        if (overlong || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return KEYSEQ_SKIP;
        *key = make(HK_CHAR, v);
        *used = n;
    }
    return KEYSEQ_KEY;
}

// A character code of the modifyOtherKeys and CSI u forms that names no character.
bool no_scalar(unsigned code) { return code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF); }

// The key a character code stands for in the modifyOtherKeys and CSI u forms; kitty's
// codes for the keypad and the editing keys (private use, from 57399) too.
bool from_code(unsigned code, host_key *k) {
    switch (code) {
    case 8:
    case 127: *k = make(HK_BACKSPACE); return true;
    case 9: *k = make(HK_TAB); return true;
    case 13: *k = make(HK_ENTER); return true;
    case 27: *k = make(HK_ESCAPE); return true;
    default: break;
    }
    if (code >= 0xE000 && code <= 0xF8FF) {
        static const char pad[] = "0123456789./*-+\r=,"; // 57399 to 57416
        static const host_key_kind edit[] = {HK_LEFT,      HK_RIGHT, HK_UP,  HK_DOWN,   HK_PAGE_UP,
                                             HK_PAGE_DOWN, HK_HOME,  HK_END, HK_INSERT, HK_DELETE};
        if (code >= 57399 && code < 57399 + sizeof pad - 1) {
            *k = make(HK_KEYPAD, uint8_t(pad[code - 57399]));
            return true;
        }
        if (code >= 57417 && code < 57417 + sizeof edit / sizeof edit[0]) {
            *k = make(edit[code - 57417]);
            return true;
        }
        if (code == 57427) { // the keypad's middle key
            *k = make(HK_KEYPAD, '5');
            return true;
        }
        return false; // modifier keys, media keys, F13 and up: nothing here
    }
    if (no_scalar(code)) return false;
    *k = make(HK_CHAR, code);
    return true;
}

// The number of ESC [ n ~ (and of rxvt's ESC [ n $, ^ and @): editing keys, F1 to F12,
// and F13 to F20, which are SHIFT+F3 to SHIFT+F10 of the PC keyboard.
bool numbered_key(unsigned n, host_key *k) {
    static const uint8_t fkeys[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
    static const uint8_t shifted[] = {25, 26, 28, 29, 31, 32, 33, 34}; // F13 to F20
    for (unsigned i = 0; i < sizeof fkeys; ++i) {
        if (n == fkeys[i]) {
            *k = make(HK_FUNCTION, i + 1);
            return true;
        }
    }
    for (unsigned i = 0; i < sizeof shifted; ++i) {
        if (n == shifted[i]) {
            *k = make(HK_FUNCTION, i + 3);
            k->shift = true;
            return true;
        }
    }
    switch (n) {
    case 1:
    case 7: *k = make(HK_HOME); return true;
    case 2: *k = make(HK_INSERT); return true;
    case 3: *k = make(HK_DELETE); return true;
    case 4:
    case 8: *k = make(HK_END); return true;
    case 5: *k = make(HK_PAGE_UP); return true;
    case 6: *k = make(HK_PAGE_DOWN); return true;
    default: return false;
    }
}

// What the scan of an ESC [ or ESC O sequence found.
struct scanned {
    int final_at = -1;   // index of the final byte
    unsigned p[4] = {};  // the first sub-parameter of each of the first four parameters
    unsigned event = 1;  // CSI u: the second sub-parameter of the modifiers (3: a release)
    int count = 0;       // parameters given
    bool odd = false;    // private markers or intermediate bytes: nothing we know
    bool number = false; // digits alone so far
};

enum scan_end : uint8_t { SCAN_FINAL, SCAN_MORE, SCAN_LONG, SCAN_CUT, SCAN_CANCELLED };

// Scans the parameters and intermediates of a sequence from buf[2] to its final byte.
// SCAN_CUT: a byte that cannot be in it stops it at *at, SCAN_CANCELLED: CAN or SUB at *at.
scan_end scan(const uint8_t *buf, int len, scanned *s, int *at) {
    int np = 0, sub = 0;
    bool digits = false, only_number = true;
    for (int i = 2;; ++i) {
        *at = i;
        s->number = only_number && digits;
        if (i >= LONGEST) return SCAN_LONG;
        if (i >= len) return SCAN_MORE;
        uint8_t b = buf[i];
        if (b >= '0' && b <= '9') {
            unsigned *v = sub == 0 && np < 4    ? &s->p[np]
                          : sub == 1 && np == 1 ? &s->event
                                                : nullptr;
            if (v && sub == 1 && !digits) *v = 0;
            if (v && *v < 10000000) *v = *v * 10 + (b - '0');
            digits = true;
        } else if (b == ';') {
            ++np;
            sub = 0;
            digits = false;
            only_number = false;
        } else if (b == ':') {
            ++sub;
            digits = false;
            only_number = false;
        } else if (b >= 0x3C && b <= 0x3F) {
            s->odd = true;
            only_number = false;
        } else if (b == '$' && only_number && digits) {
            s->final_at = i; // rxvt: ESC [ n $ is the key n with SHIFT
            break;
        } else if (b >= 0x20 && b <= 0x2F) {
            s->odd = true;
            only_number = false;
        } else if (final_byte(b)) {
            s->final_at = i;
            break;
        } else {
            return b == CAN || b == SUB ? SCAN_CANCELLED : SCAN_CUT;
        }
    }
    s->count = np + (digits || np > 0 || sub > 0 ? 1 : 0);
    if (s->count > 4) s->count = 4;
    return SCAN_FINAL;
}

// The final letters that ESC [ and ESC O share: the cursor keys, Home, End, the keypad's
// middle key and F1 to F4; false for any other.
bool letter_key(uint8_t f, host_key *k) {
    switch (f) {
    case 'A': *k = make(HK_UP); return true;
    case 'B': *k = make(HK_DOWN); return true;
    case 'C': *k = make(HK_RIGHT); return true;
    case 'D': *k = make(HK_LEFT); return true;
    case 'H': *k = make(HK_HOME); return true;
    case 'F': *k = make(HK_END); return true;
    case 'E': *k = make(HK_KEYPAD, '5'); return true; // the keypad's middle key
    case 'P':
    case 'Q':
    case 'R':
    case 'S': *k = make(HK_FUNCTION, 1u + (f - 'P')); return true;
    default: return false;
    }
}

// rxvt's lower-case cursor letters a to d, which carry a modifier.
host_key rxvt_cursor(uint8_t f) {
    static const host_key_kind dir[] = {HK_UP, HK_DOWN, HK_RIGHT, HK_LEFT};
    return make(dir[f - 'a']);
}

// The key of a whole ESC [ sequence ending in final byte f; false for none.
bool csi_key(const scanned &s, uint8_t f, host_key *k) {
    int n = s.count;
    unsigned last = n > 0 ? s.p[n - 1] : 0;
    switch (f) {
    case '~':
    case '$':
    case '^':
    case '@':
        if (f == '~' && n >= 3 && s.p[0] == 27) { // modifyOtherKeys: ESC [ 27 ; mod ; code ~
            return from_code(s.p[2], k) && modify(k, s.p[1]);
        }
        if (n < 1 || (f != '~' && n != 1) || !numbered_key(s.p[0], k)) return false;
        if (f == '~' && n >= 2 && !modify(k, s.p[1])) return false;
        if (f == '$') k->shift = true;            // rxvt: SHIFT
        if (f == '^' || f == '@') k->ctrl = true; // rxvt: CTRL, and CTRL+SHIFT
        if (f == '@') k->shift = true;
        return true;
    case 'u': // CSI u: ESC [ code ; modifiers u
        if (n < 1 || s.event == 3 || !from_code(s.p[0], k)) return false;
        return n < 2 || modify(k, s.p[1]);
    default: break;
    }
    if (n == 0) {
        switch (f) {                                 // the forms without parameters
        case 'P': *k = make(HK_DELETE); return true; // st
        case 'L': *k = make(HK_INSERT); return true;
        case 'G': *k = make(HK_KEYPAD, '5'); return true; // the Linux console's middle key
        case 'Z':
            *k = make(HK_TAB);
            k->shift = true;
            return true;
        case 'a':
        case 'b':
        case 'c':
        case 'd': // rxvt: SHIFT with a cursor key
            *k = rxvt_cursor(f);
            k->shift = true;
            return true;
        case 'Q':
        case 'R':
        case 'S': return false;
        default: break;
        }
    }
    if (!letter_key(f, k)) return false;
    // ESC [ 1 ; 2 P: the modifier is the last parameter, after a 1.
    if (n > 2 || (n == 2 && s.p[0] != 1)) return false;
    return n == 0 || modify(k, last);
}

// The key of a whole ESC O sequence ending in final byte f; false for none.
bool ss3_key(const scanned &s, uint8_t f, host_key *k) {
    if (s.count > 2 || (s.count == 2 && s.p[0] != 1)) return false;
    if (letter_key(f, k)) return s.count == 0 || modify(k, s.p[s.count - 1]);
    switch (f) {
    case 'M': *k = make(HK_KEYPAD, '\r'); break;
    case 'X': *k = make(HK_KEYPAD, '='); break;
    case 'a':
    case 'b':
    case 'c':
    case 'd': // rxvt: CTRL with a cursor key
        *k = rxvt_cursor(f);
        k->ctrl = true;
        break;
    default:
        if (f >= 'p' && f <= 'y') { // the keypad in application mode
            *k = make(HK_KEYPAD, '0' + (f - 'p'));
        } else if (f >= 'j' && f <= 'o') {
            static const char pad[] = "*+,-./"; // ESC O j to ESC O o
            *k = make(HK_KEYPAD, uint8_t(pad[f - 'j']));
        } else {
            return false;
        }
        break;
    }
    // ESC O 2 P of older xterms, ESC O 1 ; 2 P of older VTEs.
    return s.count == 0 || modify(k, s.p[s.count - 1]);
}

// ESC [ or ESC O at buf[0..1], with at least one byte after them.
keyseq_result sequence(keyseq_state *st, const uint8_t *buf, int len, bool settled, host_key *key,
                       int *used) {
    bool ss3 = buf[1] == 'O';
    if (!ss3 && buf[2] == '[') { // the Linux console's ESC [ [ A to ESC [ [ E
        if (len < 4) return settled ? skip(len, used) : KEYSEQ_MORE;
        if (!final_byte(buf[3])) return skip(3, used);
        if (buf[3] < 'A' || buf[3] > 'E') return skip(4, used);
        return give(make(HK_FUNCTION, 1u + (buf[3] - 'A')), 4, key, used);
    }
    scanned s;
    int at = 0;
    switch (scan(buf, len, &s, &at)) {
    case SCAN_MORE: return settled ? skip(len, used) : KEYSEQ_MORE;
    case SCAN_LONG:
        st->dropping = s.number ? KEYSEQ_DROP_NUMBER : KEYSEQ_DROP_SEQUENCE;
        return skip(at, used);
    case SCAN_CUT: return skip(at, used);
    case SCAN_CANCELLED: return skip(at + 1, used);
    case SCAN_FINAL: break;
    }
    int i = s.final_at;
    uint8_t f = buf[i];
    if (s.odd) return skip(i + 1, used);
    if (!ss3 && f == 'M' && s.count == 0) { // an X10 mouse report: three more bytes
        if (len < i + 4) return settled ? skip(len, used) : KEYSEQ_MORE;
        return skip(i + 4, used);
    }
    host_key k;
    if (ss3 ? !ss3_key(s, f, &k) : !csi_key(s, f, &k)) return skip(i + 1, used);
    return give(k, i + 1, key, used);
}

// A string from the terminal (OSC, DCS, APC, PM) from buf[from]: dropped up to BEL or ST
// (ESC \); CAN or SUB cancel it, and another ESC ends it and begins anew.
keyseq_result string_rest(keyseq_state *st, const uint8_t *buf, int len, int from, bool settled,
                          int *used) {
    for (int i = from;; ++i) {
        if (i >= LONGEST) {
            st->dropping = KEYSEQ_DROP_STRING;
            return skip(i, used);
        }
        if (i >= len) {
            if (!settled) return KEYSEQ_MORE;
            st->dropping = KEYSEQ_DROP_NONE;
            return skip(len, used);
        }
        uint8_t b = buf[i];
        if (b == BEL || b == CAN || b == SUB) {
            st->dropping = KEYSEQ_DROP_NONE;
            return skip(i + 1, used);
        }
        if (b == ESC) {
            if (i + 1 >= len) {
                if (!settled) return KEYSEQ_MORE;
                st->dropping = KEYSEQ_DROP_NONE;
                return skip(len, used);
            }
            st->dropping = KEYSEQ_DROP_NONE;
            // Used 0 (the ESC first in buf): the caller decodes it afresh.
            return skip(buf[i + 1] == '\\' ? i + 2 : i, used);
        }
    }
}

// The rest of a long sequence being dropped: up to its final byte.
keyseq_result sequence_rest(keyseq_state *st, const uint8_t *buf, int len, bool settled,
                            int *used) {
    for (int i = 0;; ++i) {
        if (i >= LONGEST) return skip(i, used);
        if (i >= len) {
            if (!settled) return KEYSEQ_MORE;
            st->dropping = KEYSEQ_DROP_NONE;
            return skip(len, used);
        }
        uint8_t b = buf[i];
        if (st->dropping == KEYSEQ_DROP_NUMBER && b == '$') { // rxvt's final after a number
            st->dropping = KEYSEQ_DROP_NONE;
            return skip(i + 1, used);
        }
        if (b >= 0x20 && b <= 0x3F) {
            if (b < '0' || b > '9') st->dropping = KEYSEQ_DROP_SEQUENCE;
            continue;
        }
        st->dropping = KEYSEQ_DROP_NONE;
        if (final_byte(b) || b == CAN || b == SUB) return skip(i + 1, used);
        return skip(i, used); // used 0: the caller decodes buf[0] afresh
    }
}

// The longest key string of the user's terminal at the front of buf.
const keyseq_string *terminal_string(const keyseq_terminal *t, const uint8_t *buf, int len) {
    const keyseq_string *best = nullptr;
    for (int i = 0; t && i < t->count; ++i) {
        const keyseq_string &e = t->keys[i];
        if (e.len <= len && (!best || e.len > best->len) && memcmp(e.bytes, buf, e.len) == 0)
            best = &e;
    }
    return best;
}

keyseq_result escape(keyseq_state *st, const uint8_t *buf, int len, bool settled, host_key *key,
                     int *used) {
    if (len == 1) return settled ? give(make(HK_ESCAPE), 1, key, used) : KEYSEQ_MORE;
    if (const keyseq_string *e = terminal_string(st->terminal, buf, len)) {
        if (e->nothing) return skip(e->len, used);
        return give(e->key, e->len, key, used);
    }
    uint8_t b = buf[1];
    bool opens = b == '[' || b == 'O' || string_opener(b);
    if (opens && len == 2) {
        if (!settled) return KEYSEQ_MORE;
        host_key k = make(HK_CHAR, b); // nothing came after it: ALT with the key
        k.alt = true;
        return give(k, 2, key, used);
    }
    if (b == '[' || b == 'O') return sequence(st, buf, len, settled, key, used);
    if (string_opener(b)) return string_rest(st, buf, len, 2, settled, used);
    if (b == ESC) return give(make(HK_ESCAPE), 1, key, used);
    // ESC before a key: the key with ALT.
    int n = 0;
    keyseq_result r = plain(buf + 1, len - 1, settled, key, &n);
    if (r == KEYSEQ_MORE) return r;
    if (r == KEYSEQ_SKIP) return give(make(HK_ESCAPE), 1, key, used);
    key->alt = true;
    *used = 1 + n;
    return KEYSEQ_KEY;
}

} // namespace

keyseq_result keyseq_decode(keyseq_state *st, const uint8_t *buf, int len, bool settled,
                            host_key *key, int *used) {
    *used = 0;
    if (len <= 0) return KEYSEQ_MORE;
    keyseq_state next = *st;
    keyseq_result r = KEYSEQ_SKIP;
    if (next.dropping == KEYSEQ_DROP_SEQUENCE || next.dropping == KEYSEQ_DROP_NUMBER)
        r = sequence_rest(&next, buf, len, settled, used);
    else if (next.dropping == KEYSEQ_DROP_STRING)
        r = string_rest(&next, buf, len, 0, settled, used);
    if (next.dropping == KEYSEQ_DROP_NONE && r == KEYSEQ_SKIP && *used == 0) {
        // Nothing being dropped, or the dropped part ended right before buf[0].
        // A key string of one byte is a control byte (BS, DEL): printable ASCII, most of
        // what is typed and all of a paste, need not be looked up.
        bool printable = buf[0] >= 0x20 && buf[0] < 0x7F;
        const keyseq_string *e =
            buf[0] == ESC || printable ? nullptr : terminal_string(next.terminal, buf, 1);
        if (e)
            r = give(e->key, 1, key, used); // a control byte the entry gives a key
        else if (buf[0] == ESC)
            r = escape(&next, buf, len, settled, key, used);
        else
            r = plain(buf, len, settled, key, used);
    }
    if (r == KEYSEQ_MORE) {
        *used = 0;
        return r;
    }
    *st = next;
    return r;
}

keyseq_result keyseq_decode(const uint8_t *buf, int len, bool settled, host_key *key, int *used) {
    keyseq_state st;
    return keyseq_decode(&st, buf, len, settled, key, used);
}

bool keyseq_is_key_string(const uint8_t *bytes, int len) {
    if (len < 2 || len > KEYSEQ_STRING_BYTES || bytes[0] != ESC) return false;
    uint8_t b = bytes[1];
    if (b == ESC || string_opener(b)) return false;
    if (b != '[' && b != 'O') return len == 2 && b < 0x80;
    if (len == 2) return false;
    if (b == '[' && bytes[2] == '[') return len == 3 || (len == 4 && final_byte(bytes[3]));
    scanned s;
    int at = 0;
    return scan(bytes, len, &s, &at) == SCAN_FINAL && s.final_at == len - 1;
}
