// The PC-9801 keyboard: machine key codes with the shift state and key-pad mode to key
// codes, and the user's typing (bytes from the terminal) through the machine to key codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/keyseq.h"
#include "platform/machine/machine.h"
#include "platform/pc98/pc98.h"
#include "term/console.h"
#include "term/keyboard.h"
#include "term/term.h"

namespace {

// Checks key translation from two entrances: some tests push raw machine codes with pc98_key_push,
// others decode terminal bytes and hand the keys to machine_key. Both fill the BIOS buffer, which
// key_available and read_key then empty as key codes. The comparisons cover the whole output in
// order, so an extra or lost code fails. The buffer, keypad_mode and the line's coding system are
// shared by the tests: the fixture resets the first two, while the coding test itself puts junet
// back, which the text rows of TYPING_CASES need.
constexpr uint8_t S = PC98_SHIFT, C = PC98_CTRL, L = PC98_CAPS;
constexpr uint16_t NONE = KEY_NONE;

class Keyboard : public ::testing::Test {
  protected:
    void SetUp() override {
        // A static local, so term_init runs once for the process and later tests reuse its result;
        // only the state below is reset for each test.
        static const bool ready = term_init();
        ASSERT_TRUE(ready);
        pc98_key_flush();
        keypad_mode = false;
    }
    // Every key code that the keys now in the BIOS buffer yield, sequences included.
    std::vector<uint16_t> drain() {
        std::vector<uint16_t> out;
        while (key_available()) out.push_back(read_key());
        return out;
    }
};

// One key press and its complete output. A row expecting NONE still expects one code to be read,
// which is not the same as no output.
struct key_case {
    // The shift state is an OR of S, C and L, pushed together with the code.
    uint8_t code, shift;
    bool keypad;
    std::vector<uint16_t> expect;
};

// In key-pad mode a sequence ends with NONE, so 0x3A gives four codes: ESC, O, A, NONE. The same
// key gives the single code 0x10 with the mode off. 0x4F in key-pad mode gives the closing NONE
// alone.
const key_case KEY_CASES[] = {
    // The character keys and the tables.
    {0x1D, 0, false, {'a'}},
    {0x1D, S, false, {'A'}},
    {0x1D, L, false, {'A'}},
    {0x1D, L | S, false, {'a'}},
    {0x02, S, false, {'@'}},
    {0x03, L, false, {'3'}},
    {0x0D, 0, false, {'\\'}},
    {0x0D, S, false, {'|'}},
    {0x28, 0, false, {'`'}},
    {0x28, S | L, false, {'~'}},
    {0x32, S, false, {'?'}},
    {0x00, S | L, false, {0x1B}},
    {0x0F, S, false, {0x09}},
    {0x1C, 0, false, {0x0D}},
    {0x34, S, false, {' '}},
    // BS gives BS only in the normal table.
    {0x0E, 0, false, {0x08}},
    {0x0E, S, false, {0x7F}},
    {0x0E, L, false, {0x7F}},
    {0x0E, L | S, false, {0x7F}},
    // CTRL.
    {0x34, C, false, {0x00}},
    {0x02, S | C, false, {0x00}},
    {0x1A, C, false, {0x1B}},
    {0x1D, C, false, {0x01}},
    {0x29, S | C, false, {0x1A}},
    {0x0D, C, false, {0x1C}},
    {0x06, S | C, false, {0x1E}},
    {0x0B, S | C, false, {0x1F}},
    {0x02, C, false, {NONE}},
    {0x28, C, false, {NONE}},
    {0x1A, S | C, false, {NONE}},
    {0x0E, C, false, {NONE}},
    {0x1C, C, false, {NONE}},
    // Function keys: SHIFT, CAPS inverting SHIFT, CTRL without meaning, the folded codes.
    {0x62, 0, false, {KEY_F1}},
    {0x6B, 0, false, {KEY_F10}},
    {0x62, S, false, {KEY_SHIFT_F1}},
    {0x66, S, false, {KEY_SHIFT_F5}},
    {0x6B, S, false, {0xFF9C}},
    {0x62, L, false, {KEY_SHIFT_F1}},
    {0x62, L | S, false, {KEY_F1}},
    {0x82, S, false, {KEY_SHIFT_F1}},
    {0x8B, S, false, {0xFF9C}},
    {0x92, C, false, {NONE}},
    {0x96, C | S, false, {NONE}},
    {0x62, C, false, {NONE}},
    // Keys without meaning, in every shift state.
    {0x33, 0, false, {NONE}},
    {0x35, S, false, {NONE}},
    {0xA5, 0, false, {NONE}},
    {0xB1, S, false, {NONE}},
    {0x51, L, false, {NONE}},
    {0x52, 0, false, {NONE}},
    {0x56, S, false, {NONE}},
    {0x60, 0, false, {NONE}},
    {0x61, L | S, false, {NONE}},
    {0x6C, 0, false, {NONE}},
    {0x7F, 0, false, {NONE}},
    {0xC0, 0, false, {NONE}},
    {0x38, 0, false, {NONE}},
    // The cursor and keypad block with key-pad mode off, and CTRL with it.
    {0x36, 0, false, {0x0E}},
    {0x37, 0, false, {0x10}},
    {0x39, S, false, {0x7F}},
    {0x3A, 0, false, {0x10}},
    {0x3B, 0, false, {0x02}},
    {0x3C, 0, false, {0x06}},
    {0x3D, 0, false, {0x0E}},
    {0x3E, 0, false, {0x0C}},
    {0x3F, 0, false, {0x08}},
    {0x40, 0, false, {'-'}},
    {0x45, S, false, {'*'}},
    {0x4E, 0, false, {'0'}},
    {0x4F, 0, false, {','}},
    {0x50, 0, false, {'.'}},
    {0x3A, C, false, {NONE}},
    {0x4E, C, false, {NONE}},
    {0x39, C, false, {NONE}},
    // Key-pad mode: the sequences, whatever the shift state.
    {0x3A, 0, true, {0x1B, 'O', 'A', NONE}},
    {0x3A, S, true, {0x1B, 'O', 'A', NONE}},
    {0x3A, C | L, true, {0x1B, 'O', 'A', NONE}},
    {0x36, 0, true, {0x1B, '[', '5', '~', NONE}},
    {0x37, 0, true, {0x1B, '[', '6', '~', NONE}},
    {0x38, 0, true, {0x1B, '[', '2', '~', NONE}},
    {0x39, 0, true, {0x7F, NONE}},
    {0x3E, 0, true, {0x1B, 'O', 'P', NONE}},
    {0x3F, 0, true, {0x1B, 'O', 'Q', NONE}},
    {0x41, 0, true, {0x1B, 'O', 'S', NONE}},
    {0x42, 0, true, {0x1B, 'O', 'w', NONE}},
    {0x49, 0, true, {0x1B, 'O', 'l', NONE}},
    {0x4D, 0, true, {0x1B, 'O', 'M', NONE}},
    {0x4E, 0, true, {0x1B, 'O', 'p', NONE}},
    {0x4F, 0, true, {NONE}},
    {0x50, C, true, {0x1B, 'O', 'n', NONE}},
    // Key-pad mode leaves the other keys alone.
    {0x1D, 0, true, {'a'}},
    {0x62, 0, true, {KEY_F1}},
};

TEST_F(Keyboard, MachineKeyCodesTranslate) {
    for (const key_case &c : KEY_CASES) {
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << int(c.code) << " shift 0x"
                                        << int(c.shift) << " keypad " << c.keypad);
        pc98_key_flush();
        // Set before the key is read, since the same code and shift state translate differently in
        // the two modes.
        keypad_mode = c.keypad;
        // ASSERT and not EXPECT: if the buffer refused the key, comparing the output would say
        // nothing about the translation.
        ASSERT_TRUE(pc98_key_push(c.code, 0, c.shift));
        EXPECT_EQ(drain(), c.expect);
    }
}

