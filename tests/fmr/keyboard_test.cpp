// The FM-R keyboard: key codes from FM-R key codes in scan-code input mode (the tables, the
// program's shift state, key-pad sequences), key codes in character input mode, and the
// keyboard's set-up and hand-back.
#include "platform/far/far.h"
#include "platform/fmr/fmr.h"
#include "platform/machine/machine.h"
#include "term/console.h"
#include "term/keyboard.h"
#include "term/term.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds words into the keyboard BIOS buffer, either raw through fmr_key_push or from host keys
// through machine_key, and checks the key codes that key_available and read_key make of them. Both
// fixtures go through start(), which powers the machine on and sets the keyboard up in one of its
// two input modes, and hand the keyboard back in TearDown. Shift state, a half-read key-pad
// sequence and keypad_mode live outside the tests' own variables, so a test that presses a shift
// key or toggles CAPS has to undo it before it expects plain codes again.
constexpr uint16_t SHIFT = 0x53, CTRL = 0x52, CAPS = 0x55, RELEASE = 0x80;

// Every key code the keyboard hands out for what is in the BIOS buffer, as the main loop
// reads them: read_key only after key_available said yes.
std::vector<uint16_t> codes() {
    // A single false from key_available does not end the loop: it stops after four looks in a row
    // that find neither a key code nor a word in the buffer. Shift words and releases give no
    // code, so while fmr_key_count is above zero the idle count stands still and the loop looks
    // again. The limit of 1024 codes ends a run in which codes keep coming without end.
    std::vector<uint16_t> out;
    for (int idle = 0; idle < 4 && out.size() < 1024;) {
        if (key_available()) {
            out.push_back(read_key());
            idle = 0;
        } else if (fmr_key_count() == 0) {
            ++idle;
        }
    }
    return out;
}

// The release word is the key code with bit 7 set, so press(0x1E) queues 0x1E and then 0x9E.
void press(uint8_t k) {
    fmr_key_push(k);
    fmr_key_push(uint16_t(k | RELEASE));
}

// A press of key k with the given modifiers held.
void press_with(uint8_t k, std::initializer_list<uint8_t> held) {
    // The modifiers go down in list order and come up in the same order, not mirrored. With
    // {SHIFT, CTRL} around key 0x02 the words are 0x53, 0x52, 0x02, 0x82, 0xD3, 0xD2.
    for (uint8_t h : held) fmr_key_push(h);
    press(k);
    for (uint8_t h : held) fmr_key_push(uint16_t(h | RELEASE));
}

// The mode flag has to be set before keyboard_setup, which picks the BIOS mode by it. Power-on has
// to come first too, since it puts the BIOS back in character mode. A failed ASSERT leaves only
// this function, but as it runs inside SetUp googletest then skips the test body and still runs
// TearDown.
void start(bool character_mode) {
    far_set_limit(0xFFFFFFFF);
    keyboard_char_input = character_mode;
    fmr_power_on(80, 25);
    ASSERT_TRUE(term_init());
    keyboard_setup();
}

class FmrScanKeys : public ::testing::Test {
protected:
    void SetUp() override { start(false); }
    void TearDown() override { keyboard_restore(); }
};

