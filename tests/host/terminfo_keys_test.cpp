// The keys of real terminal entries: every key string that an entry of the system's terminfo
// database gives goes through the decoding, with the entry's strings read as kob reads
// them, into the PC-9801 keyboard, and the key codes that come out are those of the key the
// entry names.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/host/keyseq.h"
#include "platform/machine/machine.h"
#include "platform/pc98/pc98.h"
#include "term/keyboard.h"
#include "term/term.h"

// Last: its names are macros.
#include <curses.h>
#include <term.h>

namespace {

using codes = std::vector<uint16_t>;
constexpr uint16_t NONE = KEY_NONE, ESC = 0x1B;
constexpr uint8_t SH = 1, AL = 2, CT = 4;

// How an entry numbers its function keys beyond F10.
enum numbering { TWELVE_A_MODIFIER, VT220 };

struct entry {
    const char *name;
    numbering fkeys;
};
const entry ENTRIES[] = {
    {"xterm", TWELVE_A_MODIFIER},
    {"xterm-256color", TWELVE_A_MODIFIER},
    {"rxvt-unicode", VT220},
    {"rxvt-unicode-256color", VT220},
    {"rxvt", VT220},
    {"Eterm", VT220},
    {"linux", VT220},
    {"vt220", VT220},
    {"screen", TWELVE_A_MODIFIER},
    {"screen-256color", TWELVE_A_MODIFIER},
    {"tmux", TWELVE_A_MODIFIER},
    {"tmux-256color", TWELVE_A_MODIFIER},
    {"st", TWELVE_A_MODIFIER},
    {"st-256color", TWELVE_A_MODIFIER},
    {"putty", VT220},
    {"putty-256color", VT220},
    {"putty-sco", TWELVE_A_MODIFIER},
    {"cons25", TWELVE_A_MODIFIER},
    {"vte", TWELVE_A_MODIFIER},
    {"vte-256color", TWELVE_A_MODIFIER},
    {"gnome-256color", TWELVE_A_MODIFIER},
    {"konsole", TWELVE_A_MODIFIER},
    {"konsole-256color", TWELVE_A_MODIFIER},
    {"kitty", TWELVE_A_MODIFIER},
    {"xterm-kitty", TWELVE_A_MODIFIER},
    {"ms-terminal", TWELVE_A_MODIFIER},
    {"alacritty", TWELVE_A_MODIFIER},
    {"mlterm", TWELVE_A_MODIFIER},
};

// The PC-9801 keys: what read_key gives with key-pad mode off and on.
enum pc98_key : uint8_t {
    UP,
    DOWN,
    LEFT,
    RIGHT,
    HOME_CLR,
    INS,
    DEL,
    ROLL_UP,
    ROLL_DOWN,
    TAB,
    BS,
    RETURN,
    KEYPAD, // with the keypad character
    FKEY,   // f·1 to f·10, with the number
    NO_KEY, // the PC-9801 has none: nothing is typed
};

struct meaning {
    pc98_key key;
    int value = 0;
    uint8_t mods = 0;
};

// The key codes of a key, as the PC-9801 tables give them (mods: SH AL CT).
codes expected(const meaning &m, bool keypad_mode) {
    bool ctrl = m.mods & CT, shift = m.mods & SH;
    codes out;
    auto seq = [&](const char *s) {
        for (; *s; ++s)
            out.push_back(uint8_t(*s));
        out.push_back(NONE);
    };
    // Off: the table value, CTRL making all of these no key.
    auto plain = [&](uint16_t v) { out.push_back(ctrl ? NONE : v); };
    switch (m.key) {
    case UP: keypad_mode ? seq("\033OA") : plain(0x10); break;
    case DOWN: keypad_mode ? seq("\033OB") : plain(0x0E); break;
    case LEFT: keypad_mode ? seq("\033OD") : plain(0x02); break;
    case RIGHT: keypad_mode ? seq("\033OC") : plain(0x06); break;
    case HOME_CLR: keypad_mode ? seq("\033OP") : plain(0x0C); break;
    case INS: keypad_mode ? seq("\033[2~") : plain(NONE); break;
    case DEL: keypad_mode ? seq("\x7f") : plain(0x7F); break;
    case ROLL_UP: keypad_mode ? seq("\033[5~") : plain(0x0E); break;
    case ROLL_DOWN: keypad_mode ? seq("\033[6~") : plain(0x10); break;
    case TAB: plain(0x09); break;
    case BS: plain(0x08); break;
    case RETURN: plain(0x0D); break;
    case KEYPAD: {
        if (m.value == '\r') {
            plain(0x0D); // the PC-9801 has RETURN only
            break;
        }
        static const std::map<int, const char *> on = {
            {'-', "\033OR"}, {'/', "\033OS"}, {'*', "\033Om"}, {'+', "\033Ol"}, {'=', "\033OM"},
            {'.', "\033On"}, {',', ""},       {'0', "\033Op"}, {'1', "\033Oq"}, {'2', "\033Or"},
            {'3', "\033Os"}, {'4', "\033Ot"}, {'5', "\033Ou"}, {'6', "\033Ov"}, {'7', "\033Ow"},
            {'8', "\033Ox"}, {'9', "\033Oy"}};
        keypad_mode ? seq(on.at(m.value)) : plain(uint16_t(m.value));
        break;
    }
    case FKEY:
        if (m.value > 10) return {}; // F11, F12
        if (ctrl && !shift && m.value >= 9) { // CTRL+F9, CTRL+F10: line control
            out.push_back(m.value == 9 ? KEY_SEND_BREAK : KEY_DROP_DTR);
            break;
        }
        out.push_back(ctrl ? NONE : uint16_t((shift ? KEY_SHIFT_F1 : KEY_F1) - (m.value - 1)));
        break;
    case NO_KEY: return {};
    }
    if (m.mods & AL) out.insert(out.begin(), ESC);
    return out;
}

// The function key an entry's kfN names.
meaning function_key(int n, numbering how) {
    if (how == TWELVE_A_MODIFIER) {
        static const uint8_t level[] = {0, SH, CT, CT | SH, AL, AL | SH};
        return {FKEY, (n - 1) % 12 + 1, level[(n - 1) / 12]};
    }
    // VT220: F11 to F20, which are SHIFT+F1 to SHIFT+F10 but for F11 and F12, which come as
    // themselves; then rxvt's SHIFT+F11, SHIFT+F12 and CTRL with F1 to F22.
    if (n <= 12) return {FKEY, n, 0};
    if (n <= 22) return {FKEY, n - 10, SH};
    meaning m = function_key(n - 22, how);
    m.mods |= CT;
    return m;
}

struct named {
    const char *cap;
    meaning m;
};
const named NAMED[] = {
    {"kcuu1", {UP}},          {"kcud1", {DOWN}},
    {"kcub1", {LEFT}},        {"kcuf1", {RIGHT}},
    {"kri", {UP, 0, SH}},     {"kind", {DOWN, 0, SH}},
    {"kUP", {UP, 0, SH}},     {"kDN", {DOWN, 0, SH}},
    {"kLFT", {LEFT, 0, SH}},  {"kRIT", {RIGHT, 0, SH}},
    {"khome", {HOME_CLR}},    {"kHOM", {HOME_CLR, 0, SH}},
    {"kfnd", {HOME_CLR}},     {"kend", {NO_KEY}},
    {"kEND", {NO_KEY}},       {"kslt", {NO_KEY}},
    {"kich1", {INS}},         {"kIC", {INS, 0, SH}},
    {"kdch1", {DEL}},         {"kDC", {DEL, 0, SH}},
    {"kpp", {ROLL_UP}},       {"kPRV", {ROLL_UP, 0, SH}},
    {"knp", {ROLL_DOWN}},     {"kNXT", {ROLL_DOWN, 0, SH}},
    {"kcbt", {TAB, 0, SH}},   {"kbs", {BS}},
    {"kent", {KEYPAD, '\r'}}, {"ka1", {KEYPAD, '7'}},
    {"ka2", {KEYPAD, '8'}},   {"ka3", {KEYPAD, '9'}},
    {"kb1", {KEYPAD, '4'}},   {"kb2", {KEYPAD, '5'}},
    {"kb3", {KEYPAD, '6'}},   {"kc1", {KEYPAD, '1'}},
    {"kc2", {KEYPAD, '2'}},   {"kc3", {KEYPAD, '3'}},
    {"kbeg", {KEYPAD, '5'}},  {"kBEG", {KEYPAD, '5', SH}},
    {"kp5", {KEYPAD, '5'}},   {"kp1", {KEYPAD, '1'}},
    {"kp2", {KEYPAD, '2'}},   {"kp3", {KEYPAD, '3'}},
    {"kp4", {KEYPAD, '4'}},   {"kp6", {KEYPAD, '6'}},
    {"kp7", {KEYPAD, '7'}},   {"kp8", {KEYPAD, '8'}},
    {"kp9", {KEYPAD, '9'}},   {"kpZRO", {KEYPAD, '0'}},
    {"kpDOT", {KEYPAD, '.'}}, {"kpCMA", {KEYPAD, ','}},
    {"kpADD", {KEYPAD, '+'}}, {"kpSUB", {KEYPAD, '-'}},
    {"kpMUL", {KEYPAD, '*'}}, {"kpDIV", {KEYPAD, '/'}},
    {"kpNUM", {NO_KEY}},
};

// The keys with xterm's modifier number as the name's suffix: kUP5 is CTRL+Up.
const std::pair<const char *, pc98_key> MODIFIED[] = {
    {"UP", UP},      {"DN", DOWN}, {"LFT", LEFT}, {"RIT", RIGHT},   {"HOM", HOME_CLR},
    {"END", NO_KEY}, {"IC", INS},  {"DC", DEL},   {"PRV", ROLL_UP}, {"NXT", ROLL_DOWN},
};

// Every key capability of the entry curses has set up now, with the key it names.
std::vector<std::pair<std::string, meaning>> key_strings(numbering how) {
    std::vector<std::pair<std::string, meaning>> out;
    auto take = [&](const char *cap, meaning m) {
        const char *s = tigetstr(cap);
        if (s && s != reinterpret_cast<char *>(-1) && *s) out.push_back({s, m});
    };
    for (const named &n : NAMED)
        take(n.cap, n.m);
    static const uint8_t suffix_mods[] = {AL, AL | SH, CT, CT | SH, CT | AL};
    for (const auto &[base, key] : MODIFIED) {
        for (int i = 0; i < 5; ++i) {
            std::string cap = std::string("k") + base + std::to_string(i + 3);
            take(cap.c_str(), {key, 0, suffix_mods[i]});
        }
    }
    for (int n = 1; n <= 63; ++n)
        take(("kf" + std::to_string(n)).c_str(), function_key(n, how));
    return out;
}

class TerminalEntries : public ::testing::Test {
  protected:
    void SetUp() override {
        static const bool ready = term_init();
        ASSERT_TRUE(ready);
    }
    // The key codes that typing bytes gives, with the entry's strings known.
    codes typed(const std::string &bytes, const keyseq_terminal &t, bool keypad) {
        pc98_key_flush();
        keypad_mode = keypad;
        keyseq_state st;
        st.terminal = &t;
        const uint8_t *p = reinterpret_cast<const uint8_t *>(bytes.data());
        int at = 0, len = int(bytes.size());
        while (at < len) {
            host_key k;
            int used = 0;
            keyseq_result r = keyseq_decode(&st, p + at, len - at, true, &k, &used);
            if (used <= 0) break;
            if (r == KEYSEQ_KEY) {
                EXPECT_TRUE(machine_key(k));
            }
            at += used;
        }
        codes out;
        while (key_available())
            out.push_back(read_key());
        return out;
    }
};

TEST_F(TerminalEntries, EveryKeyStringTypesTheKeyItNames) {
    int present = 0;
    for (const entry &e : ENTRIES) {
        TERMINAL *before = cur_term;
        int err = 0;
        if (setupterm(e.name, STDERR_FILENO, &err) != OK) continue; // not installed here
        ++present;
        keyseq_terminal t;
        EXPECT_TRUE(terminfo_keys_load(nullptr, &t));
        std::vector<std::pair<std::string, meaning>> keys = key_strings(e.fkeys);
        // A string that an entry gives two keys (putty-sco's SHIFT+F2 and back-tab) may
        // type either.
        std::map<std::string, std::set<std::pair<codes, codes>>> allowed;
        for (const auto &[s, m] : keys)
            allowed[s].insert({expected(m, false), expected(m, true)});
        // The keypad's corners and middle (ka1 to kc3) are places that entries fill in two
        // ways; ESC O p to ESC O y are the keys 0 to 9 whichever place an entry calls them.
        static const char vt100_pad[] = "*+,-./0123456789"; // ESC O j to ESC O y
        for (const char *place : {"ka1", "ka2", "ka3", "kb1", "kb2", "kb3", "kc1", "kc2", "kc3"}) {
            const char *p = tigetstr(place);
            if (!p || p == reinterpret_cast<char *>(-1)) continue;
            std::string s = p;
            if (s.size() == 3 && s[0] == '\033' && s[1] == 'O' && s[2] >= 'j' && s[2] <= 'y') {
                meaning key{KEYPAD, vt100_pad[s[2] - 'j']};
                allowed[s].insert({expected(key, false), expected(key, true)});
            }
        }
        for (const auto &[s, m] : keys) {
            SCOPED_TRACE(std::string(e.name) + " " + testing::PrintToString(s));
            std::pair<codes, codes> got{typed(s, t, false), typed(s, t, true)};
            EXPECT_TRUE(allowed[s].count(got))
                << "off " << testing::PrintToString(got.first) << " on "
                << testing::PrintToString(got.second) << ", want off "
                << testing::PrintToString(expected(m, false)) << " on "
                << testing::PrintToString(expected(m, true));
        }
        TERMINAL *mine = cur_term;
        set_curterm(before);
        del_curterm(mine);
    }
    EXPECT_GE(present, 12) << "the terminfo entries of ncurses-term are missing";
}

TEST_F(TerminalEntries, AnUnknownTypeGivesNoStrings) {
    keyseq_terminal t;
    t.count = 5;
    EXPECT_FALSE(terminfo_keys_load("no-such-terminal-type", &t));
    EXPECT_EQ(t.count, 0);
}

} // namespace
