// The FM-R machine: screen geometry, VRAM at power-on, the console BIOS cursor, the keyboard
// BIOS buffer and function keys, and the user's keys as the keyboard delivers them in
// scan-code and in character mode.
#include "platform/fmr/fmr.h"
#include "platform/machine/machine.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Drives the machine's screen and keyboard calls directly, without the terminal program on top,
// and compares the exact words they give. Each test starts from fmr_power_on, which resets the
// shared machine state. The key tests build a host key with chr, key and alt, hand it to
// machine_key, and empty the BIOS buffer with drain() to see which words it became. Words come out
// in the order they went in, so a whole key press can be compared as one list.
std::vector<uint16_t> drain() {
    std::vector<uint16_t> words;
    while (fmr_key_count() > 0) words.push_back(fmr_int90_read());
    return words;
}

host_key chr(uint32_t v, bool ctrl = false) { return host_key{HK_CHAR, v, false, ctrl, false}; }
host_key key(host_key_kind kind, uint32_t v = 0, bool shift = false, bool ctrl = false) {
    return host_key{kind, v, shift, ctrl, false};
}
// The key is taken by value, so the caller's own key keeps its alt flag as it was.
host_key alt(host_key k) {
    k.alt = true;
    return k;
}

TEST(FmrScreen, GeometryIsHeldWithinTheMachinesLimits) {
    // Columns are held to 40 to 80 and rows to 2 to 255. The size comes back as one word with the
    // rows in the high byte, which is why 255 is the most it can tell: 80x25 reads as 0x1950.
    struct {
        int cols, rows, want_cols, want_rows;
    } cases[] = {
        {80, 25, 80, 25}, {80, 40, 80, 40}, {132, 50, 80, 50},
        {30, 10, 40, 10}, {80, 1, 80, 2},   {80, 400, 80, 255},
    };
    for (auto c : cases) {
        fmr_power_on(c.cols, c.rows);
        EXPECT_EQ(fmr_int91_screen_size(), uint16_t(c.want_rows << 8 | c.want_cols))
            << c.cols << "x" << c.rows;
    }
}

TEST(FmrScreen, PowersOnBlankWithTheCursorHome) {
    fmr_power_on(80, 40);
    // Each cell is two bytes, the character and then its attribute, so the index moves by two and
    // a blank cell is 0x20, 0x07.
    for (int i = 0; i < 80 * 40 * 2; i += 2) {
        ASSERT_EQ(fmr_cell_plane[i], 0x20) << i;
        ASSERT_EQ(fmr_cell_plane[i + 1], 0x07) << i;
    }
    // Cursor positions count from 1, with the row in the high byte and the column in the low one,
    // so home is 0x0101.
    EXPECT_EQ(fmr_int91_cursor_get(), 0x0101);
    EXPECT_TRUE(fmr_bios.cursor_visible);
}

TEST(FmrScreen, CursorCallsMoveHideAndShowTheVisibleCursor) {
    fmr_power_on(80, 25);
    fmr_int91_cursor_at(0x0C05);
    EXPECT_EQ(fmr_int91_cursor_get(), 0x0C05);
    // Row 255 is brought down to 25 (0x19) and column 0 up to 1, which gives 0x1901. The call
    // still counts as a move.
    fmr_int91_cursor_at(0xFF00); // off the screen: held at its edge
    EXPECT_EQ(fmr_int91_cursor_get(), 0x1901);
    EXPECT_EQ(fmr_bios.cursor_moves, 2u);
    // The argument decides the direction: 0x01 hides the cursor and 0x00 shows it again.
    fmr_int91_cursor_hide(0x01);
    EXPECT_FALSE(fmr_bios.cursor_visible);
    fmr_int91_cursor_hide(0x00);
    EXPECT_TRUE(fmr_bios.cursor_visible);
}

