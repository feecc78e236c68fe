// Decoding of the user's key sequences. Pure: bytes in, one key out.
#include "platform/host/keyseq.h"

namespace {

constexpr uint8_t ESC = 0x1B;
constexpr int MAX_SEQUENCE = 40; // longer escape sequences are dropped unread

host_key make(host_key_kind kind, uint32_t value = 0) {
    host_key k;
    k.kind = kind;
    k.value = value;
    return k;
}

// The Escape key alone; the bytes after it are typed as they stand.
keyseq_result lone_escape(host_key *key, int *used) {
    *key = make(HK_ESCAPE);
    *used = 1;
    return KEYSEQ_KEY;
}

// Applies an xterm modifier parameter (1 + bits: 1 SHIFT, 2 ALT, 4 CTRL, 8 META).
void modify(host_key *k, unsigned m) {
    if (m < 2) return;
    unsigned bits = m - 1;
    k->shift = bits & 1;
    k->alt = (bits & 2) || (bits & 8);
    k->ctrl = bits & 4;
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
        int n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        if (n == 0) return KEYSEQ_SKIP;
        uint32_t v = b & (0x7F >> n);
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

// The key a character code stands for in the modifyOtherKeys and CSI u forms.
host_key from_code(unsigned code) {
    switch (code) {
    case 8: case 127: return make(HK_BACKSPACE);
    case 9: return make(HK_TAB);
    case 13: return make(HK_ENTER);
    case 27: return make(HK_ESCAPE);
    default: return make(HK_CHAR, code);
    }
}

// The final letter of ESC [ or ESC O sequences that name keys by letter.
bool letter_key(uint8_t f, bool ss3, host_key *k) {
    switch (f) {
    case 'A': *k = make(HK_UP); return true;
    case 'B': *k = make(HK_DOWN); return true;
    case 'C': *k = make(HK_RIGHT); return true;
    case 'D': *k = make(HK_LEFT); return true;
    case 'H': *k = make(HK_HOME); return true;
    case 'F': *k = make(HK_END); return true;
    case 'E': *k = make(HK_KEYPAD, '5'); return true; // the keypad's middle key
    case 'P': case 'Q': case 'R': case 'S': *k = make(HK_FUNCTION, 1u + (f - 'P')); return true;
    case 'Z': if (ss3) return false; *k = make(HK_TAB); k->shift = true; return true;
    default: break;
    }
    if (!ss3) return false;
    // The keypad in application mode.
    if (f >= 'p' && f <= 'y') { *k = make(HK_KEYPAD, '0' + (f - 'p')); return true; }
    static const char pad[] = "*+,-./"; // ESC O j to ESC O o
    if (f >= 'j' && f <= 'o') { *k = make(HK_KEYPAD, uint8_t(pad[f - 'j'])); return true; }
    if (f == 'M') { *k = make(HK_KEYPAD, '\r'); return true; }
    if (f == 'X') { *k = make(HK_KEYPAD, '='); return true; }
    return false;
}

// ESC [ n ~ : the editing keys and the function keys.
bool tilde_key(const unsigned *p, int np, host_key *k) {
    unsigned n = p[0];
    static const uint8_t fkeys[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
    bool found = false;
    for (unsigned i = 0; i < sizeof fkeys && !found; ++i) {
        if (n == fkeys[i]) {
            *k = make(HK_FUNCTION, i + 1);
            found = true;
        }
    }
    if (!found) {
        switch (n) {
        case 1: case 7: *k = make(HK_HOME); break;
        case 2: *k = make(HK_INSERT); break;
        case 3: *k = make(HK_DELETE); break;
        case 4: case 8: *k = make(HK_END); break;
        case 5: *k = make(HK_PAGE_UP); break;
        case 6: *k = make(HK_PAGE_DOWN); break;
        case 27: // modifyOtherKeys: ESC [ 27 ; modifier ; code ~
            if (np < 3) return false;
            *k = from_code(p[2]);
            modify(k, p[1]);
            return true;
        default: return false;
        }
    }
    if (np >= 2) modify(k, p[1]);
    return true;
}

// ESC [ or ESC O at buf[0..1]: finds the end of the sequence and names its key.
keyseq_result sequence(const uint8_t *buf, int len, bool settled, host_key *key, int *used) {
    bool ss3 = buf[1] == 'O';
    int i = 2;
    if (!ss3 && len > 2 && buf[2] == '[') { // the Linux console's ESC [ [ A to ESC [ [ E
        if (len < 4) return settled ? lone_escape(key, used) : KEYSEQ_MORE;
        *used = 4;
        if (buf[3] < 'A' || buf[3] > 'E') return KEYSEQ_SKIP;
        *key = make(HK_FUNCTION, 1u + (buf[3] - 'A'));
        return KEYSEQ_KEY;
    }
    unsigned p[4] = {0, 0, 0, 0};
    int np = 0;
    bool digits = false, privat = false;
    for (;; ++i) {
        if (i >= len) return settled ? lone_escape(key, used) : KEYSEQ_MORE;
        if (i >= MAX_SEQUENCE) { *used = i; return KEYSEQ_SKIP; }
        uint8_t b = buf[i];
        if (b >= '0' && b <= '9') {
            unsigned &v = p[np < 4 ? np : 3];
            if (v < 10000) v = v * 10 + (b - '0');
            digits = true;
        } else if (b == ';' || b == ':') {
            if (np < 4) ++np;
            digits = false;
        } else if (b >= 0x3C && b <= 0x3F) {
            privat = true;
        } else if (b >= 0x20 && b <= 0x2F) {
            privat = true; // intermediate bytes: nothing we know
        } else if (b >= 0x40 && b <= 0x7E) {
            break;
        } else {
            return lone_escape(key, used); // a byte that cannot be in a sequence
        }
    }
    int count = np + (digits || np > 0 ? 1 : 0);
    if (count > 4) count = 4;
    uint8_t f = buf[i];
    *used = i + 1;
    if (privat) return KEYSEQ_SKIP;
    if (!ss3 && f == 'M' && count == 0) { // an X10 mouse report: three more bytes
        if (len < i + 4) {
            if (settled) return KEYSEQ_SKIP;
            *used = 0;
            return KEYSEQ_MORE;
        }
        *used = i + 4;
        return KEYSEQ_SKIP;
    }
    if (!ss3 && f == '~') return tilde_key(p, count, key) ? KEYSEQ_KEY : KEYSEQ_SKIP;
    if (!ss3 && f == 'u') { // CSI u: ESC [ code ; modifier u
        if (count < 1) return KEYSEQ_SKIP;
        *key = from_code(p[0]);
        if (count >= 2) modify(key, p[1]);
        return KEYSEQ_KEY;
    }
    if (!letter_key(f, ss3, key)) return KEYSEQ_SKIP;
    // The modifier is the last parameter: ESC [ 1 ; 2 P, and ESC O 2 P of older xterms.
    if (count >= 1) modify(key, p[count - 1]);
    return KEYSEQ_KEY;
}

} // namespace

keyseq_result keyseq_decode(const uint8_t *buf, int len, bool settled, host_key *key, int *used) {
    *used = 0;
    if (len <= 0) return KEYSEQ_MORE;
    if (buf[0] != ESC) return plain(buf, len, settled, key, used);
    if (len == 1) return settled ? lone_escape(key, used) : KEYSEQ_MORE;
    if (buf[1] == '[' || buf[1] == 'O') return sequence(buf, len, settled, key, used);
    if (buf[1] == ESC) return lone_escape(key, used);
    // ESC before a key: the key with ALT.
    int n = 0;
    keyseq_result r = plain(buf + 1, len - 1, settled, key, &n);
    if (r == KEYSEQ_MORE) return r;
    if (r == KEYSEQ_SKIP) return lone_escape(key, used);
    key->alt = true;
    *used = 1 + n;
    return KEYSEQ_KEY;
}
