// Typed characters beyond ASCII in each coding system: single characters, every JIS X0208
// character back to its own code, and junet runs designated once.
#include "platform/pc98/pc98.h"
#include "term/console.h"
#include "term/keyboard.h"
#include "term/term.h"
#include "term/typed_text.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

namespace {

// Checks the bytes that typed characters beyond ASCII send, at two levels. Single characters go
// straight to the encoder, first from a table and then in a sweep of the 94 by 94 JIS X0208 grid
// with iconv as the reference. Whole strings go through the typed-text queue, where junet escape
// sequences and the bell for an uncarried character come in. The encoder takes the coding as an
// argument but the queue is given none, so the last test sets the terminal's coding before each
// case and puts junet back at the end.
constexpr uint8_t JUNET = CODING_JUNET, EUC = CODING_EUC, SJIS = CODING_SJIS, UTF8 = CODING_UTF8;

std::string bytes_of(char32_t ch, uint8_t coding, uint8_t *set) {
    // Four bytes hold the longest form expected here, a four-byte UTF-8 character. The returned
    // count sizes the string, so 0 gives the empty string that the table uses for a character not
    // carried.
    uint8_t out[4];
    int n = typed_char_bytes(ch, coding, set, out);
    return std::string(reinterpret_cast<char *>(out), size_t(n));
}

struct char_case {
    const char *name;
    char32_t ch;
    uint8_t coding;
    std::string bytes; // empty: the coding system cannot carry it
    uint8_t set = 0;   // checked in junet
};

TEST(TypedChar, EachCodingSystemCarriesWhatItHas) {
    // clang-format off
    const char_case cases[] = {
        {"hiragana", U'あ', JUNET, "\x24\x22", CS_X0208},
        {"hiragana", U'あ', EUC, "\xa4\xa2"},
        {"hiragana", U'あ', SJIS, "\x82\xa0"},
        {"hiragana", U'あ', UTF8, "\xe3\x81\x82"},
        {"half-width katakana", U'ｱ', JUNET, "\x31", CS_X0201_KANA},
        {"half-width katakana", U'ｱ', EUC, "\x8e\xb1"},
        {"half-width katakana", U'ｱ', SJIS, "\xb1"},
        {"JIS X0212", U'丂', JUNET, "\x30\x21", CS_X0212},
        {"JIS X0212", U'丂', EUC, "\x8f\xb0\xa1"},
        {"JIS X0212: not in Shift_JIS", U'丂', SJIS, ""},
        {"NEC row 13", U'①', JUNET, "\x2d\x21", CS_X0208},
        {"NEC row 13", U'①', EUC, "\xad\xa1"},
        {"NEC row 13", U'①', SJIS, "\x87\x40"},
        {"IBM extension: Shift_JIS only", U'ⅰ', SJIS, "\xfa\x40"},
        {"IBM extension: Shift_JIS only", U'ⅰ', EUC, ""},
        {"IBM extension: Shift_JIS only", U'ⅰ', JUNET, ""},
        {"wave dash", U'〜', SJIS, "\x81\x60"},
        {"wave dash", U'〜', EUC, "\xa1\xc1"},
        {"full-width tilde", U'～', SJIS, "\x81\x60"},
        {"parallel in its CP932 form", U'∥', EUC, "\xa1\xc2"},
        {"parallel in its CP932 form", U'∥', JUNET, "\x21\x42", CS_X0208},
        {"yen sign", U'¥', JUNET, "\x5c", CS_X0201_ROMAN},
        {"yen sign", U'¥', SJIS, "\x5c"},
        {"euro: UTF-8 only", U'€', JUNET, ""},
        {"euro: UTF-8 only", U'€', EUC, ""},
        {"euro: UTF-8 only", U'€', SJIS, ""},
        {"euro: UTF-8 only", U'€', UTF8, "\xe2\x82\xac"},
        {"two-byte UTF-8", U'é', UTF8, "\xc3\xa9"},
        {"four-byte UTF-8", U'😀', UTF8, "\xf0\x9f\x98\x80"},
        {"a surrogate is no character", char32_t(0xD800), UTF8, ""},
    };
    // clang-format on
    for (const char_case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in coding " + std::to_string(c.coding));
        uint8_t set = 0;
        EXPECT_EQ(bytes_of(c.ch, c.coding, &set), c.bytes);
        // In junet the bytes alone are ambiguous: 0x30 0x21 is one character in JIS X0212 and
        // another in JIS X0208, so the set must match too. A character that is not carried has no
        // set to compare.
        if (c.coding == JUNET && !c.bytes.empty()) {
            EXPECT_EQ(set, c.set);
        }
    }
}

// Every character of JIS X0208 that glibc decodes, typed as its Unicode form, goes out as
// the same code: in euc-japan its pair, in junet its JIS bytes, in ms-kanji the pair that
// converts back to it.
TEST(TypedChar, EveryJisX0208CharacterGoesOutAsItsCode) {
    iconv_t cd = iconv_open("UTF-32LE", "EUC-JP");
    ASSERT_NE(cd, iconv_t(-1));
    int checked = 0;
    for (int r = 0x21; r <= 0x7E; ++r) {
        for (int c = 0x21; c <= 0x7E; ++c) {
            char in[2] = {char(r | 0x80), char(c | 0x80)};
            unsigned char out[8];
            char *ip = in, *op = reinterpret_cast<char *>(out);
            size_t il = 2, ol = sizeof out;
            // Null arguments put the converter back in its initial state, so a pair that failed
            // leaves nothing behind for the next.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            // Codes without a character fail and are skipped. Exactly four of the eight bytes of
            // room must be left, which means that one UTF-32 character came out.
            if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1) || ol != 4) continue;
            char32_t ch = char32_t(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
            SCOPED_TRACE(testing::Message() << std::hex << r << c << " U+" << uint32_t(ch));
            uint8_t set;
            EXPECT_EQ(bytes_of(ch, EUC, &set), std::string(in, 2));
            EXPECT_EQ(bytes_of(ch, JUNET, &set), std::string({char(r), char(c)}));
            EXPECT_EQ(set, CS_X0208);
            std::string s = bytes_of(ch, SJIS, &set);
            // The next line indexes two bytes, so the size must be settled first. The pair is then
            // checked by converting it back: 0x82 0xA0 must give 0x2422.
            ASSERT_EQ(s.size(), 2u);
            EXPECT_EQ(sjis_to_jis(uint8_t(s[0]), uint8_t(s[1])), r << 8 | c);
            ++checked;
        }
    }
    iconv_close(cd);
    // Without this floor, a converter that failed on every pair would let the test pass with
    // nothing compared.
    EXPECT_GT(checked, 6800);
}