TEST(FmrKeyboard, SenseLeavesTheKeyAndReadTakesItInOrder) {
    fmr_power_on(80, 25);
    EXPECT_EQ(fmr_int90_sense(), FMR_NO_KEY);
    fmr_key_push(0x0022);
    fmr_key_push(0x00A2);
    // Two looks in a row must see the same word, which shows that sensing takes nothing; only the
    // reads bring up the release 0x00A2.
    EXPECT_EQ(fmr_int90_sense(), 0x0022);
    EXPECT_EQ(fmr_int90_sense(), 0x0022);
    EXPECT_EQ(fmr_int90_read(), 0x0022);
    EXPECT_EQ(fmr_int90_read(), 0x00A2);
    EXPECT_EQ(fmr_int90_sense(), FMR_NO_KEY);
}

TEST(FmrKeyboard, FullBufferRefusesAndAModeChangeEmptiesIt) {
    fmr_power_on(80, 25);
    // The buffer takes exactly FMR_KEY_BUFFER words. One more is refused and counted in keys_lost,
    // and the words already waiting stay until the mode change drops them.
    for (int i = 0; i < FMR_KEY_BUFFER; ++i) ASSERT_TRUE(fmr_key_push(uint16_t(i & 0x7F)));
    EXPECT_FALSE(fmr_key_push(0x01));
    EXPECT_EQ(fmr_bios.keys_lost, 1u);
    fmr_int90_set_mode(FMR_KEY_MODE_SCAN);
    EXPECT_EQ(fmr_int90_mode(), FMR_KEY_MODE_SCAN);
    EXPECT_EQ(fmr_int90_sense(), FMR_NO_KEY);
}

TEST(FmrKeyboard, FunctionKeysStartAsEscLetterAndTakeWhatIsProgrammed) {
    fmr_power_on(80, 25);
    const char letters[] = "STUVWEJPQZ";
    for (int n = 1; n <= 10; ++n) {
        int len;
        const uint8_t *b = fmr_function_key(n, &len);
        ASSERT_EQ(len, 2);
        EXPECT_EQ(b[0], 0x1B);
        EXPECT_EQ(b[1], letters[n - 1]);
    }
    uint8_t one = 0x83;
    fmr_int90_program_key(3, &one, 1);
    // A text longer than a key can hold is cut to FMR_FUNCTION_BYTES, not refused.
    uint8_t long_text[40] = {};
    fmr_int90_program_key(4, long_text, sizeof long_text);
    fmr_int90_program_key(11, &one, 1); // no such key: nothing changes
    fmr_int90_program_key(0, &one, 1);
    int len;
    EXPECT_EQ(fmr_function_key(3, &len)[0], 0x83);
    EXPECT_EQ(len, 1);
    fmr_function_key(4, &len);
    EXPECT_EQ(len, FMR_FUNCTION_BYTES);
    // F2 was not programmed, so it still has its power-on text ESC T.
    EXPECT_EQ(fmr_function_key(2, &len)[1], 'T');
}

// --- the user's keys in scan-code mode ---

struct scan_case {
    const char *name;
    host_key k;
    // The exact buffer contents expected. An empty list means that the key is accepted but puts
    // nothing in.
    std::vector<uint16_t> words;
};