TEST_F(Keyboard, KeysWithoutMeaningInEveryShiftState) {
    // 0x38 belongs here only because the fixture turned key-pad mode off; with it on, the key
    // sends ESC [ 2 ~.
    const uint8_t keys[] = {0x38, 0x35, 0x51, 0xA1, 0xB1, 0xA5, 0xB5, 0x52, 0x53, 0x54, 0x55, 0x56, 0x60, 0x61, 0x33};
    // The casts are needed: S | L is promoted to int, and a braced list in a range-for must have
    // one element type. Six states with fifteen keys make 90 presses.
    for (uint8_t state : {uint8_t(0), S, L, uint8_t(S | L), C, uint8_t(C | S | L)}) {
        for (uint8_t k : keys) {
            SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << int(k) << " shift 0x" << int(state));
            ASSERT_TRUE(pc98_key_push(k, 0, state));
            EXPECT_EQ(drain(), std::vector<uint16_t>{NONE});
        }
    }
}

TEST_F(Keyboard, KanaAndGraphStatesAreIgnored) {
    for (uint8_t other : {uint8_t(0x04), uint8_t(0x08), uint8_t(0x0C)}) {
        // The second argument is 0xB1 here and 0 in the other tests, yet the result is still 'a'
        // or 'A': the translation follows the key code and SHIFT, not this byte.
        ASSERT_TRUE(pc98_key_push(0x1D, 0xB1, other));
        ASSERT_TRUE(pc98_key_push(0x1D, 0xB1, uint8_t(other | S)));
        EXPECT_EQ(drain(), (std::vector<uint16_t>{'a', 'A'}));
    }
}