// Each key of the FM-R keyboard in each shift state, as the tables translate it.
TEST_F(FmrScanKeys, TablesGiveTheKeyCodes) {
    // The columns are normal, caps, shift, caps_shift. For letters and function keys CAPS and
    // SHIFT cancel out (q, Q, Q, q), while digits and signs ignore CAPS (1, 1, !, !). A key
    // without a meaning still yields one code, KEY_NONE, unlike a shift key, which yields none.
    struct {
        uint8_t key;
        uint16_t normal, caps, shift, caps_shift;
    } cases[] = {
        {0x00, KEY_NONE, KEY_NONE, KEY_NONE, KEY_NONE},
        {0x01, 0x1B, 0x1B, 0x1B, 0x1B},
        {0x02, '1', '1', '!', '!'},
        {0x0B, '0', '0', ')', ')'},
        {0x0C, '-', '-', '_', '_'},
        {0x0E, '\\', '\\', '|', '|'},
        {0x0F, 0x08, 0x08, 0x7F, 0x7F},
        {0x10, 0x09, 0x09, 0x09, 0x09},
        {0x11, 'q', 'Q', 'Q', 'q'},
        {0x1B, '[', '[', '{', '{'},
        {0x1D, 0x0D, 0x0D, 0x0D, 0x0D},
        {0x1E, 'a', 'A', 'A', 'a'},
        {0x27, ';', ';', ':', ':'},
        {0x29, '`', '`', '~', '~'},
        {0x2A, 'z', 'Z', 'Z', 'z'},
        {0x33, '/', '/', '?', '?'},
        {0x34, KEY_NONE, KEY_NONE, KEY_NONE, KEY_NONE},
        {0x35, ' ', ' ', ' ', ' '},
        {0x36, '*', '*', '*', '*'},
        {0x3D, '=', '=', '=', '='},
        {0x41, KEY_NONE, KEY_NONE, KEY_NONE, KEY_NONE},
        {0x45, 0x0D, 0x0D, 0x0D, 0x0D},
        {0x47, '.', '.', '.', '.'},
        {0x4A, '0', '0', '0', '0'},
        {0x4B, 0x7F, 0x7F, 0x7F, 0x7F},
        {0x4D, 0x10, 0x10, 0x10, 0x10},
        {0x4E, 0x0C, 0x0C, 0x0C, 0x0C},
        {0x4F, 0x02, 0x02, 0x02, 0x02},
        {0x50, 0x0E, 0x0E, 0x0E, 0x0E},
        {0x51, 0x06, 0x06, 0x06, 0x06},
        {0x56, 0x0F, 0x0F, 0x0F, 0x0F},
        {0x5D, KEY_F1, KEY_SHIFT_F1, KEY_SHIFT_F1, KEY_F1},
        {0x61, KEY_F5, KEY_SHIFT_F5, KEY_SHIFT_F5, KEY_F5},
        {0x62, KEY_F6, 0xFFA0, 0xFFA0, KEY_F6},
        {0x66, KEY_F10, 0xFF9C, 0xFF9C, KEY_F10},
        {0x6E, 0x10, 0x10, 0x10, 0x10},
        {0x70, 0x0E, 0x0E, 0x0E, 0x0E},
        {0x73, 0x0D, 0x0D, 0x0D, 0x0D},
        {0x7C, 0x03, 0x03, 0x03, 0x03},
        {0x7F, KEY_NONE, KEY_NONE, KEY_NONE, KEY_NONE},
    };
    // The first CAPS press switches it on and the second switches it off, so each case begins and
    // ends with CAPS off.
    for (auto &c : cases) {
        press(c.key);
        press_with(c.key, {SHIFT});
        press(CAPS);
        press(c.key);
        press_with(c.key, {SHIFT});
        press(CAPS);
        // This is the order of the presses above, with shift before caps, and so differs from the
        // order of the table's columns.
        std::vector<uint16_t> want{c.normal, c.shift, c.caps, c.caps_shift};
        EXPECT_EQ(codes(), want) << std::hex << int(c.key);
    }
}

TEST_F(FmrScanKeys, CtrlMakesControlCharactersAndNothingElse) {
    // Where a control character exists it is the low five bits of the key's character: z is 0x7A
    // and gives 0x1A, _ is 0x5F and gives 0x1F, @ is 0x40 and gives 0x00. The rule is not applied
    // to every key: 1 is 0x31 and would give 0x11, yet KEY_NONE is wanted.
    struct {
        uint8_t key;
        bool shift;
        uint16_t want;
    } cases[] = {
        {0x1E, false, 0x01},     // a
        {0x1E, true, 0x01},      // A
        {0x2A, false, 0x1A},     // z
        {0x35, false, 0x00},     // SPACE
        {0x03, true, 0x00},      // @
        {0x1B, false, 0x1B},     // [
        {0x0E, false, 0x1C},     // backslash
        {0x0C, true, 0x1F},      // _
        {0x02, false, KEY_NONE}, // 1
        {0x1D, false, KEY_NONE}, // RETURN
        {0x4D, false, KEY_NONE}, // cursor up
        {0x5D, false, KEY_NONE}, // F1
        {0x61, true, KEY_NONE},  // SHIFT+F5
    };
    for (auto &c : cases) {
        if (c.shift) press_with(c.key, {SHIFT, CTRL});
        else press_with(c.key, {CTRL});
        EXPECT_EQ(codes(), std::vector<uint16_t>{c.want}) << std::hex << int(c.key);
    }
}