// The bytes that a row of typed characters queues, each followed at once by the next.
std::string run(const std::u32string &chars) {
    typed_text_queue q;
    std::string out;
    for (size_t i = 0; i < chars.size(); ++i) {
        // The last argument says whether another character follows. It is false for the final one,
        // after which the closing ESC ( B of a junet run is expected.
        typed_text_take(&q, chars[i], i + 1 < chars.size());
        while (typed_text_waiting(q)) {
            uint16_t k = typed_text_next(&q);
            EXPECT_EQ(k & 0xFF00, KEY_TEXT);
            out += char(k & 0xFF);
        }
    }
    return out;
}

TEST(TypedText, AJunetRunIsDesignatedOnceAndEndsInAscii) {
    struct {
        const char *name;
        uint8_t coding;
        std::u32string chars;
        std::string bytes;
        int bells;
    } cases[] = {
        {"one kanji", JUNET, U"日", "\x1b$BF|\x1b(B", 0},
        {"a run of kanji", JUNET, U"日本語", "\x1b$BF|K\\8l\x1b(B", 0},
        {"kanji, then katakana", JUNET, U"日本ｱｲ", "\x1b$BF|K\\\x1b(I12\x1b(B", 0},
        {"katakana, kanji, JIS X0212", JUNET, U"ｱ日丂", "\x1b(I1\x1b$BF|\x1b$(D0!\x1b(B", 0},
        {"an uncarried character ends the run", JUNET, U"日€本", "\x1b$BF|\x1b(B\x1b$BK\\\x1b(B",
         1},
        {"an uncarried character alone", JUNET, U"€", "", 1},
        {"euc-japan needs no designations", EUC, U"日ｱ€", "\xc6\xfc\x8e\xb1", 1},
        {"ms-kanji", SJIS, U"日ｱ", "\x93\xfa\xb1", 0},
        {"utf-8", UTF8, U"日€", "\xe6\x97\xa5\xe2\x82\xac", 0},
    };
    ASSERT_TRUE(term_init());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        term_set_coding(c.coding);
        // The bell counter runs on from case to case, so only its increase counts.
        uint32_t bells = pc98_bios.bells;
        EXPECT_EQ(run(c.chars), c.bytes);
        EXPECT_EQ(int(pc98_bios.bells - bells), c.bells);
    }
    term_set_coding(JUNET);
}

} // namespace