// One BIOS key becomes four codes, so after the first read the other three must be held outside
// the BIOS buffer.
TEST_F(Keyboard, SequenceIsAvailableWithoutBiosKeysAndSurvivesModeChange) {
    keypad_mode = true;
    ASSERT_TRUE(pc98_key_push(0x3A, 0, 0));
    ASSERT_TRUE(key_available());
    EXPECT_EQ(read_key(), 0x1B);
    // The BIOS buffer is empty now; the rest of the sequence still counts as available,
    // and a change of key-pad mode does not cut it short.
    keypad_mode = false;
    for (uint16_t want : {uint16_t('O'), uint16_t('A'), NONE}) {
        ASSERT_TRUE(key_available());
        EXPECT_EQ(read_key(), want);
    }
    // The closing NONE was the last code of the sequence; nothing may be left to leak into the
    // next key.
    EXPECT_FALSE(key_available());
}

// Both presses are buffered before the first read. A translation that looked at the shift state at
// reading time would give the same letter twice.
TEST_F(Keyboard, ShiftStateIsTheOneThatCameWithTheKey) {
    ASSERT_TRUE(pc98_key_push(0x1D, 0, S));
    ASSERT_TRUE(pc98_key_push(0x1D, 0, 0));
    EXPECT_EQ(drain(), (std::vector<uint16_t>{'A', 'a'}));
}

TEST_F(Keyboard, AvailabilityBringsTheVisibleCursorFirst) {
    con_set_cursor(7, 3);
    // Called for its side effect: even with no key waiting, the availability check brings the
    // hardware cursor to the place set above.
    EXPECT_FALSE(key_available());
    // Column 7, row 3 as a byte offset into the text VRAM, two bytes to a cell: with rows of 160
    // bytes, 480 + 14 = 494.
    EXPECT_EQ(pc98_bios.cursor_dx, 3 * PC98_ROW_BYTES + 7 * 2);
    // Counted after the first check, so only a move made by the second one can change it.
    uint32_t moves = pc98_bios.cursor_moves;
    EXPECT_FALSE(key_available());
    EXPECT_EQ(pc98_bios.cursor_moves, moves); // not moved again to the same cell
}

// What the user types: the bytes of the user's terminal, decoded, typed on the machine and
// translated back.
std::vector<uint16_t> typed(const std::string &bytes) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(bytes.data());
    int len = int(bytes.size());
    // Each pass decodes one key and steps over the bytes it used. Everything is typed before
    // anything is read back, so the whole input has to fit in the 16 keys of the BIOS buffer.
    while (len > 0) {
        host_key k;
        int used = 0;
        // The true says that no more bytes are coming, so a lone ESC decodes as the Escape key
        // instead of waiting for the rest of a sequence.
        keyseq_result r = keyseq_decode(p, len, true, &k, &used);
        if (r == KEYSEQ_KEY) {
            // A true result does not promise a key code: F12 (ESC [ 24 ~) is accepted here and
            // yields nothing in TYPING_CASES. False is what a full buffer gives.
            EXPECT_TRUE(machine_key(k));
        }
        // Without progress the loop would never end.
        if (used == 0) break;
        p += used;
        len -= used;
    }
    std::vector<uint16_t> out;
    while (key_available()) out.push_back(read_key());
    return out;
}