TEST_F(FmrScanKeys, ShiftKeysAloneYieldNoKeyCode) {
    // Looking is enough to take shift words out of the buffer: no read_key is called here, and
    // still the count falls to zero.
    fmr_key_push(SHIFT);
    fmr_key_push(SHIFT | RELEASE);
    EXPECT_FALSE(key_available());
    EXPECT_FALSE(key_available());
    EXPECT_EQ(fmr_key_count(), 0);
    press(0x1E);
    EXPECT_EQ(codes(), std::vector<uint16_t>{'a'}); // SHIFT is off again

    // CAPS is a toggle that works on the press, and its release changes nothing. Two presses
    // therefore cancel out, and neither gives a code.
    press(CAPS);
    press(CAPS);
    EXPECT_EQ(codes(), std::vector<uint16_t>{});
    press(0x1E);
    EXPECT_EQ(codes(), std::vector<uint16_t>{'a'}); // twice: CAPS is off

    // CTRL counts only between its press and its release, so the same key gives 0x01 inside that
    // span and 'a' after it.
    fmr_key_push(CTRL);
    press(0x1E);
    fmr_key_push(CTRL | RELEASE);
    press(0x1E);
    EXPECT_EQ(codes(), (std::vector<uint16_t>{0x01, 'a'}));
}

// A wait's abort keys are CTRL keys: the key behind CTRL's press is there at the first look,
// or the wait that asked sleeps on with it in the buffer.
TEST_F(FmrScanKeys, AKeyBehindItsShiftKeysIsAvailableAtTheFirstLook) {
    // The buffer holds 0x52, 0x1E, 0x9E, 0xD2. The first look has to pass over 0x52 and stop at
    // 0x1E; after the read, one more look clears both releases.
    press_with(0x1E, {CTRL});
    EXPECT_TRUE(key_available());
    EXPECT_EQ(read_key(), 0x01);
    EXPECT_FALSE(key_available()); // the releases are taken
    EXPECT_EQ(fmr_key_count(), 0);
}

TEST_F(FmrScanKeys, AReadThatMeetsShiftKeysTakesThemAndReadsOn) {
    // The buffer holds 0x53, 0x02, 0x82, 0xD3, 0x02, 0x82. The first read takes two words and
    // gives '!', the second takes three and gives '1', and 0x82 is left over.
    fmr_key_push(SHIFT);
    press(0x02);
    fmr_key_push(SHIFT | RELEASE);
    press(0x02);
    EXPECT_EQ(read_key(), '!');
    EXPECT_EQ(read_key(), '1');
    EXPECT_EQ(fmr_key_count(), 1); // the last release waits for the next look
}

// The keys that give the same value in all four tables, in the key-pad table's order: the
// value they give, and in key-pad mode their sequence (nullptr: the value as before),
// whatever is held.
TEST_F(FmrScanKeys, KeypadKeysGiveTheirValueOrInKeypadModeTheirSequence) {
    struct {
        uint8_t key;
        uint16_t value;
        const char *seq;
    } cases[] = {
        {0x36, '*', "\033OP"},  {0x37, '/', "\033OQ"},  {0x38, '+', "\033OR"},
        {0x39, '-', "\033OS"},  {0x3A, '7', "\033Ow"},  {0x3B, '8', "\033Ox"},
        {0x3C, '9', "\033Oy"},  {0x3D, '=', "\033Om"},  {0x3E, '4', "\033Ot"},
        {0x3F, '5', "\033Ou"},  {0x40, '6', "\033Ov"},  {0x42, '1', "\033Oq"},
        {0x43, '2', "\033Or"},  {0x44, '3', "\033Os"},  {0x45, 0x0D, nullptr},
        {0x46, '0', "\033Op"},  {0x47, '.', "\033Ol"},  {0x4A, '0', "\033On"},
        {0x4B, 0x7F, nullptr},  {0x4D, 0x10, "\033OA"}, {0x4E, 0x0C, nullptr},
        {0x4F, 0x02, "\033OD"}, {0x50, 0x0E, "\033OB"}, {0x51, 0x06, "\033OC"},
        {0x56, 0x0F, nullptr},  {0x6E, 0x10, nullptr},  {0x70, 0x0E, nullptr},
        {0x73, 0x0D, nullptr},  {0x7C, 0x03, nullptr},
    };
    for (auto &c : cases) {
        keypad_mode = false;
        press(c.key);
        EXPECT_EQ(codes(), std::vector<uint16_t>{c.value}) << std::hex << int(c.key);
        keypad_mode = true;
        std::vector<uint16_t> want{c.value};
        // A sequence replaces the key's value and is closed by KEY_NONE: key 0x4D gives 0x1B,
        // 0x4F, 0x41, KEY_NONE in place of 0x10.
        if (c.seq) {
            std::string seq(c.seq);
            want.assign(seq.begin(), seq.end());
            want.push_back(KEY_NONE);
        }
        press(c.key);
        EXPECT_EQ(codes(), want) << std::hex << int(c.key) << " in key-pad mode";
        // Keys without a sequence are left out of the modifier check, since they go through the
        // shift tables even in key-pad mode.
        if (!c.seq) continue;
        press_with(c.key, {SHIFT, CTRL});
        EXPECT_EQ(codes(), want) << std::hex << int(c.key) << " with SHIFT and CTRL";
    }
}

