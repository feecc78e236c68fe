// The FM-R key translation tables: a US layout in key-code order, one place below the
// PC-9801's (key code 0x01 is ESC), the keypad and cursor block, and F1 to F10 at 0x5D.
#include "console/fmr/keytables.h"

namespace {

struct key_tables {
    uint8_t t[4][128];
};

constexpr void put_all(key_tables &k, uint8_t code, uint8_t v) {
    for (auto &t : k.t) t[code] = v;
}

// Characters of one run of keys: normal and SHIFT; CAPS turns letters to upper case in the
// normal table and to lower case in the SHIFT table.
constexpr void put_run(key_tables &k, uint8_t first, const char *normal, const char *shifted) {
    for (int i = 0; normal[i]; ++i) {
        uint8_t n = uint8_t(normal[i]), s = uint8_t(shifted[i]);
        uint8_t code = uint8_t(first + i);
        k.t[KEYS_NORMAL][code] = n;
        k.t[KEYS_SHIFT][code] = s;
        k.t[KEYS_CAPS][code] = n >= 'a' && n <= 'z' ? uint8_t(n - 0x20) : n;
        k.t[KEYS_CAPS_SHIFT][code] = s >= 'A' && s <= 'Z' ? uint8_t(s + 0x20) : s;
    }
}

constexpr key_tables build() {
    key_tables k{};
    for (auto &t : k.t)
        for (auto &v : t) v = 0xFF;
    put_all(k, 0x01, 0x1B); // ESC
    put_run(k, 0x02, "1234567890-=\\", "!@#$%^&*()_+|");
    k.t[KEYS_NORMAL][0x0F] = 0x08; // BS
    k.t[KEYS_CAPS][0x0F] = 0x08;
    k.t[KEYS_SHIFT][0x0F] = 0x7F;
    k.t[KEYS_CAPS_SHIFT][0x0F] = 0x7F;
    put_all(k, 0x10, 0x09); // TAB
    put_run(k, 0x11, "qwertyuiop[]", "QWERTYUIOP{}");
    put_all(k, 0x1D, 0x0D); // RETURN
    put_run(k, 0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~");
    put_run(k, 0x2A, "zxcvbnm,./", "ZXCVBNM<>?");
    put_all(k, 0x35, 0x20); // SPACE

    // Keypad, cursor and editing keys: the same value in all four tables.
    const char pad[] = "*/+-789=456";
    for (int i = 0; pad[i]; ++i) put_all(k, uint8_t(0x36 + i), uint8_t(pad[i]));
    put_all(k, 0x42, '1');
    put_all(k, 0x43, '2');
    put_all(k, 0x44, '3');
    put_all(k, 0x45, 0x0D);
    put_all(k, 0x46, '0');
    put_all(k, 0x47, '.');
    put_all(k, 0x4A, '0');
    put_all(k, 0x4B, 0x7F);
    put_all(k, 0x4D, 0x10); // CTRL+P
    put_all(k, 0x4E, 0x0C); // CTRL+L
    put_all(k, 0x4F, 0x02); // CTRL+B
    put_all(k, 0x50, 0x0E); // CTRL+N
    put_all(k, 0x51, 0x06); // CTRL+F
    put_all(k, 0x56, 0x0F); // CTRL+O
    put_all(k, 0x6E, 0x10);
    put_all(k, 0x70, 0x0E);
    put_all(k, 0x73, 0x0D);
    put_all(k, 0x7C, 0x03); // CTRL+C

    // F1 to F10: 0x81 to 0x8A, or 0x8B to 0x94 with SHIFT; CAPS lock inverts SHIFT.
    for (int n = 0; n < 10; ++n) {
        uint8_t code = uint8_t(0x5D + n);
        k.t[KEYS_NORMAL][code] = k.t[KEYS_CAPS_SHIFT][code] = uint8_t(0x81 + n);
        k.t[KEYS_SHIFT][code] = k.t[KEYS_CAPS][code] = uint8_t(0x8B + n);
    }
    return k;
}

constexpr key_tables TABLES = build();

struct keypad_entry {
    uint8_t code;
    const char *sequence;
};
constexpr keypad_entry KEYPAD[] = {
    {0x36, "\033OP"}, {0x37, "\033OQ"}, {0x38, "\033OR"}, {0x39, "\033OS"},
    {0x3A, "\033Ow"}, {0x3B, "\033Ox"}, {0x3C, "\033Oy"}, {0x3D, "\033Om"},
    {0x3E, "\033Ot"}, {0x3F, "\033Ou"}, {0x40, "\033Ov"}, {0x42, "\033Oq"},
    {0x43, "\033Or"}, {0x44, "\033Os"}, {0x46, "\033Op"}, {0x47, "\033Ol"},
    {0x4A, "\033On"}, {0x4D, "\033OA"}, {0x4F, "\033OD"}, {0x50, "\033OB"},
    {0x51, "\033OC"},
};

} // namespace

uint8_t fmr_key_table(fmr_key_set set, uint8_t k) { return k < 128 ? TABLES.t[set][k] : 0xFF; }

const char *fmr_keypad_sequence(uint8_t k) {
    for (const keypad_entry &e : KEYPAD)
        if (e.code == k) return e.sequence;
    return nullptr;
}