TEST_F(Keyboard, EveryPrintableCharacterArrivesAsTyped) {
    for (int ch = 0x20; ch <= 0x7E; ++ch) {
        SCOPED_TRACE(ch);
        EXPECT_EQ(typed(std::string(1, char(ch))), std::vector<uint16_t>{uint16_t(ch)});
    }
}

TEST_F(Keyboard, EveryControlCharacterArrivesAsTyped) {
    // Different decoded keys lead back to the same bytes: 0x0D comes as Enter, 0x0A as CTRL+J and
    // 0x00 as CTRL+space. The length given to std::string keeps the zero byte, which a plain C
    // string would lose.
    for (int ch = 0x00; ch < 0x20; ++ch) {
        if (ch == 0x1B) continue; // alone it is the Escape key, below
        SCOPED_TRACE(ch);
        EXPECT_EQ(typed(std::string(1, char(ch))), std::vector<uint16_t>{uint16_t(ch)});
    }
}

// The input is a C string, so a row cannot contain a zero byte.
struct typing_case {
    const char *bytes;
    bool keypad;
    // An empty list means that no code arrives at all, as for End; {NONE} means that the machine
    // key was pressed but has no meaning, as for CTRL+F1.
    std::vector<uint16_t> expect;
};

// Rows with the same bytes and a different mode show that the mode acts after decoding: ESC O p is
// keypad 0 either way, read as '0' with the mode off and as ESC O p and NONE with it on.
const typing_case TYPING_CASES[] = {
    {"\x1b", false, {0x1B}},
    {"\x7f", false, {0x08}},
    {"\x1bOP", false, {KEY_F1}},
    {"\x1b[11~", false, {KEY_F1}},
    {"\x1b[1;2P", false, {KEY_SHIFT_F1}},
    {"\x1bO2Q", false, {KEY_SHIFT_F2}},
    {"\x1b[15~", false, {KEY_F5}},
    {"\x1b[15;2~", false, {KEY_SHIFT_F5}},
    {"\x1b[21~", false, {KEY_F10}},
    {"\x1b[21;2~", false, {0xFF9C}},
    {"\x1b[1;5P", false, {NONE}},
    {"\x1b[24~", false, {}},
    {"\x1b[A", false, {0x10}},
    {"\x1bOA", true, {0x1B, 'O', 'A', NONE}},
    {"\x1b[B", true, {0x1B, 'O', 'B', NONE}},
    {"\x1b[1;2D", true, {0x1B, 'O', 'D', NONE}},
    {"\x1b[C", false, {0x06}},
    {"\x1b[H", false, {0x0C}},
    {"\x1b[1~", true, {0x1B, 'O', 'P', NONE}},
    {"\x1b[F", false, {}},
    {"\x1b[2~", false, {NONE}},
    {"\x1b[2~", true, {0x1B, '[', '2', '~', NONE}},
    {"\x1b[3~", false, {0x7F}},
    {"\x1b[5~", false, {0x0E}},
    {"\x1b[5~", true, {0x1B, '[', '5', '~', NONE}},
    {"\x1b[6~", true, {0x1B, '[', '6', '~', NONE}},
    {"\x1bOp", false, {'0'}},
    {"\x1bOp", true, {0x1B, 'O', 'p', NONE}},
    {"\x1bOl", true, {NONE}}, // keypad , sends nothing
    {"\x1bOk", false, {'+'}},
    {"\x1bOM", false, {0x0D}},
    {"\x1bx", false, {0x1B, 'x'}},
    {"\x1b\x1b", false, {0x1B, 0x1B}},
    // Text beyond ASCII, here in junet (é is JIS X0212).
    {"\xc3\xa9",
     false,
     {KEY_TEXT | 0x1B, KEY_TEXT | '$', KEY_TEXT | '(', KEY_TEXT | 'D', KEY_TEXT | '+',
      KEY_TEXT | '1', KEY_TEXT | 0x1B, KEY_TEXT | '(', KEY_TEXT | 'B'}},
    {"\xe6\x97\xa5z",
     false,
     {KEY_TEXT | 0x1B, KEY_TEXT | '$', KEY_TEXT | 'B', KEY_TEXT | 'F', KEY_TEXT | '|',
      KEY_TEXT | 0x1B, KEY_TEXT | '(', KEY_TEXT | 'B', 'z'}},
    {"\x1b[Z", false, {0x09}},
};