TEST_F(FmrScanKeys, APendingSequenceIsAvailableWithAnEmptyBuffer) {
    keypad_mode = true;
    // Only the press is pushed, with no release behind it. After the first read the buffer is
    // empty, so the remaining three codes can come only from what the keyboard itself remembers.
    fmr_key_push(0x4D);
    ASSERT_TRUE(key_available());
    EXPECT_EQ(read_key(), 0x1B);
    ASSERT_EQ(fmr_key_count(), 0);
    // The cast gives the braced list one element type, without which the loop's list would not
    // compile if KEY_NONE is not an int.
    for (uint16_t want : {0x4F, 0x41, int(KEY_NONE)}) {
        ASSERT_TRUE(key_available());
        EXPECT_EQ(read_key(), want);
    }
    EXPECT_FALSE(key_available());
}

TEST_F(FmrScanKeys, TheUsersKeysComeBackAsTheyWereTyped) {
    // A round trip: machine_key turns each host key into FM-R presses and releases, and the tables
    // must turn those back into the same character. Nothing is read until the end and the results
    // of machine_key are not looked at, so the whole run has to fit in the buffer; a refused key
    // would show as a gap in the codes.
    std::vector<uint16_t> want;
    for (uint32_t ch = 0x20; ch < 0x7F; ++ch) {
        machine_key(host_key{HK_CHAR, ch, false, false, false});
        want.push_back(uint16_t(ch));
    }
    machine_key(host_key{HK_CHAR, 'c', false, true, false});
    want.push_back(0x03);
    machine_key(host_key{HK_CHAR, 0x1B, false, false, false});
    want.push_back(0x1B);
    machine_key(host_key{HK_ENTER, 0, false, false, false});
    want.push_back(0x0D);
    machine_key(host_key{HK_BACKSPACE, 0, false, false, false});
    want.push_back(0x08);
    machine_key(host_key{HK_UP, 0, false, false, false});
    want.push_back(0x10);
    machine_key(host_key{HK_FUNCTION, 8, false, false, false});
    want.push_back(KEY_F8);
    machine_key(host_key{HK_FUNCTION, 5, true, false, false});
    want.push_back(KEY_SHIFT_F5);
    EXPECT_EQ(codes(), want);
}

TEST_F(FmrScanKeys, TheKeypadCommaTypesACommaInBothKeypadModes) {
    // Unlike a pad digit such as 7, which becomes ESC O w, the comma stays one plain code in
    // key-pad mode, with no KEY_NONE after it.
    for (bool keypad : {false, true}) {
        keypad_mode = keypad;
        EXPECT_TRUE(machine_key(host_key{HK_KEYPAD, ',', false, false, false}));
        EXPECT_EQ(codes(), std::vector<uint16_t>{','}) << "key-pad mode " << keypad;
    }
}

TEST_F(FmrScanKeys, SetupAndRestoreSwitchTheBiosMode) {
    EXPECT_EQ(fmr_int90_mode(), FMR_KEY_MODE_SCAN);
    // The mode handed back is the one the machine has at power-on. The set-up is repeated
    // afterwards so that TearDown's keyboard_restore has something to undo.
    keyboard_restore();
    EXPECT_EQ(fmr_int90_mode(), FMR_KEY_MODE_CHAR);
    keyboard_setup();
    EXPECT_EQ(fmr_int90_mode(), FMR_KEY_MODE_SCAN);
}

// --- character input mode ---

class FmrCharKeys : public ::testing::Test {
protected:
    void SetUp() override { start(true); }
    void TearDown() override { keyboard_restore(); }
};

TEST_F(FmrCharKeys, KeyCodesAreTheBiosCharacters) {
    // A high byte of 0x80 marks a word that comes from a function key. Only 0x81 to 0x8A under
    // that mark become KEY_F1 to KEY_F10: 0x8081 is F1, but 0x0081 is left as a character byte,
    // and 0x808B merely loses its mark.
    struct {
        uint16_t dx, want;
    } cases[] = {
        {0x8081, KEY_F1},   {0x8085, KEY_F5}, {0x808A, KEY_F10}, {0x0081, 0x0081},
        {0x808B, 0x008B},   {0x801B, 0x001B}, {0x0041, 'A'},     {0x00FC, 0x00FC},
        {0x0000, 0x0000},
    };
    for (auto &c : cases) {
        fmr_key_push(c.dx);
        EXPECT_EQ(codes(), std::vector<uint16_t>{c.want}) << std::hex << c.dx;
    }
}

