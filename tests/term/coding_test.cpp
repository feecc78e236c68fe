// The three coding systems: junet designations and shifts, euc-japan, ms-kanji.
#include "tests/term/script.h"

#include "term/console.h"

#include <gtest/gtest.h>

namespace {

// Each table case feeds host bytes to the emulator under one coding system and compares the cells,
// cursor and parser state that result; a case that names no coding runs in junet. The table runs
// twice, whole and split, so state held between bytes is tested as well as the final screen. The
// other tests call the ms-kanji conversion directly and change the coding in the middle of a
// character. The terminal is one global object, so each hand-written sequence starts with
// emu_reset.
constexpr uint8_t EUC = CODING_EUC, SJIS = CODING_SJIS;

// A literal is broken where a hex digit follows a hex escape, since "\xb1A" would be read as a
// single escape. wide takes a JIS code: euc-japan A4 A2 with bit 7 cleared and ms-kanji 82 A0 both
// give 0x2422, which junet sends as $ and a double quote. cell takes the two stored bytes, and the
// right half of a character differs from the left by bit 7 of the second, as in 0x2D and 0xAD.
const std::vector<emu_case> &cases() {
    // clang-format off
    static const std::vector<emu_case> table = {
        // junet
        {"JIS X0208 after ESC $ B", ESC "$B" "$\"", {wide(1, 0, 0x2422), charset(CS_X0208)}},
        {"ESC $ @, ESC $ ( B and ESC $ ( ( B", ESC "$@" "$\"" ESC "$(B" "$$" ESC "$((B" "$&",
         {wide(1, 0, 0x2422), wide(1, 2, 0x2424), wide(1, 4, 0x2426)}},
        {"an odd byte shifts the pairing", ESC "$B" "$\"$" ESC "(B" "A",
         {wide(1, 0, 0x2422), blank(1, 2, 2), cursor(1, 4), charset(CS_ASCII), lead(false)}},
        {"ESC ( I katakana", ESC "(I" "1", {cell(1, 0, 0xB1, 0), charset(CS_X0201_KANA)}},
        {"SO and SI", "\x0e" "1\x0f" "1", {cell(1, 0, 0xB1, 0), text(1, 1, "1")}},
        {"ESC ( J Roman yen and ASCII backslash", ESC "(J" "\\" ESC "(B" "\\",
         {cell(1, 0, 0x5C, 0), cell(1, 1, 0xFC, 0), charset(CS_ASCII)}},
        {"JIS X0212 after ESC $ ( D", ESC "$(D" "0)",
         {cell(1, 0, 0x59, 0x2D), cell(1, 1, 0x59, 0xAD), charset(CS_X0212)}},
        {"JIS X0212 after ESC $ D", ESC "$D" "0)", {cell(1, 0, 0x59, 0x2D)}},
        {"GB 2312 places its bytes as ASCII", ESC "$A" "ab", {row(1, "ab"), charset(CS_GB2312)}},
        {"KS C 5601 places its bytes as ASCII", ESC "$C" "ab", {row(1, "ab"), charset(CS_KSC5601)}},
        {"unknown designations change nothing", ESC "$B" ESC "(Z" ESC "$Z" "$\"",
         {wide(1, 0, 0x2422), escape(false)}},
        {"a control byte completes a designation", "ab" ESC "(\rc", {row(1, "abc")}},
        {"bit 7 is not masked in junet", "\xb1", {cell(1, 0, 0xB1, 0)}},
        // euc-japan
        {"euc JIS X0208", "\xa4\xa2", {wide(1, 0, 0x2422), charset(CS_X0208), cursor(1, 2)}, EUC},
        {"euc SS2 katakana, then the set before it", "\xa4\xa2\x8e\xb1" "A",
         {wide(1, 0, 0x2422), cell(1, 2, 0xB1, 0), text(1, 3, "A"), charset(CS_ASCII)}, EUC},
        {"euc charset returns after SS2", "\xa4\xa2\x8e\xb1", {charset(CS_X0208)}, EUC},
        {"euc SS3 JIS X0212, then the set before it", "\x8f\xb0\xa9",
         {cell(1, 0, 0x59, 0x2D), cell(1, 1, 0x59, 0xAD), charset(CS_ASCII), cursor(1, 2)}, EUC},
        {"euc SS3 code not in the font shows the geta mark", "\x8f\xb0\xa1",
         {cell(1, 0, 0x02, 0x2E), cell(1, 1, 0x02, 0xAE)}, EUC},
        {"euc first byte then ASCII places nothing", "\xa4" "A",
         {blank(1, 0, 2), cursor(1, 2), charset(CS_ASCII)}, EUC},
        {"euc 0x80 is a one-cell ASCII byte", "\x80", {cell(1, 0, 0x80, 0), cursor(1, 1)}, EUC},
        {"euc byte after SS2 is taken whatever it is", "ab\x8e\r" "c",
         {row(1, "cb"), charset(CS_ASCII)}, EUC},
        {"euc designations hold until the next byte", ESC "$B" "ab", {row(1, "ab")}, EUC},
        // ms-kanji
        {"sjis JIS X0208", "\x82\xa0", {wide(1, 0, 0x2422), charset(CS_X0208)}, SJIS},
        {"sjis first byte 0xE0", "\xe0\x40", {wide(1, 0, 0x5F21)}, SJIS},
        {"sjis half-width katakana", "\xb1", {cell(1, 0, 0xB1, 0), charset(CS_X0201_KANA)}, SJIS},
        {"sjis 0x80, 0xA0 and 0xFD as one-cell bytes", "\x80\xa0\xfd",
         {cell(1, 0, 0x80, 0), cell(1, 1, 0xA0, 0), cell(1, 2, 0xFD, 0)}, SJIS},
        {"sjis CR after a first byte is a second byte", "ab\x82\r",
         {row(1, "ab<02EE><8000>"), cursor(1, 4)}, SJIS},
        {"sjis ASCII resets the set", "\xb1" "A", {text(1, 1, "A"), charset(CS_ASCII)}, SJIS},
    };
    // clang-format on
    return table;
}

TEST(Coding, Cases) {
    run_cases(cases());
}
// A designation, a first byte or a single shift must live in the terminal's state and not in one
// feed call, because a read from the line can end anywhere.
TEST(Coding, SplitAtEveryByte) {
    run_cases_split(cases());
}

// The pairs sit on the edges of the conversion. Second bytes skip 0x7F, so 0x7E gives 0x5F and
// 0x80 gives 0x60; from 0x9F on the next JIS row starts, so 81 9E is 0x217E and 81 9F is 0x2221.
// First bytes jump from 0x9F to 0xE0, yet the rows run on from 0x5E to 0x5F.
TEST(Coding, SjisToJis) {
    struct {
        uint8_t first, second;
        uint16_t jis;
    } table[] = {{0x82, 0xA0, 0x2422}, {0x81, 0x40, 0x2121}, {0xE0, 0x40, 0x5F21},
                 {0x81, 0x7E, 0x215F}, {0x81, 0x80, 0x2160}, {0x81, 0x9E, 0x217E},
                 {0x81, 0x9F, 0x2221}, {0xEA, 0xA4, 0x7426}, {0x9F, 0xFC, 0x5E7E}};
    for (auto &t : table)
        EXPECT_EQ(sjis_to_jis(t.first, t.second), t.jis)
            << std::hex << int(t.first) << " " << int(t.second);
}

// A change of coding system keeps a pending first byte and a pending single shift.
TEST(Coding, SetCodingKeepsWhatIsPending) {
    emu_reset(CODING_SJIS);
    emu_feed("\x82");
    // Setting the coding already in use must not drop the first byte either.
    term_set_coding(CODING_SJIS);
    emu_feed("\xa0");
    EXPECT_TRUE(emu_check({wide(1, 0, 0x2422)}).empty());

    emu_reset(CODING_JUNET);
    emu_feed(ESC "$B"
                 "$");
    term_set_coding(CODING_EUC);
    // The set falls back to ASCII at once, but the waiting byte 0x24 stays and still pairs with
    // 0xA2, whose bit 7 is cleared to give 0x22.
    EXPECT_EQ(term.charset, CS_ASCII);
    EXPECT_TRUE(term.lead_pending);
    emu_feed("\xa2"); // the euc-japan second byte completes the junet first byte
    EXPECT_TRUE(emu_check({wide(1, 0, 0x2422), cursor(1, 2)}).empty());

    emu_reset(CODING_EUC);
    emu_feed("\x8e");
    term_set_coding(CODING_EUC);
    emu_feed("\xb1"); // still the shifted byte, bit 7 cleared, now in ASCII
    // Without the change of coding these two bytes give the katakana cell 0xB1; here the reset to
    // ASCII makes it 0x31, the digit 1.
    EXPECT_FALSE(term.shift_pending);
    EXPECT_TRUE(emu_check({text(1, 0, "1"), charset(CS_ASCII), cursor(1, 1)}).empty());
}

} // namespace