TEST_F(Keyboard, TypedSequencesArriveAsKeyCodes) {
    for (const typing_case &c : TYPING_CASES) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)) + (c.keypad ? " keypad" : ""));
        pc98_key_flush();
        keypad_mode = c.keypad;
        EXPECT_EQ(typed(c.bytes), c.expect);
    }
}

// The key codes of bytes of typed text.
std::vector<uint16_t> text_codes(const std::string &bytes) {
    std::vector<uint16_t> out;
    // The cast to uint8_t matters where char is signed: 0xC6 would otherwise widen to 0xFFC6 and
    // spoil the bits above the low byte.
    for (char b : bytes)
        out.push_back(uint16_t(KEY_TEXT | uint8_t(b)));
    return out;
}

TEST_F(Keyboard, TypedTextGoesOutInTheLinesCodingSystem) {
    struct {
        uint8_t coding;
        std::string pasted; // 日本ｶ pasted, then ASCII
        std::string alone;  // 日 alone
    } cases[] = {
        {CODING_JUNET, "\x1b$BF|K\\\x1b(I6\x1b(B", "\x1b$BF|\x1b(B"},
        {CODING_EUC, "\xc6\xfc\xcb\xdc\x8e\xb6", "\xc6\xfc"},
        {CODING_SJIS, "\x93\xfa\x96\x7b\xb6", "\x93\xfa"},
        {CODING_UTF8, "\xe6\x97\xa5\xe6\x9c\xac\xef\xbd\xb6", "\xe6\x97\xa5"},
    };
    // In junet, neighbouring characters of one set share an escape sequence, and the return to
    // ASCII comes before the plain 'a' or when the text ends. The other three codings need no such
    // frame.
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.coding));
        term_set_coding(c.coding);
        // The pasted characters carry KEY_TEXT, but the ASCII letter after them is an ordinary key
        // code without it.
        std::vector<uint16_t> want = text_codes(c.pasted);
        want.push_back('a');
        // The literal is split because a hex escape takes every hex digit that follows, and 'a' is
        // one.
        EXPECT_EQ(typed("\xe6\x97\xa5\xe6\x9c\xac\xef\xbd\xb6"
                        "a"),
                  want);
        // ALT: ESC before the character.
        want = text_codes(c.alone);
        // This ESC is a plain key code without KEY_TEXT, unlike the ESC bytes that belong to the
        // junet text after it.
        want.insert(want.begin(), 0x1B);
        EXPECT_EQ(typed("\x1b\xe6\x97\xa5"), want);
    }
    // A character that the line cannot carry sends nothing and rings the bell once.
    term_set_coding(CODING_SJIS);
    // The bell count runs on through the process, so the test compares against its value from
    // before.
    uint32_t bells = pc98_bios.bells;
    EXPECT_EQ(typed("\xe2\x82\xac"
                    "b"),
              (std::vector<uint16_t>{NONE, 'b'}));
    EXPECT_EQ(pc98_bios.bells, bells + 1);
    // The fixture does not reset the coding system, so it goes back to junet here for the tests
    // that follow.
    term_set_coding(CODING_JUNET);
}

// Room is counted in the UTF-8 bytes of the character, not in what the line will carry: é needs
// two places here although it goes out as nine codes in junet.
TEST_F(Keyboard, TextGoesInWholeOrWaitsForRoom) {
    for (int i = 0; i < 14; ++i)
        ASSERT_TRUE(pc98_key_push(0x1D, 0, 0));
    host_key k;
    k.value = U'日'; // three bytes, two free
    EXPECT_FALSE(machine_key(k));
    // The refused character left no part of itself behind; both places are still free for é.
    EXPECT_EQ(pc98_key_room(), 2);
    k.value = U'é';
    EXPECT_TRUE(machine_key(k));
    EXPECT_EQ(pc98_key_room(), 0);
}

TEST_F(Keyboard, FullBufferHoldsTheKeyBack) {
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(pc98_key_push(0x1D, 0, 0));
    host_key k;
    k.value = 'b';
    EXPECT_FALSE(machine_key(k));
    // With ALT the key would need an ESC in front, so this also checks that the prefix is not
    // pushed alone.
    k.alt = true;
    EXPECT_FALSE(machine_key(k));
    // Exactly the sixteen original keys come out: neither refusal added a key or pushed one out.
    EXPECT_EQ(drain().size(), 16u);
}

} // namespace