TEST_F(FmrCharKeys, KeypadModeChangesNothing) {
    keypad_mode = true;
    machine_key(host_key{HK_UP, 0, false, false, false});
    machine_key(host_key{HK_KEYPAD, '7', false, false, false});
    EXPECT_EQ(codes(), (std::vector<uint16_t>{0x10, '7'}));
}

TEST_F(FmrCharKeys, FunctionKeysAreProgrammedAndGivenBack) {
    // keyboard_setup gives each function key one byte, 0x81 for F1 up to 0x8A for F10, which is
    // what lets read_key tell them apart.
    for (int n = 1; n <= 10; ++n) {
        int len;
        const uint8_t *b = fmr_function_key(n, &len);
        ASSERT_EQ(len, 1);
        EXPECT_EQ(b[0], 0x80 + n);
    }
    machine_key(host_key{HK_FUNCTION, 1, false, false, false});
    machine_key(host_key{HK_FUNCTION, 9, false, false, false});
    EXPECT_EQ(codes(), (std::vector<uint16_t>{KEY_F1, KEY_F9}));
    keyboard_restore();
    const char letters[] = "STUVWEJPQZ";
    for (int n = 1; n <= 10; ++n) {
        int len;
        const uint8_t *b = fmr_function_key(n, &len);
        ASSERT_EQ(len, 2);
        EXPECT_EQ(b[0], 0x1B);
        EXPECT_EQ(b[1], letters[n - 1]);
    }
    EXPECT_EQ(fmr_int90_mode(), FMR_KEY_MODE_CHAR);
    // Neither set-up nor hand-back changes the mode here, because the machine is already in
    // character mode; a change would also empty the key buffer.
    EXPECT_EQ(fmr_bios.mode_sets, 0u);
}

// Text from an input method, in both modes: 日本ｶ pasted and then "a\", in the line's coding
// system; a character that it cannot carry rings the buzzer once and sends nothing.
void typed_text_in_each_coding_system() {
    // The byte 0x5C occurs in both roles in the junet case: as the second half of 本 it carries
    // KEY_TEXT, and as the typed backslash it is a plain key code. The closing ESC ( B puts the
    // line back to ASCII before the 'a' goes out.
    struct {
        uint8_t coding;
        std::string bytes;
    } cases[] = {
        {CODING_JUNET, "\x1b$BF|K\\\x1b(I6\x1b(B"},
        {CODING_EUC, "\xc6\xfc\xcb\xdc\x8e\xb6"},
        {CODING_SJIS, "\x93\xfa\x96\x7b\xb6"},
        {CODING_UTF8, "\xe6\x97\xa5\xe6\x9c\xac\xef\xbd\xb6"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.coding));
        term_set_coding(c.coding);
        for (char32_t ch : std::u32string(U"日本ｶa\\"))
            machine_key(host_key{HK_CHAR, uint32_t(ch), false, false, false});
        std::vector<uint16_t> want;
        // The cast to uint8_t matters where char is signed: 0xC6 would otherwise widen to 0xFFC6
        // and overwrite the KEY_TEXT bits.
        for (char b : c.bytes)
            want.push_back(uint16_t(KEY_TEXT | uint8_t(b)));
        want.insert(want.end(), {'a', '\\'});
        // The buffer holds the text as UTF-8 and the conversion happens as codes() reads it, so
        // the coding set above must still be in force here.
        EXPECT_EQ(codes(), want);
    }
    term_set_coding(CODING_EUC);
    // The buzzer count runs on from earlier, so only its rise by one is checked. The character
    // that cannot be sent leaves one KEY_NONE, and the 'b' behind it arrives unharmed.
    uint32_t buzzes = fmr_bios.buzzer_on;
    machine_key(host_key{HK_CHAR, U'€', false, false, false});
    machine_key(host_key{HK_CHAR, 'b', false, false, false});
    EXPECT_EQ(codes(), (std::vector<uint16_t>{KEY_NONE, 'b'}));
    EXPECT_EQ(fmr_bios.buzzer_on, buzzes + 1);
    term_set_coding(CODING_JUNET);
}

// In this mode the 'a' and the backslash pass through the scan-code tables while the kanji come as
// text words, and the two must still keep their order.
TEST_F(FmrScanKeys, TypedTextGoesOutInTheLinesCodingSystem) {
    typed_text_in_each_coding_system();
}
TEST_F(FmrCharKeys, TypedTextGoesOutInTheLinesCodingSystem) {
    typed_text_in_each_coding_system();
}

} // namespace
