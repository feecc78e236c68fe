// The user's keys as the PC-9801 keyboard would give them: a machine key code and the
// shift-state byte, pushed into the BIOS key buffer. Characters are placed on the keys of
// the US layout that the program's key translation reads (SHIFT where the layout has the
// character on a shifted key), so that the translation yields what was typed. SHIFT or CTRL
// with a function key gives the shifted codes the BIOS delivers (0x82 on, 0x92 on). A
// character beyond ASCII, as an input method delivers it, goes in as its UTF-8 bytes under
// PC98_KEY_TEXT, all of them or none.
#include "platform/machine/machine.h"
#include "platform/pc98/pc98.h"

namespace {

struct key_place {
    uint8_t code = 0xFF; // 0xFF: no key gives the character
    bool shift = false;
};

// The character keys in key-code order: the unshifted and the shifted character of each.
struct layout_row {
    uint8_t first_code;
    const char *normal, *shifted;
};
constexpr layout_row LAYOUT[] = {
    {0x01, "1234567890-=\\", "!@#$%^&*()_+|"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1D, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x29, "zxcvbnm,./", "ZXCVBNM<>?"},
    {0x34, " ", " "},
};

key_place places[128];
bool places_ready;

const key_place &place_of(uint32_t ch) {
    if (!places_ready) {
        places_ready = true;
        for (const layout_row &row : LAYOUT) {
            for (int i = 0; row.normal[i]; ++i) {
                uint8_t code = uint8_t(row.first_code + i);
                places[uint8_t(row.shifted[i])] = {code, true};
                places[uint8_t(row.normal[i])] = {code, false};
            }
        }
    }
    static const key_place none;
    return ch < 128 ? places[ch] : none;
}

// The keypad keys by the character they carry.
uint8_t keypad_code(uint32_t ch) {
    switch (ch) {
    case '0': return 0x4E;
    case '1': case '2': case '3': return uint8_t(0x4A + (ch - '1'));
    case '4': case '5': case '6': return uint8_t(0x46 + (ch - '4'));
    case '7': case '8': case '9': return uint8_t(0x42 + (ch - '7'));
    case '-': return 0x40;
    case '/': return 0x41;
    case '*': return 0x45;
    case '+': return 0x49;
    case '=': return 0x4D;
    case ',': return 0x4F;
    case '.': return 0x50;
    case '\r': return 0x1C; // the PC-9801 keypad has no Enter of its own: RETURN
    default: return 0xFF;
    }
}

// The machine key code of k, 0xFF for a key the PC-9801 does not have.
uint8_t code_of(const host_key &k, bool *layout_shift) {
    *layout_shift = false;
    switch (k.kind) {
    case HK_CHAR: {
        const key_place &p = place_of(k.value);
        *layout_shift = p.shift;
        return p.code;
    }
    case HK_FUNCTION:
        if (k.value < 1 || k.value > 10) return 0xFF;
        return uint8_t((k.ctrl ? 0x92 : k.shift ? 0x82 : 0x62) + (k.value - 1));
    case HK_UP: return 0x3A;
    case HK_DOWN: return 0x3D;
    case HK_LEFT: return 0x3B;
    case HK_RIGHT: return 0x3C;
    case HK_HOME: return 0x3E;   // HOME/CLR
    case HK_END: return 0xFF;    // no such key
    case HK_INSERT: return 0x38; // INS
    case HK_DELETE: return 0x39; // DEL
    case HK_PAGE_UP: return 0x36;   // ROLL UP
    case HK_PAGE_DOWN: return 0x37; // ROLL DOWN
    case HK_BACKSPACE: return 0x0E;
    case HK_ENTER: return 0x1C;
    case HK_TAB: return 0x0F;
    case HK_ESCAPE: return 0x00;
    case HK_KEYPAD: return keypad_code(k.value);
    }
    return 0xFF;
}

// Text: ESC first for ALT, then one key a UTF-8 byte.
bool push_text(const host_key &k) {
    uint8_t b[4];
    int n = utf8_encode(k.value, b);
    if (n == 0) return true; // no character: the key is used up
    if (pc98_key_room() < n + k.alt) return false;
    if (k.alt) pc98_key_push(0x00, 0x1B, 0);
    for (int i = 0; i < n; ++i)
        pc98_key_push(PC98_KEY_TEXT, b[i], 0);
    return true;
}

} // namespace

bool machine_key(const host_key &k) {
    if (k.kind == HK_CHAR && k.value >= 0x80) return push_text(k);
    bool layout_shift;
    uint8_t code = code_of(k, &layout_shift);
    if (code == 0xFF) return true; // nothing to type: the key is used up
    uint8_t state = 0;
    if (layout_shift || (k.shift && k.kind != HK_CHAR)) state |= PC98_SHIFT;
    if (k.ctrl) state |= PC98_CTRL;
    uint8_t character = k.kind == HK_CHAR && k.value < 0x80 ? uint8_t(k.value) : 0;
    if (!k.alt) return pc98_key_push(code, character, state);
    // ALT: ESC before the key, as the user's terminal sent it; both or neither, so that a
    // nearly full buffer does not keep the ESC and lose the key.
    if (pc98_key_room() < 2) return false;
    pc98_key_push(0x00, 0x1B, 0);
    return pc98_key_push(code, character, state);
}
