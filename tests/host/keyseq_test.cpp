// The decoding of the bytes that the user's terminal sends for keys.
#include <gtest/gtest.h>

#include <algorithm>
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

// All keys in bytes fed in pieces of `piece` bytes, as the host reads them: the state goes
// from one call to the next and bytes that wait for more stay until more come; at the end
// nothing more comes.
std::vector<key> decode_stream(const std::string &bytes, int piece,
                               const keyseq_terminal *t = nullptr) {
    std::vector<key> out;
    keyseq_state st;
    st.terminal = t;
    std::string pending;
    size_t fed = 0;
    for (int guard = 0; guard < 100000; ++guard) {
        bool settled = fed == bytes.size();
        const uint8_t *p = reinterpret_cast<const uint8_t *>(pending.data());
        host_key k;
        int used = 0;
        keyseq_result r = pending.empty()
                              ? KEYSEQ_MORE
                              : keyseq_decode(&st, p, int(pending.size()), settled, &k, &used);
        if (r == KEYSEQ_MORE) {
            EXPECT_LT(pending.size(), 64u) << "bytes held back";
            if (settled) break;
            pending += bytes.substr(fed, size_t(piece));
            fed = std::min(bytes.size(), fed + size_t(piece));
            continue;
        }
        EXPECT_GT(used, 0);
        if (used <= 0) break;
        if (r == KEYSEQ_KEY)
            out.push_back({k.kind, k.value,
                           uint8_t((k.shift ? SH : 0) | (k.ctrl ? CT : 0) | (k.alt ? AL : 0))});
        pending.erase(0, size_t(used));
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
    {"\x1c\x1d\x1e\x1f",
     {{HK_CHAR, '\\', CT}, {HK_CHAR, ']', CT}, {HK_CHAR, '^', CT}, {HK_CHAR, '_', CT}}},
    {"\x7f\x08", {{HK_BACKSPACE, 0, 0}, {HK_BACKSPACE, 0, 0}}},
    {"\t\r\n", {{HK_TAB, 0, 0}, {HK_ENTER, 0, 0}, {HK_CHAR, 'j', CT}}},
    {"\xc2\xa5\xe6\x97\xa5\xf0\x9f\x98\x80",
     {{HK_CHAR, 0xA5, 0}, {HK_CHAR, 0x65E5, 0}, {HK_CHAR, 0x1F600, 0}}},
    {"\xff"
     "a\xc3"
     "b",
     {{HK_CHAR, 'a', 0}, {HK_CHAR, 'b', 0}}},
    {"\xe0\x80\xaf", {}}, // overlong
    // Escape and ALT.
    {"\x1b", {{HK_ESCAPE, 0, 0}}},
    {"\x1b"
     "a",
     {{HK_CHAR, 'a', AL}}},
    {"\x1b\x01", {{HK_CHAR, 'a', CT | AL}}},
    {"\x1b\x1b[A", {{HK_ESCAPE, 0, 0}, {HK_UP, 0, 0}}},
    // Function keys as xterm and tmux send them, and the older forms.
    {"\x1bOP\x1bOQ\x1bOR\x1bOS",
     {{HK_FUNCTION, 1, 0}, {HK_FUNCTION, 2, 0}, {HK_FUNCTION, 3, 0}, {HK_FUNCTION, 4, 0}}},
    {"\x1b[1;2P\x1b[1;2S", {{HK_FUNCTION, 1, SH}, {HK_FUNCTION, 4, SH}}},
    {"\x1bO2P", {{HK_FUNCTION, 1, SH}}},
    {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
     {{HK_FUNCTION, 5, 0},
      {HK_FUNCTION, 6, 0},
      {HK_FUNCTION, 7, 0},
      {HK_FUNCTION, 8, 0},
      {HK_FUNCTION, 9, 0},
      {HK_FUNCTION, 10, 0}}},
    {"\x1b[15;2~\x1b[21;2~\x1b[17;5~\x1b[23;3~",
     {{HK_FUNCTION, 5, SH}, {HK_FUNCTION, 10, SH}, {HK_FUNCTION, 6, CT}, {HK_FUNCTION, 11, AL}}},
    {"\x1b[11~\x1b[14~", {{HK_FUNCTION, 1, 0}, {HK_FUNCTION, 4, 0}}},
    {"\x1b[[A\x1b[[E", {{HK_FUNCTION, 1, 0}, {HK_FUNCTION, 5, 0}}},
    {"\x1bO5P\x1b[1;6S\x1bO1;2Q",
     {{HK_FUNCTION, 1, CT}, {HK_FUNCTION, 4, SH | CT}, {HK_FUNCTION, 2, SH}}},
    // F13 to F20 (rxvt, the Linux console, PuTTY): SHIFT+F3 to SHIFT+F10; F11 and F12 stand.
    {"\x1b[25~\x1b[26~\x1b[28~\x1b[29~",
     {{HK_FUNCTION, 3, SH}, {HK_FUNCTION, 4, SH}, {HK_FUNCTION, 5, SH}, {HK_FUNCTION, 6, SH}}},
    {"\x1b[31~\x1b[32~\x1b[33~\x1b[34~",
     {{HK_FUNCTION, 7, SH}, {HK_FUNCTION, 8, SH}, {HK_FUNCTION, 9, SH}, {HK_FUNCTION, 10, SH}}},
    {"\x1b[23~\x1b[24~\x1b[25;5~",
     {{HK_FUNCTION, 11, 0}, {HK_FUNCTION, 12, 0}, {HK_FUNCTION, 3, SH | CT}}},
    // rxvt: $ SHIFT, ^ CTRL, @ CTRL+SHIFT; lower-case cursor letters.
    {"\x1b[5$\x1b[3$\x1b[7$\x1b[23$",
     {{HK_PAGE_UP, 0, SH}, {HK_DELETE, 0, SH}, {HK_HOME, 0, SH}, {HK_FUNCTION, 11, SH}}},
    {"\x1b[5$y", {{HK_PAGE_UP, 0, SH}, {HK_CHAR, 'y', 0}}},
    {"\x1b[11^\x1b[8^\x1b[2@\x1b[25@",
     {{HK_FUNCTION, 1, CT}, {HK_END, 0, CT}, {HK_INSERT, 0, SH | CT}, {HK_FUNCTION, 3, SH | CT}}},
    {"\x1b[a\x1b[b\x1b[c\x1b[d",
     {{HK_UP, 0, SH}, {HK_DOWN, 0, SH}, {HK_RIGHT, 0, SH}, {HK_LEFT, 0, SH}}},
    {"\x1bOa\x1bOb\x1bOc\x1bOd",
     {{HK_UP, 0, CT}, {HK_DOWN, 0, CT}, {HK_RIGHT, 0, CT}, {HK_LEFT, 0, CT}}},
    // Bare ESC [ P is st's Delete, never F1; ESC [ L Insert; ESC [ G the Linux keypad 5.
    {"\x1b[P\x1b[L\x1b[G", {{HK_DELETE, 0, 0}, {HK_INSERT, 0, 0}, {HK_KEYPAD, '5', 0}}},
    // Cursor and editing keys, in both cursor modes, with modifiers.
    {"\x1b[A\x1b[B\x1b[C\x1b[D",
     {{HK_UP, 0, 0}, {HK_DOWN, 0, 0}, {HK_RIGHT, 0, 0}, {HK_LEFT, 0, 0}}},
    {"\x1bOA\x1bOD", {{HK_UP, 0, 0}, {HK_LEFT, 0, 0}}},
    {"\x1b[1;2A\x1b[1;5C\x1b[1;3B", {{HK_UP, 0, SH}, {HK_RIGHT, 0, CT}, {HK_DOWN, 0, AL}}},
    {"\x1b[H\x1bOH\x1b[1~\x1b[7~",
     {{HK_HOME, 0, 0}, {HK_HOME, 0, 0}, {HK_HOME, 0, 0}, {HK_HOME, 0, 0}}},
    {"\x1b[F\x1b[4~\x1b[8~", {{HK_END, 0, 0}, {HK_END, 0, 0}, {HK_END, 0, 0}}},
    {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[3;2~",
     {{HK_INSERT, 0, 0},
      {HK_DELETE, 0, 0},
      {HK_PAGE_UP, 0, 0},
      {HK_PAGE_DOWN, 0, 0},
      {HK_DELETE, 0, SH}}},
    {"\x1b[Z", {{HK_TAB, 0, SH}}},
    // The keypad in application mode.
    {"\x1bOp\x1bOy\x1bOj\x1bOk\x1bOl\x1bOm\x1bOn\x1bOo\x1bOM\x1bOX",
     {{HK_KEYPAD, '0', 0},
      {HK_KEYPAD, '9', 0},
      {HK_KEYPAD, '*', 0},
      {HK_KEYPAD, '+', 0},
      {HK_KEYPAD, ',', 0},
      {HK_KEYPAD, '-', 0},
      {HK_KEYPAD, '.', 0},
      {HK_KEYPAD, '/', 0},
      {HK_KEYPAD, '\r', 0},
      {HK_KEYPAD, '=', 0}}},
    {"\x1b[E", {{HK_KEYPAD, '5', 0}}},
    // modifyOtherKeys and CSI u.
    {"\x1b[27;5;105~\x1b[105;5u\x1b[13;2u",
     {{HK_CHAR, 'i', CT}, {HK_CHAR, 'i', CT}, {HK_ENTER, 0, SH}}},
    {"\x1b[105;5:1u\x1b[105:73;6u\x1b[27u",
     {{HK_CHAR, 'i', CT}, {HK_CHAR, 'i', SH | CT}, {HK_ESCAPE, 0, 0}}},
    {"\x1b[57400u\x1b[57414u\x1b[57419;5u",
     {{HK_KEYPAD, '1', 0}, {HK_KEYPAD, '\r', 0}, {HK_UP, 0, CT}}},
    // Sequences without a key here are dropped whole; what follows still counts.
    {"\x1b[200~x\x1b[201~", {{HK_CHAR, 'x', 0}}},
    {"\x1b[?1;2cq", {{HK_CHAR, 'q', 0}}},
    {"\x1b[99~\x1b[Iq\x1b[Mabcr", {{HK_CHAR, 'q', 0}, {HK_CHAR, 'r', 0}}},
    // A sequence cut short by a byte that cannot be in it is dropped; the byte counts.
    {"\x1b[1\x01", {{HK_CHAR, 'a', CT}}},
    {"\x1b[1;\x1b[B", {{HK_DOWN, 0, 0}}},
    {"\x1b[12\x18z\x1bO\x1az", {{HK_CHAR, 'z', 0}, {HK_CHAR, 'z', 0}}},
    // A string that another ESC ends: the ESC begins the next key.
    {"\x1b]11;rgb:0\x1b[A", {{HK_UP, 0, 0}}},
};

TEST(KeySequences, DecodeAsTheTerminalMeantThem) {
    for (const seq_case &c : SEQ_CASES) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        EXPECT_EQ(decode_all(c.bytes), c.expect);
    }
    EXPECT_EQ(decode_all(std::string("\0", 1)), (std::vector<key>{{HK_CHAR, ' ', CT}}));
}

TEST(KeySequences, IncompleteSequencesWaitUntilSettled) {
    for (const char *prefix :
         {"\x1b", "\x1b[", "\x1bO", "\x1b[1;", "\x1b[15", "\x1b[[", "\x1b[Ma", "\xe6\x97", "\x1b]",
          "\x1b]11;rgb:ff", "\x1bP1$r", "\x1b]x\x1b", "\x1b_G"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(prefix)));
        host_key k;
        int used = -1;
        EXPECT_EQ(keyseq_decode(reinterpret_cast<const uint8_t *>(prefix), int(strlen(prefix)), false, &k, &used),
                  KEYSEQ_MORE);
        EXPECT_EQ(used, 0);
    }
    // Settled, a lone ESC is the Escape key, ESC and one character ALT with it, and a
    // sequence or string cut short is dropped.
    const std::pair<const char *, std::vector<key>> settled[] = {
        {"\x1b", {{HK_ESCAPE, 0, 0}}},
        {"\x1b[", {{HK_CHAR, '[', AL}}},
        {"\x1bO", {{HK_CHAR, 'O', AL}}},
        {"\x1b]", {{HK_CHAR, ']', AL}}},
        {"\x1bP", {{HK_CHAR, 'P', AL}}},
        {"\x1b[1;5", {}},
        {"\x1b[[", {}},
        {"\x1b]11;rgb:ff", {}},
        {"\x1b]11;x\x1b", {}},
        {"\xe6\x97", {}},
    };
    for (const auto &[bytes, want] : settled) {
        SCOPED_TRACE(testing::PrintToString(std::string(bytes)));
        EXPECT_EQ(decode_all(bytes, true), want);
    }
}