TEST(FmrUserKeys, ScanCodeModeGivesPressesAndReleasesWithShiftAndCtrlAround) {
    // SR and CR are the releases of S and C, the same codes with bit 7 set.
    const uint16_t S = 0x53, SR = 0xD3, C = 0x52, CR = 0xD2;
    // A control character may come as its own value or as a letter with ctrl set, and both must
    // give the same words. Ctrl+@ needs SHIFT as well, because @ is SHIFT with key 0x03. Text
    // outside ASCII has no key, so its UTF-8 bytes go in one per word under a high byte of 0x81: 日
    // is E6 97 A5 and becomes 0x81E6, 0x8197, 0x81A5.
    const scan_case cases[] = {
        {"a", chr('a'), {0x1E, 0x9E}},
        {"A", chr('A'), {S, 0x1E, 0x9E, SR}},
        {"1", chr('1'), {0x02, 0x82}},
        {"!", chr('!'), {S, 0x02, 0x82, SR}},
        {"backslash", chr('\\'), {0x0E, 0x8E}},
        {"|", chr('|'), {S, 0x0E, 0x8E, SR}},
        {"~", chr('~'), {S, 0x29, 0xA9, SR}},
        {"/", chr('/'), {0x33, 0xB3}},
        {"space", chr(' '), {0x35, 0xB5}},
        {"ctrl+a as 0x01", chr(0x01), {C, 0x1E, 0x9E, CR}},
        {"ctrl+a as a", chr('a', true), {C, 0x1E, 0x9E, CR}},
        {"ctrl+@ as 0x00", chr(0x00), {S, C, 0x03, 0x83, CR, SR}},
        {"ctrl+_ as 0x1F", chr(0x1F), {S, C, 0x0C, 0x8C, CR, SR}},
        {"ESC char", chr(0x1B), {0x01, 0x81}},
        {"DEL char", chr(0x7F), {0x4B, 0xCB}},
        {"RETURN", key(HK_ENTER), {0x1D, 0x9D}},
        {"BS", key(HK_BACKSPACE), {0x0F, 0x8F}},
        {"TAB", key(HK_TAB), {0x10, 0x90}},
        {"ESC", key(HK_ESCAPE), {0x01, 0x81}},
        {"up", key(HK_UP), {0x4D, 0xCD}},
        {"left", key(HK_LEFT), {0x4F, 0xCF}},
        {"down", key(HK_DOWN), {0x50, 0xD0}},
        {"right", key(HK_RIGHT), {0x51, 0xD1}},
        {"home", key(HK_HOME), {0x4E, 0xCE}},
        {"page up", key(HK_PAGE_UP), {0x6E, 0xEE}},
        {"page down", key(HK_PAGE_DOWN), {0x70, 0xF0}},
        {"F1", key(HK_FUNCTION, 1), {0x5D, 0xDD}},
        {"F10", key(HK_FUNCTION, 10), {0x66, 0xE6}},
        {"SHIFT+F5", key(HK_FUNCTION, 5, true), {S, 0x61, 0xE1, SR}},
        {"CTRL+F1", key(HK_FUNCTION, 1, false, true), {C, 0x5D, 0xDD, CR}},
        {"keypad 7", key(HK_KEYPAD, '7'), {0x3A, 0xBA}},
        {"keypad 1", key(HK_KEYPAD, '1'), {0x42, 0xC2}},
        {"keypad enter", key(HK_KEYPAD, '\r'), {0x45, 0xC5}},
        {"keypad .", key(HK_KEYPAD, '.'), {0x47, 0xC7}},
        {"kanji: its UTF-8 as text", chr(U'日'), {0x81E6, 0x8197, 0x81A5}},
        {"two-byte UTF-8", chr(U'é'), {0x81C3, 0x81A9}},
        {"end: no such key", key(HK_END), {}},
        {"F11: no such key", key(HK_FUNCTION, 11), {}},
        {"ALT+x: ESC first", alt(chr('x')), {0x01, 0x81, 0x2B, 0xAB}},
        {"ALT+kanji: ESC first", alt(chr(U'日')), {0x01, 0x81, 0x81E6, 0x8197, 0x81A5}},
        {"ALT+no character: nothing", alt(chr(0xD800)), {}},
    };
    // Power-on returns the BIOS to character mode, so scan-code mode has to be set again for each
    // case, and after it. machine_key answers true even for a key that yields no words, since
    // false tells the host to offer the key again.
    for (const scan_case &c : cases) {
        fmr_power_on(80, 25);
        fmr_int90_set_mode(FMR_KEY_MODE_SCAN);
        EXPECT_TRUE(machine_key(c.k)) << c.name;
        EXPECT_EQ(drain(), c.words) << c.name;
    }
}

