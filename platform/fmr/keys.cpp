// The FM-R keyboard as the user's keys drive it (machine_key): in scan-code mode each key
// becomes a press and a release of its FM-R key code, wrapped in presses and releases of
// SHIFT and CTRL when it was typed with them; in character mode it becomes the character
// the BIOS delivers, and the programmed bytes for F1 to F10. In both modes a character beyond
// ASCII, as an input method delivers it, comes as its UTF-8 bytes, one word each with DH =
// FMR_KEY_FROM_TEXT. ALT with a key comes as ESC before it, as the user's terminal sent it.
#include "platform/fmr/fmr.h"
#include "platform/machine/machine.h"

namespace {

// The US layout of the character keys: key code 0x02 on, unshifted and shifted.
struct key_row {
    uint8_t first;
    const char *normal;
    const char *shifted;
};
constexpr key_row LAYOUT[] = {
    {0x02, "1234567890-=\\", "!@#$%^&*()_+|"},
    {0x11, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2A, "zxcvbnm,./", "ZXCVBNM<>?"},
};

// The key and the SHIFT that type ASCII ch; false when no key types it.
bool key_of(uint32_t ch, uint8_t *code, bool *shift) {
    if (ch == ' ') {
        *code = FMR_KEY_SPACE;
        *shift = false;
        return true;
    }
    for (const key_row &r : LAYOUT) {
        for (int i = 0; r.normal[i]; ++i) {
            if (uint8_t(r.normal[i]) == ch || uint8_t(r.shifted[i]) == ch) {
                *code = uint8_t(r.first + i);
                *shift = uint8_t(r.shifted[i]) == ch;
                return true;
            }
        }
    }
    return false;
}

// A typed control character: the key that types it directly, else CTRL with the key of
// ch + 0x40 (a letter unshifted).
bool control_key(uint32_t ch, uint8_t *code, bool *shift, bool *ctrl) {
    *shift = false;
    *ctrl = false;
    switch (ch) {
    case 0x1B: *code = FMR_KEY_ESC; return true;
    case 0x09: *code = FMR_KEY_TAB; return true;
    case 0x0D: *code = FMR_KEY_RETURN; return true;
    case 0x08: *code = FMR_KEY_BS; return true;
    case 0x7F: *code = FMR_KEY_DEL; return true;
    default: break;
    }
    *ctrl = true;
    uint32_t base = ch + 0x40;
    if (base >= 'A' && base <= 'Z') base += 0x20;
    return key_of(base, code, shift);
}

// The key words of one key the user typed, pushed whole or not at all: a SHIFT press
// without its release would stick.
struct key_words {
    uint16_t w[FMR_FUNCTION_BYTES + 2];
    int n = 0;
    void add(uint16_t word) {
        if (n < int(sizeof w / sizeof w[0])) w[n++] = word;
    }
};

// False when the buffer lacks room for them all; the host offers the key again later.
bool push_all(const key_words &k) {
    if (fmr_key_count() + k.n > FMR_KEY_BUFFER) return false;
    for (int i = 0; i < k.n; ++i) fmr_key_push(k.w[i]);
    return true;
}

void press(key_words &w, uint8_t code, bool shift, bool ctrl) {
    if (shift) w.add(FMR_KEY_SHIFT);
    if (ctrl) w.add(FMR_KEY_CTRL);
    w.add(code);
    w.add(uint16_t(code | FMR_KEY_RELEASE));
    if (ctrl) w.add(FMR_KEY_CTRL | FMR_KEY_RELEASE);
    if (shift) w.add(FMR_KEY_SHIFT | FMR_KEY_RELEASE);
}

// The key code of a key that is not a character, 0 for none.
uint8_t special_code(const host_key &k) {
    switch (k.kind) {
    case HK_UP: return FMR_KEY_UP;
    case HK_DOWN: return FMR_KEY_DOWN;
    case HK_LEFT: return FMR_KEY_LEFT;
    case HK_RIGHT: return FMR_KEY_RIGHT;
    case HK_HOME: return FMR_KEY_HOME;
    case HK_INSERT: return FMR_KEY_INS;
    case HK_DELETE: return FMR_KEY_DEL;
    case HK_PAGE_UP: return FMR_KEY_PREV;
    case HK_PAGE_DOWN: return FMR_KEY_NEXT;
    case HK_BACKSPACE: return FMR_KEY_BS;
    case HK_ENTER: return FMR_KEY_RETURN;
    case HK_TAB: return FMR_KEY_TAB;
    case HK_ESCAPE: return FMR_KEY_ESC;
    case HK_FUNCTION:
        return k.value >= 1 && k.value <= 10 ? uint8_t(FMR_KEY_F1 + k.value - 1) : 0;
    case HK_KEYPAD: {
        // The FM-R keypad has no comma: the comma key of the main block types it.
        if (k.value == ',') return 0x31;
        static const char pad[] = "*/+-789=456?123\r0.";
        for (int i = 0; pad[i]; ++i)
            if (pad[i] != '?' && uint8_t(pad[i]) == k.value) return uint8_t(0x36 + i);
        return 0;
    }
    default: return 0; // HK_END: the FM-R has no such key
    }
}

// Text beyond ASCII: its UTF-8 bytes as text words; false for no character.
bool text_words(uint32_t ch, key_words &w) {
    uint8_t b[4];
    int n = utf8_encode(ch, b);
    for (int i = 0; i < n; ++i)
        w.add(uint16_t(FMR_KEY_FROM_TEXT << 8 | b[i]));
    return n > 0;
}

// The words of k in scan-code mode; none for a key the FM-R keyboard lacks.
void scan_key(const host_key &k, key_words &w) {
    uint8_t code;
    bool shift, ctrl;
    if (k.kind == HK_CHAR && k.value >= 0x80) {
        if (k.alt) press(w, FMR_KEY_ESC, false, false);
        if (!text_words(k.value, w)) w.n = 0; // no character: nothing, ESC included
        return;
    }
    if (k.kind == HK_CHAR) {
        if (k.value < 0x20 || k.value == 0x7F) {
            if (!control_key(k.value, &code, &shift, &ctrl)) return;
        } else {
            if (!key_of(k.value, &code, &shift)) return; // no key of the layout types it
            ctrl = k.ctrl;
        }
    } else {
        code = special_code(k);
        if (!code) return;
        shift = k.shift;
        ctrl = k.ctrl;
    }
    if (k.alt) press(w, FMR_KEY_ESC, false, false);
    press(w, code, shift, ctrl);
}

// --- character mode ---

// The character a key that is not text delivers in character mode, -1 for none.
int special_char(const host_key &k) {
    switch (k.kind) {
    case HK_UP: case HK_PAGE_UP: return 0x10;
    case HK_DOWN: case HK_PAGE_DOWN: return 0x0E;
    case HK_LEFT: return 0x02;
    case HK_RIGHT: return 0x06;
    case HK_HOME: return 0x0C;
    case HK_DELETE: return 0x7F;
    case HK_BACKSPACE: return 0x08;
    case HK_ENTER: return 0x0D;
    case HK_TAB: return 0x09;
    case HK_ESCAPE: return 0x1B;
    case HK_KEYPAD: return k.value < 0x80 ? int(k.value) : -1;
    default: return -1;
    }
}

// The words of k in character mode; none for a key that delivers nothing.
void char_key(const host_key &k, key_words &w) {
    if (k.alt) w.add(0x1B);
    if (k.kind == HK_FUNCTION) {
        // SHIFT and CTRL with a function key deliver nothing: only F1 to F10 are programmed.
        if (k.shift || k.ctrl) {
            w.n = 0;
            return;
        }
        int len;
        const uint8_t *bytes = fmr_function_key(int(k.value), &len);
        for (int i = 0; i < len; ++i) w.add(uint16_t(FMR_KEY_FROM_FUNCTION << 8 | bytes[i]));
    } else if (k.kind == HK_CHAR) {
        uint32_t ch = k.value;
        if (k.ctrl && ch >= 0x20) {
            // CTRL makes the control characters; with other keys it delivers nothing.
            if (ch == ' ') w.add(0x00);
            else if ((ch >= 0x40 && ch <= 0x5F) || (ch >= 0x61 && ch <= 0x7A)) w.add(ch & 0x1F);
        } else if (ch < 0x80) {
            w.add(uint16_t(ch));
        } else {
            text_words(ch, w);
        }
    } else {
        int ch = special_char(k);
        if (ch >= 0) w.add(uint16_t(ch));
    }
    if (w.n == 1 && k.alt) w.n = 0; // ESC alone: the key delivered nothing
}

} // namespace

bool machine_key(const host_key &k) {
    key_words w;
    if (fmr_int90_mode() & FMR_KEY_MODE_SCAN) scan_key(k, w);
    else char_key(k, w);
    return push_all(w);
}
