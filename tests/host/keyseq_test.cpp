// The decoding of the bytes that the user's terminal sends for keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/host/keyseq.h"

namespace {

struct key {
    host_key_kind kind;
    uint32_t value;
    uint8_t mods; // 1 SHIFT, 2 CTRL, 4 ALT
    bool operator==(const key &) const = default;
};
constexpr uint8_t SH = 1, CT = 2, AL = 4;

std::ostream &operator<<(std::ostream &os, const key &k) {
    return os << "{kind " << int(k.kind) << ", value " << k.value << ", mods " << int(k.mods) << "}";
}

// All keys in bytes, the input treated as complete (no more bytes are coming).
std::vector<key> decode_all(const std::string &bytes, bool settled = true) {
    std::vector<key> out;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(bytes.data());
    int len = int(bytes.size());
    while (len > 0) {
        host_key k;
        int used = 0;
        keyseq_result r = keyseq_decode(p, len, settled, &k, &used);
        if (r == KEYSEQ_MORE) break;
        EXPECT_GT(used, 0);
        if (used <= 0) break;
        if (r == KEYSEQ_KEY)
            out.push_back({k.kind, k.value, uint8_t((k.shift ? SH : 0) | (k.ctrl ? CT : 0) | (k.alt ? AL : 0))});
        p += used;
        len -= used;
    }
    return out;
}

struct seq_case {
    const char *bytes;
    std::vector<key> expect;
};

const seq_case SEQ_CASES[] = {
    // Characters and control bytes.
    {"aZ~", {{HK_CHAR, 'a', 0}, {HK_CHAR, 'Z', 0}, {HK_CHAR, '~', 0}}},
    {"\x01\x1a", {{HK_CHAR, 'a', CT}, {HK_CHAR, 'z', CT}}},
    {"\x1c\x1d\x1e\x1f", {{HK_CHAR, '\\', CT}, {HK_CHAR, ']', CT}, {HK_CHAR, '^', CT}, {HK_CHAR, '_', CT}}},
    {"\x7f\x08", {{HK_BACKSPACE, 0, 0}, {HK_BACKSPACE, 0, 0}}},
    {"\t\r\n", {{HK_TAB, 0, 0}, {HK_ENTER, 0, 0}, {HK_CHAR, 'j', CT}}},
    {"\xc2\xa5\xe6\x97\xa5\xf0\x9f\x98\x80", {{HK_CHAR, 0xA5, 0}, {HK_CHAR, 0x65E5, 0}, {HK_CHAR, 0x1F600, 0}}},
    {"\xff" "a\xc3" "b", {{HK_CHAR, 'a', 0}, {HK_CHAR, 'b', 0}}},
    {"\xe0\x80\xaf", {}}, // overlong
    // Escape and ALT.
    {"\x1b", {{HK_ESCAPE, 0, 0}}},
    {"\x1b" "a", {{HK_CHAR, 'a', AL}}},
    {"\x1b\x01", {{HK_CHAR, 'a', CT | AL}}},
    {"\x1b\x1b[A", {{HK_ESCAPE, 0, 0}, {HK_UP, 0, 0}}},
    // Function keys as xterm and tmux send them, and the older forms.
    {"\x1bOP\x1bOQ\x1bOR\x1bOS", {{HK_FUNCTION, 1, 0}, {HK_FUNCTION, 2, 0}, {HK_FUNCTION, 3, 0}, {HK_FUNCTION, 4, 0}}},
    {"\x1b[1;2P\x1b[1;2S", {{HK_FUNCTION, 1, SH}, {HK_FUNCTION, 4, SH}}},
    {"\x1bO2P", {{HK_FUNCTION, 1, SH}}},
    {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
     {{HK_FUNCTION, 5, 0}, {HK_FUNCTION, 6, 0}, {HK_FUNCTION, 7, 0}, {HK_FUNCTION, 8, 0}, {HK_FUNCTION, 9, 0}, {HK_FUNCTION, 10, 0}}},
    {"\x1b[15;2~\x1b[21;2~\x1b[17;5~\x1b[23;3~", {{HK_FUNCTION, 5, SH}, {HK_FUNCTION, 10, SH}, {HK_FUNCTION, 6, CT}, {HK_FUNCTION, 11, AL}}},
    {"\x1b[11~\x1b[14~", {{HK_FUNCTION, 1, 0}, {HK_FUNCTION, 4, 0}}},
    {"\x1b[[A\x1b[[E", {{HK_FUNCTION, 1, 0}, {HK_FUNCTION, 5, 0}}},
    // Cursor and editing keys, in both cursor modes, with modifiers.
    {"\x1b[A\x1b[B\x1b[C\x1b[D", {{HK_UP, 0, 0}, {HK_DOWN, 0, 0}, {HK_RIGHT, 0, 0}, {HK_LEFT, 0, 0}}},
    {"\x1bOA\x1bOD", {{HK_UP, 0, 0}, {HK_LEFT, 0, 0}}},
    {"\x1b[1;2A\x1b[1;5C\x1b[1;3B", {{HK_UP, 0, SH}, {HK_RIGHT, 0, CT}, {HK_DOWN, 0, AL}}},
    {"\x1b[H\x1bOH\x1b[1~\x1b[7~", {{HK_HOME, 0, 0}, {HK_HOME, 0, 0}, {HK_HOME, 0, 0}, {HK_HOME, 0, 0}}},
    {"\x1b[F\x1b[4~\x1b[8~", {{HK_END, 0, 0}, {HK_END, 0, 0}, {HK_END, 0, 0}}},
    {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[3;2~", {{HK_INSERT, 0, 0}, {HK_DELETE, 0, 0}, {HK_PAGE_UP, 0, 0}, {HK_PAGE_DOWN, 0, 0}, {HK_DELETE, 0, SH}}},
    {"\x1b[Z", {{HK_TAB, 0, SH}}},
    // The keypad in application mode.
    {"\x1bOp\x1bOy\x1bOj\x1bOk\x1bOl\x1bOm\x1bOn\x1bOo\x1bOM\x1bOX",
     {{HK_KEYPAD, '0', 0}, {HK_KEYPAD, '9', 0}, {HK_KEYPAD, '*', 0}, {HK_KEYPAD, '+', 0}, {HK_KEYPAD, ',', 0},
      {HK_KEYPAD, '-', 0}, {HK_KEYPAD, '.', 0}, {HK_KEYPAD, '/', 0}, {HK_KEYPAD, '\r', 0}, {HK_KEYPAD, '=', 0}}},
    {"\x1b[E", {{HK_KEYPAD, '5', 0}}},
    // modifyOtherKeys and CSI u.
    {"\x1b[27;5;105~\x1b[105;5u\x1b[13;2u", {{HK_CHAR, 'i', CT}, {HK_CHAR, 'i', CT}, {HK_ENTER, 0, SH}}},
    // Sequences without a key here are dropped whole; what follows still counts.
    {"\x1b[200~x\x1b[201~", {{HK_CHAR, 'x', 0}}},
    {"\x1b[?1;2cq", {{HK_CHAR, 'q', 0}}},
    {"\x1b[99~\x1b[Iq\x1b[Mabcr", {{HK_CHAR, 'q', 0}, {HK_CHAR, 'r', 0}}},
    // A sequence cut short by a byte that cannot be in it: the ESC stands alone.
    {"\x1b[1\x01", {{HK_ESCAPE, 0, 0}, {HK_CHAR, '[', 0}, {HK_CHAR, '1', 0}, {HK_CHAR, 'a', CT}}},
};

TEST(KeySequences, DecodeAsTheTerminalMeantThem) {
    for (const seq_case &c : SEQ_CASES) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        EXPECT_EQ(decode_all(c.bytes), c.expect);
    }
    EXPECT_EQ(decode_all(std::string("\0", 1)), (std::vector<key>{{HK_CHAR, ' ', CT}}));
}

TEST(KeySequences, IncompleteSequencesWaitUntilSettled) {
    for (const char *prefix : {"\x1b", "\x1b[", "\x1bO", "\x1b[1;", "\x1b[15", "\x1b[[", "\x1b[Ma", "\xe6\x97"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(prefix)));
        host_key k;
        int used = -1;
        EXPECT_EQ(keyseq_decode(reinterpret_cast<const uint8_t *>(prefix), int(strlen(prefix)), false, &k, &used),
                  KEYSEQ_MORE);
        EXPECT_EQ(used, 0);
    }
    // Settled, a lone ESC is the Escape key and what came after it is typed as it stands.
    EXPECT_EQ(decode_all("\x1b[", true), (std::vector<key>{{HK_ESCAPE, 0, 0}, {HK_CHAR, '[', 0}}));
    EXPECT_EQ(decode_all("\x1bO", true), (std::vector<key>{{HK_ESCAPE, 0, 0}, {HK_CHAR, 'O', 0}}));
    EXPECT_EQ(decode_all("\xe6\x97", true), std::vector<key>{});
}

TEST(KeySequences, OverlongSequenceIsDroppedNotHeld) {
    std::string s = "\x1b[";
    s += std::string(60, '1');
    s += "~z";
    std::vector<key> keys = decode_all(s, false);
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.back(), (key{HK_CHAR, 'z', 0}));
}

} // namespace