TEST(FmrUserKeys, AKeyGoesInWholeOrWaitsForRoom) {
    fmr_power_on(80, 25);
    fmr_int90_set_mode(FMR_KEY_MODE_SCAN);
    for (int i = 0; i < FMR_KEY_BUFFER - 3; ++i) fmr_key_push(0x1E);
    // Four words, three free: nothing goes in, so that SHIFT is not left pressed, and the
    // host is told to offer the key again.
    EXPECT_FALSE(machine_key(chr('A')));
    EXPECT_EQ(fmr_key_count(), FMR_KEY_BUFFER - 3);
    // The refused key left no trace, so the three free words are still there, and the two words of
    // a plain 'a' fit.
    EXPECT_TRUE(machine_key(chr('a')));
    EXPECT_EQ(fmr_key_count(), FMR_KEY_BUFFER - 1);
}

// --- the user's keys in character mode ---

TEST(FmrUserKeys, CharacterModeGivesCharactersOneWordEach) {
    // Three kinds of word appear: plain characters, text bytes under 0x81, and function key bytes
    // under 0x80. F1 at power-on is therefore 0x801B, 0x8053, while the ESC that ALT puts in front
    // is a plain 0x1B. ALT with a key that yields nothing sends no ESC either.
    const scan_case cases[] = {
        {"a", chr('a'), {'a'}},
        {"backslash", chr('\\'), {0x5C}},
        {"kanji: its UTF-8 as text", chr(U'日'), {0x81E6, 0x8197, 0x81A5}},
        {"half-width katakana", chr(U'ｱ'), {0x81EF, 0x81BD, 0x81B1}},
        {"four-byte UTF-8", chr(U'😀'), {0x81F0, 0x819F, 0x8198, 0x8180}},
        {"a surrogate: nothing", chr(0xD800), {}},
        {"ctrl+c", chr('c', true), {0x03}},
        {"ctrl+space", chr(' ', true), {0x00}},
        {"ctrl+1: nothing", chr('1', true), {}},
        {"RETURN", key(HK_ENTER), {0x0D}},
        {"BS", key(HK_BACKSPACE), {0x08}},
        {"DEL", key(HK_DELETE), {0x7F}},
        {"up", key(HK_UP), {0x10}},
        {"keypad 5", key(HK_KEYPAD, '5'), {'5'}},
        {"F1 at power-on", key(HK_FUNCTION, 1), {0x801B, 0x8053}},
        {"SHIFT+F1: not programmed", key(HK_FUNCTION, 1, true), {}},
        {"ALT+x: ESC first", alt(chr('x')), {0x1B, 'x'}},
        {"ALT+kanji: ESC first", alt(chr(U'日')), {0x1B, 0x81E6, 0x8197, 0x81A5}},
        {"ALT+F2", alt(key(HK_FUNCTION, 2)), {0x1B, 0x801B, 0x8054}},
        {"ALT+END: nothing", alt(key(HK_END)), {}},
    };
    // No mode is set here, as power-on already leaves the BIOS in character mode.
    for (const scan_case &c : cases) {
        fmr_power_on(80, 25);
        EXPECT_TRUE(machine_key(c.k)) << c.name;
        EXPECT_EQ(drain(), c.words) << c.name;
    }
}

TEST(FmrUserKeys, ProgrammedFunctionKeysDeliverTheirBytesFromTheFunctionKey) {
    fmr_power_on(80, 25);
    // The programmed byte 0x8A comes out as 0x808A. The mark in the high byte keeps it apart from
    // the same byte typed as part of a character.
    uint8_t b = 0x8A;
    fmr_int90_program_key(10, &b, 1);
    machine_key(key(HK_FUNCTION, 10));
    EXPECT_EQ(drain(), std::vector<uint16_t>{0x808A});
}

} // namespace