// What terminals send that is no key here: replies, reports, pastes' brackets, strings of
// any length. Each is followed by 'x', and 'x' alone must come out, however the bytes are
// cut into pieces.
const char *const NOT_KEYS[] = {
    "\x1b[?1;2c",
    "\x1b[>0;95;0c",
    "\x1b[?1;2$y",
    "\x1b[4;1$y",
    "\x1b[200~",
    "\x1b[I",
    "\x1b[O",
    "\x1b[Q",
    "\x1b[R",
    "\x1b[12;40R",
    "\x1b[M!!!",
    "\x1b[<0;10;5M",
    "\x1b[32;10;5M",
    "\x1b[27;5;1114112~",
    "\x1b[57441u",
    "\x1b[97;1:3u",
    "\x1bO5;3P",
    "\x1b[[z",
    "\x1b]52;c;aGVsbG8=\x07",
    "\x1b]11;rgb:0000/0000/0000\x1b\\",
    "\x1bP1$r0m\x1b\\",
    "\x1bP>|xterm(388)\x1b\\",
    "\x1b_Gi=1;OK\x1b\\",
    "\x1b^note\x07",
    "\x1b]0;\xe6\x97\xa5\r\n\x07",
    "\x1b]2;title\x18",
    "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20~",
};

TEST(KeySequences, NothingOfWhatIsNoKeyIsTyped) {
    std::vector<std::string> cases(std::begin(NOT_KEYS), std::end(NOT_KEYS));
    cases.push_back("\x1b[" + std::string(300, '1') + "~");
    cases.push_back("\x1b[" + std::string(40, '1') + "$"); // rxvt's final, far too long
    cases.push_back("\x1b[" + std::string(40, '1') + ";$y");
    cases.push_back("\x1b[?" + std::string(100, ';') + "h");
    cases.push_back("\x1b]52;c;" + std::string(500, 'Q') + "\x1b\\");
    cases.push_back("\x1bP" + std::string(200, '\x1c') + "\x07");
    for (const std::string &c : cases) {
        for (int piece : {1, 3, 7, 64}) {
            SCOPED_TRACE(testing::PrintToString(c.substr(0, 40)) + " in pieces of " +
                         std::to_string(piece));
            EXPECT_EQ(decode_stream(c + "x", piece), (std::vector<key>{{HK_CHAR, 'x', 0}}));
        }
    }
}

TEST(KeySequences, AStringCutByAPauseEndsThere) {
    // The pause settles the decoder: what came is dropped and the next bytes count again.
    keyseq_state st;
    host_key k;
    int used = 0;
    std::string open = "\x1b]52;c;" + std::string(40, 'Q');
    const uint8_t *p = reinterpret_cast<const uint8_t *>(open.data());
    int at = 0;
    while (at < int(open.size())) {
        ASSERT_EQ(keyseq_decode(&st, p + at, int(open.size()) - at, true, &k, &used), KEYSEQ_SKIP);
        at += used;
    }
    EXPECT_EQ(st.dropping, KEYSEQ_DROP_NONE);
    const uint8_t x = 'x';
    ASSERT_EQ(keyseq_decode(&st, &x, 1, false, &k, &used), KEYSEQ_KEY);
    EXPECT_EQ(k.value, uint32_t('x'));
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
