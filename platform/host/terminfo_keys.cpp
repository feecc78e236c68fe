// The key strings of the user's terminal type, read from its terminfo entry, so that a
// terminal whose entry is right has its keys read right, whatever forms it sends.
//
// An entry's cursor, editing and keypad strings stand as the entry gives them. Its
// function keys are numbered in two ways: xterm's kin count twelve keys for each modifier
// (kf13 is SHIFT+F1), VT220's kin number F11 to F20 (rxvt, the Linux console, PuTTY: kf13
// is F13, SHIFT+F3 of the PC keyboard). A function-key string that the built-in forms read
// as a function key keeps that reading, which holds for both; any other is taken by the
// twelve-a-modifier count. The strings of the keypad's corners and middle (ka1 to kc3)
// name places that entries fill differently, so they count only where nothing else reads
// the string.
#include <cstdio>
#include <cstring>

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include "platform/host/keyseq.h"

namespace {

enum strength : uint8_t { SURE, GAP_ONLY, NOTHING };

struct capability {
    const char *name;
    host_key_kind kind;
    uint32_t value;
    uint8_t mods; // 1 SHIFT, 2 ALT, 4 CTRL
    strength how;
};

constexpr uint8_t S = 1, A = 2, C = 4;

constexpr capability NAMED[] = {
    {"kcuu1", HK_UP, 0, 0, SURE},         {"kcud1", HK_DOWN, 0, 0, SURE},
    {"kcub1", HK_LEFT, 0, 0, SURE},       {"kcuf1", HK_RIGHT, 0, 0, SURE},
    {"khome", HK_HOME, 0, 0, SURE},       {"kend", HK_END, 0, 0, SURE},
    {"kich1", HK_INSERT, 0, 0, SURE},     {"kdch1", HK_DELETE, 0, 0, SURE},
    {"kpp", HK_PAGE_UP, 0, 0, SURE},      {"knp", HK_PAGE_DOWN, 0, 0, SURE},
    {"kcbt", HK_TAB, 0, S, SURE},         {"kent", HK_KEYPAD, '\r', 0, SURE},
    {"kri", HK_UP, 0, S, SURE},           {"kind", HK_DOWN, 0, S, SURE},
    {"kLFT", HK_LEFT, 0, S, SURE},        {"kRIT", HK_RIGHT, 0, S, SURE},
    {"kHOM", HK_HOME, 0, S, SURE},        {"kEND", HK_END, 0, S, SURE},
    {"kIC", HK_INSERT, 0, S, SURE},       {"kDC", HK_DELETE, 0, S, SURE},
    {"kPRV", HK_PAGE_UP, 0, S, SURE},     {"kNXT", HK_PAGE_DOWN, 0, S, SURE},
    {"kUP", HK_UP, 0, S, SURE},           {"kDN", HK_DOWN, 0, S, SURE},
    {"kfnd", HK_HOME, 0, 0, SURE},        {"kslt", HK_END, 0, 0, SURE},
    {"kbeg", HK_KEYPAD, '5', 0, SURE},    {"kBEG", HK_KEYPAD, '5', S, SURE},
    {"kpZRO", HK_KEYPAD, '0', 0, SURE},   {"kpDOT", HK_KEYPAD, '.', 0, SURE},
    {"kpCMA", HK_KEYPAD, ',', 0, SURE},   {"kpADD", HK_KEYPAD, '+', 0, SURE},
    {"kpSUB", HK_KEYPAD, '-', 0, SURE},   {"kpMUL", HK_KEYPAD, '*', 0, SURE},
    {"kpDIV", HK_KEYPAD, '/', 0, SURE},   {"kpEQL", HK_KEYPAD, '=', 0, SURE},
    {"kpNUM", HK_KEYPAD, 0, 0, NOTHING}, // Num Lock
    {"ka1", HK_KEYPAD, '7', 0, GAP_ONLY}, {"ka2", HK_KEYPAD, '8', 0, GAP_ONLY},
    {"ka3", HK_KEYPAD, '9', 0, GAP_ONLY}, {"kb1", HK_KEYPAD, '4', 0, GAP_ONLY},
    {"kb2", HK_KEYPAD, '5', 0, GAP_ONLY}, {"kb3", HK_KEYPAD, '6', 0, GAP_ONLY},
    {"kc1", HK_KEYPAD, '1', 0, GAP_ONLY}, {"kc2", HK_KEYPAD, '2', 0, GAP_ONLY},
    {"kc3", HK_KEYPAD, '3', 0, GAP_ONLY},
};

// The keys that entries give with xterm's modifier number as a suffix (kUP5: CTRL+Up).
struct modified_base {
    const char *name;
    host_key_kind kind;
    uint32_t value;
};
constexpr modified_base MODIFIED[] = {
    {"UP", HK_UP, 0},       {"DN", HK_DOWN, 0},       {"LFT", HK_LEFT, 0},     {"RIT", HK_RIGHT, 0},
    {"HOM", HK_HOME, 0},    {"END", HK_END, 0},       {"IC", HK_INSERT, 0},    {"DC", HK_DELETE, 0},
    {"PRV", HK_PAGE_UP, 0}, {"NXT", HK_PAGE_DOWN, 0}, {"BEG", HK_KEYPAD, '5'},
};

host_key key_of(host_key_kind kind, uint32_t value, uint8_t mods) {
    host_key k;
    k.kind = kind;
    k.value = value;
    k.shift = mods & S;
    k.alt = mods & A;
    k.ctrl = mods & C;
    return k;
}

// Whether the built-in forms read the whole of bytes as a key; *k is that key.
bool built_in(const char *bytes, int len, host_key *k) {
    int used = 0;
    return keyseq_decode(reinterpret_cast<const uint8_t *>(bytes), len, true, k, &used) ==
               KEYSEQ_KEY &&
           used == len;
}

void add(keyseq_terminal *t, const char *s, host_key k, strength how) {
    if (s == nullptr || s == reinterpret_cast<char *>(-1)) return;
    int len = int(strlen(s));
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(s);
    if (!keyseq_is_key_string(bytes, len) || t->count >= KEYSEQ_TERMINAL_KEYS) return;
    host_key seen;
    if (how == GAP_ONLY && built_in(s, len, &seen)) return;
    for (int i = 0; i < t->count; ++i) // the first meaning of a string stands
        if (t->keys[i].len == len && memcmp(t->keys[i].bytes, bytes, size_t(len)) == 0) return;
    keyseq_string &e = t->keys[t->count++];
    memcpy(e.bytes, bytes, size_t(len));
    e.len = uint8_t(len);
    e.key = k;
    e.nothing = how == NOTHING;
}

// Reads the strings of the terminal curses has set up now.
void read_current(keyseq_terminal *t) {
    // Delete as one control byte counts only where Backspace sends another: for the rest,
    // DEL and BS are Backspace.
    const char *del = tigetstr("kdch1"), *bs = tigetstr("kbs");
    bool one_byte =
        del && del != reinterpret_cast<char *>(-1) && strlen(del) == 1 && del[0] != 0x1B;
    if (one_byte && bs && bs != reinterpret_cast<char *>(-1) && strcmp(bs, del) != 0 &&
        t->count < KEYSEQ_TERMINAL_KEYS) {
        keyseq_string &e = t->keys[t->count++];
        e.bytes[0] = uint8_t(del[0]);
        e.len = 1;
        e.key = key_of(HK_DELETE, 0, 0);
    }
    for (const capability &c : NAMED)
        add(t, tigetstr(c.name), key_of(c.kind, c.value, c.mods), c.how);
    // Suffixes 3 to 7: ALT, ALT+SHIFT, CTRL, CTRL+SHIFT, CTRL+ALT.
    static const uint8_t mods[] = {A, A | S, C, C | S, C | A};
    for (const modified_base &m : MODIFIED) {
        for (int i = 0; i < 5; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "k%s%d", m.name, i + 3);
            add(t, tigetstr(name), key_of(m.kind, m.value, mods[i]), SURE);
        }
    }
    // Function keys: twelve to a modifier, unless the built-in forms read them.
    static const uint8_t levels[] = {0, S, C, C | S, A, A | S};
    for (int n = 1; n <= 63; ++n) {
        char name[8];
        std::snprintf(name, sizeof name, "kf%d", n);
        const char *s = tigetstr(name);
        if (s == nullptr || s == reinterpret_cast<char *>(-1)) continue;
        host_key seen;
        if (built_in(s, int(strlen(s)), &seen) && seen.kind == HK_FUNCTION) continue;
        add(t, s, key_of(HK_FUNCTION, uint32_t((n - 1) % 12 + 1), levels[(n - 1) / 12]), SURE);
    }
}

} // namespace

bool terminfo_keys_load(const char *term, keyseq_terminal *t) {
    t->count = 0;
    if (term == nullptr) {
        if (cur_term == nullptr) return false;
        read_current(t);
        return true;
    }
    TERMINAL *before = cur_term;
    int err = 0;
    bool ok = setupterm(term, STDERR_FILENO, &err) == OK;
    TERMINAL *mine = cur_term;
    if (ok) read_current(t);
    if (mine != before) {
        set_curterm(before);
        if (mine) del_curterm(mine);
    }
    return ok;
}
