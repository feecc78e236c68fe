// utf-8: characters through the machine's own sets in the columns that the host counts,
// malformed input, and Japanese text that leaves the VRAM that euc-japan leaves.
#include "tests/term/script.h"

#include "platform/pc98/pc98.h"
#include "term/console.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <iconv.h>
#include <sstream>

namespace {

// Feeds utf-8 to the emulator and checks the cells and cursor that result. Two tables give
// expected cells for well-formed and malformed input, and their cases also run cut in two at each
// byte. The remaining tests need no expected cells: iconv turns the same text into EUC-JP, both
// forms are shown on fresh terminals, and the two screens must match. Where the C library gives a
// character one column, the euc-japan screen is first adjusted, since that coding shows it as a
// pair.
constexpr uint8_t UTF8 = CODING_UTF8;

// The geta mark's left cell alone: one column.
expect geta1(int line, int col) {
    // The first byte is the JIS row less 0x20 and the second the JIS cell, so the geta mark 0x222E
    // becomes 0x02 0x2E.
    return cell(line, col, 0x02, 0x2E);
}

// Some literals are broken before a letter, as in "\x82" "a", because a hex escape would otherwise
// take the a as another digit. cup counts columns from 1 and the expectations from 0, so cup(1,
// 80) goes with cell(1, 79). In insert mode the line moves by the width of the new character: a
// one-column alpha before "ab" leaves "ab" at column 1, a hiragana pair leaves it at column 2.
const std::vector<emu_case> &placement() {
    // clang-format off
    static const std::vector<emu_case> table = {
        {"hiragana takes a pair", "\xe3\x81\x82" "a",
         {wide(1, 0, 0x2422), text(1, 2, "a"), cursor(1, 3)}, UTF8},
        {"kanji takes a pair and leaves JIS X0208 in force", "\xe6\xbc\xa2",
         {wide(1, 0, 0x3441), cursor(1, 2), charset(CS_X0208)}, UTF8},
        {"half-width katakana takes one cell", "\xef\xbd\xb1\xef\xbe\x9f",
         {cell(1, 0, 0xB1, 0), cell(1, 1, 0xDF, 0), cursor(1, 2)}, UTF8},
        {"box drawing takes its line-drawing cell alone", "\xe2\x94\x80\xe2\x94\x83" "x",
         {cell(1, 0, 0x0C, 0x24), cell(1, 1, 0x0C, 0x27), text(1, 2, "x"), cursor(1, 3)}, UTF8},
        {"Greek takes its left cell alone", "\xce\xb1\xce\xb2",
         {cell(1, 0, 0x06, 0x41), cell(1, 1, 0x06, 0x42), cursor(1, 2)}, UTF8},
        {"the yen sign is JIS X0201 Roman, the backslash ASCII", "\xc2\xa5\\",
         {cell(1, 0, 0x5C, 0), cell(1, 1, 0xFC, 0), cursor(1, 2)}, UTF8},
        {"the NEC row: a circled one in one column", "\xe2\x91\xa0",
         {cell(1, 0, 0x0D, 0x21), cursor(1, 1)}, UTF8},
        {"an extension kanji of code page 932", "\xef\xa8\x91",
         {cell(1, 0, 0x59, 0x75), cell(1, 1, 0x80, 0x00), cursor(1, 2)}, UTF8},
        {"JIS X0212 that the font has, as euc-japan places it", "\xe4\xb8\xa8",
         {cell(1, 0, 0x59, 0x2D), cell(1, 1, 0x59, 0xAD), charset(CS_X0212)}, UTF8},
        {"JIS X0212 that the font lacks takes the geta mark", "\xe4\xb8\x82",
         {cell(1, 0, 0x02, 0x2E), cell(1, 1, 0x02, 0xAE), cursor(1, 2)}, UTF8},
        {"a one-column character of no set takes the geta's left cell", "\xc3\xa9" "x",
         {geta1(1, 0), text(1, 1, "x"), cursor(1, 2)}, UTF8},
        {"a two-column character of no set takes the geta pair", "\xf0\x9f\x98\x80",
         {cell(1, 0, 0x02, 0x2E), cell(1, 1, 0x80, 0x00), cursor(1, 2)}, UTF8},
        {"a combining mark takes no column", "e\xcc\x81x", {row(1, "ex"), cursor(1, 2)}, UTF8},
        {"a C1 control takes nothing", "a\xc2\x85" "b", {row(1, "ab"), cursor(1, 2)}, UTF8},
        {"one column in the last column waits for the wrap",
         cup(1, 80) + "\xe2\x94\x80" "x", {cell(1, 79, 0x0C, 0x24), text(2, 0, "x")}, UTF8},
        {"a pair in the last column goes to the next line", cup(1, 80) + "\xe3\x81\x82",
         {blank(1, 79, 1), wide(2, 0, 0x2422), cursor(2, 2)}, UTF8},
        {"a pair in column 78 sets the wrap", cup(1, 79) + "\xe3\x81\x82",
         {wide(1, 78, 0x2422), cursor(1, 79), wrap(true)}, UTF8},
        {"insert mode pushes the line by one cell", "ab" CSI "H" CSI "4h" "\xce\xb1",
         {cell(1, 0, 0x06, 0x41), text(1, 1, "ab"), cursor(1, 1)}, UTF8},
        {"insert mode pushes the line by two cells", "ab" CSI "H" CSI "4h" "\xe3\x81\x82",
         {wide(1, 0, 0x2422), text(1, 2, "ab"), cursor(1, 2)}, UTF8},
        {"a character inside a sequence ends it", CSI "2\xe3\x81\x82" "C",
         {row(1, "C"), escape(false), cursor(1, 1)}, UTF8},
        {"a designation holds until the next byte", ESC "$B" "ab", {row(1, "ab")}, UTF8},
        {"ESC ( I holds until the next byte", ESC "(I" "1", {row(1, "1")}, UTF8},
        {"controls act between characters", "\xe3\x81\x82\b\b\xe3\x81\x84",
         {wide(1, 0, 0x2424), cursor(1, 2)}, UTF8},
    };
    // clang-format on
    return table;
}

// A cut-off but valid beginning counts as one part, so E3 81 before A gives one geta. A byte that
// cannot follow its lead starts a new part: in E0 80 AF the 80 is not allowed after E0, so three
// getas appear and A lands in column 3. Several cases check only the last geta and the column of
// A, which fixes the number of cells used before it.
const std::vector<emu_case> &malformed() {
    // clang-format off
    static const std::vector<emu_case> table = {
        {"a stray continuation byte", "\x80" "A", {geta1(1, 0), text(1, 1, "A"), cursor(1, 2)}, UTF8},
        {"continuation bytes one geta each", "\x80\xbf" "A",
         {geta1(1, 0), geta1(1, 1), text(1, 2, "A")}, UTF8},
        {"a truncated sequence is one geta", "\xe3\x81" "A", {geta1(1, 0), text(1, 1, "A"), cursor(1, 2)}, UTF8},
        {"a truncated four-byte sequence is one geta", "\xf0\x9f\x98" "A",
         {geta1(1, 0), text(1, 1, "A"), cursor(1, 2)}, UTF8},
        {"an overlong two-byte form", "\xc0\xaf" "A", {geta1(1, 0), geta1(1, 1), text(1, 2, "A")}, UTF8},
        {"an overlong three-byte form", "\xe0\x80\xaf" "A",
         {geta1(1, 0), geta1(1, 1), geta1(1, 2), text(1, 3, "A")}, UTF8},
        {"an overlong four-byte form", "\xf0\x8f\xbf\xbf" "A", {geta1(1, 3), text(1, 4, "A")}, UTF8},
        {"a surrogate", "\xed\xa0\x80" "A", {geta1(1, 0), geta1(1, 2), text(1, 3, "A")}, UTF8},
        {"above U+10FFFF", "\xf4\x90\x80\x80" "A", {geta1(1, 0), geta1(1, 3), text(1, 4, "A")}, UTF8},
        {"lead bytes F5 to FF", "\xf5\x80\xfe\xff" "A", {geta1(1, 3), text(1, 4, "A")}, UTF8},
        {"a lead byte after a lead byte", "\xe3\xe3\x81\x82",
         {geta1(1, 0), wide(1, 1, 0x2422), cursor(1, 3)}, UTF8},
        {"a control ends a truncated sequence and acts", "ab\xe3\r" "c",
         {row(1, "cb<022E>"), cursor(1, 1)}, UTF8},
        {"ESC ends a truncated sequence and starts its own", "\xe3\x81" CSI "2C" "A",
         {geta1(1, 0), blank(1, 1, 2), text(1, 3, "A"), cursor(1, 4)}, UTF8},
        {"the last character of a line waits for its wrap", cup(1, 80) + "\xff" "A",
         {geta1(1, 79), text(2, 0, "A")}, UTF8},
    };
    // clang-format on
    return table;
}

// The split runs cut a three-byte character after its first and second byte, so a character begun
// in one block has to be completed by the next.
TEST(Utf8, CharactersTakeTheMachinesCellsInTheHostsColumns) {
    run_cases_split(placement());
}

// A block that ends inside a sequence is not malformed yet: E3 81, then A in the next block, must
// still give one geta.
TEST(Utf8, MalformedPartsShowOneGetaEachAndTheBytesAfterThem) {
    run_cases_split(malformed());
}

// --- against euc-japan ---

std::string convert(const std::string &in, const char *to, const char *from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1)) return {};
    std::string out(in.size() * 4 + 16, '\0');
    char *ip = const_cast<char *>(in.data()), *op = out.data();
    size_t il = in.size(), ol = out.size();
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // Failure returns an empty string, which is also the result for empty input, so callers must
    // tell the two apart where it matters.
    if (r == size_t(-1)) return {};
    out.resize(out.size() - ol);
    return out;
}

// The cells of the screen and the cursor after bytes in a coding system, in two blocks
// split at `split`.
std::string screen_after(const std::string &bytes, uint8_t coding, size_t split = 0) {
    emu_reset(coding);
    emu_feed_block(bytes.substr(0, split));
    con_sync_cursor();
    emu_feed_block(bytes.substr(split));
    std::string s = emu_snapshot();
    // The rest of the snapshot is dropped because internal state may differ between codings while
    // the screens agree. The column follows the two planes as one byte, and the line is the last
    // byte.
    return s.substr(0, 2 * PC98_PLANE_BYTES) + char(con_get_col()) + char(con_get_line());
}

struct locale_utf8 {
    // mbrtowc and wcwidth depend on this process-wide setting. The destructor puts "C" back even
    // when an ASSERT leaves the test early.
    locale_utf8() { std::setlocale(LC_CTYPE, "C.UTF-8"); }
    ~locale_utf8() { std::setlocale(LC_CTYPE, "C"); }
};

// Each JIS X0208 character: two columns take the cells that euc-japan gives it, one column
// the left one of them alone.
TEST(Utf8, EveryJisX0208CharacterAsInEucJapan) {
    locale_utf8 utf8;
    int checked = 0, one_column = 0;
    for (int c1 = 0xA1; c1 <= 0xFE; ++c1)
        for (int c2 = 0xA1; c2 <= 0xFE; ++c2) {
            std::string euc = {char(c1), char(c2)};
            std::string u = convert(euc, "UTF-8", "EUC-JP");
            if (u.empty()) continue;
            wchar_t wc;
            std::mbstate_t st{};
            ASSERT_EQ(std::mbrtowc(&wc, u.data(), u.size(), &st), u.size());
            int w = wcwidth(wc);
            ++checked;
            std::string want = screen_after(euc, CODING_EUC), got = screen_after(u, UTF8);
            if (w == 1) {
                ++one_column;
                // The left cell, then blanks where the right one was; the cursor one on.
                want.replace(size_t(PC98_ROW_BYTES) + 2, 2, 2, '\0');
                // The cursor column stands right after the two planes; the pair had left it at 2.
                want[2 * PC98_PLANE_BYTES] = 1;
            }
            ASSERT_EQ(w == 1 || w == 2, true) << std::hex << c1 << c2;
            // Only the first plane is compared, along with the cursor.
            std::string got_code = got.substr(0, PC98_PLANE_BYTES),
                        want_code = want.substr(0, PC98_PLANE_BYTES);
            if (got_code != want_code || got.back() != want.back() ||
                got[2 * PC98_PLANE_BYTES] != want[2 * PC98_PLANE_BYTES]) {
                ADD_FAILURE() << "EUC-JP " << std::hex << c1 << " " << c2 << " (width " << w
                              << ") differs";
                return;
            }
        }
    // Every assigned code of JIS X0208, and its box drawing, Greek and Cyrillic in one column.
    EXPECT_GE(checked, 6879);
    EXPECT_GE(one_column, 32 + 48 + 66);
}

// Text lines of only ASCII and two-column characters that EUC-JP has.
std::string two_column_lines(std::istream &in) {
    locale_utf8 utf8;
    std::string out, line;
    while (std::getline(in, line)) {
        std::string euc = convert(line, "EUC-JP", "UTF-8");
        // An empty result from a line that was not empty means that EUC-JP cannot hold it.
        if (euc.empty() && !line.empty()) continue;
        bool keep = true;
        const char *p = line.data(), *end = p + line.size();
        std::mbstate_t st{};
        while (keep && p < end) {
            wchar_t wc;
            size_t n = std::mbrtowc(&wc, p, size_t(end - p), &st);
            // The error returns of mbrtowc, size_t(-1) and size_t(-2), are larger than any
            // remaining length, so this one comparison catches them.
            if (n == 0 || n > size_t(end - p)) break;
            keep = (wc >= 0x20 && wc < 0x7F) || (wc >= 0x80 && wcwidth(wc) == 2);
            p += n;
        }
        // In EUC-JP, 0x8E leads half-width katakana and 0x8F leads JIS X0212. Later bytes of a
        // character start at 0xA1, so finding either value anywhere marks such a character. JIS
        // X0212 kanji are two columns wide and pass the width test above.
        for (size_t i = 0; keep && i < euc.size(); ++i)
            if (uint8_t(euc[i]) == 0x8E || uint8_t(euc[i]) == 0x8F) keep = false;
        if (keep) out += line + "\r\n";
    }
    return out;
}

// The whole text, and its lines up to about `split_bytes` bytes split in two blocks at
// every byte.
void expect_as_in_euc(const std::string &utf8_text, size_t split_bytes) {
    std::string euc = convert(utf8_text, "EUC-JP", "UTF-8");
    ASSERT_FALSE(euc.empty());
    ASSERT_EQ(screen_after(utf8_text, UTF8), screen_after(euc, CODING_EUC)) << "the whole text";
    // Takes the first line end at or after split_bytes, so the part stops between lines. When
    // there is none, npos makes the part the whole text.
    size_t end = utf8_text.find("\r\n", split_bytes);
    std::string part = utf8_text.substr(0, end == std::string::npos ? end : end + 2);
    std::string want = screen_after(convert(part, "EUC-JP", "UTF-8"), CODING_EUC);
    // Each split shows the whole part again, so the work grows with the square of its size: 4000
    // bytes mean about 16 million bytes shown.
    for (size_t k = 1; k < part.size(); ++k)
        if (screen_after(part, UTF8, k) != want) {
            ADD_FAILURE() << "split after byte " << k;
            return;
        }
}

TEST(Utf8, JapaneseTextAsInEucJapan) {
    std::ifstream sample(KOB_SOURCE_DIR "/tests/term/japanese_sample.txt");
    ASSERT_TRUE(sample.good());
    std::stringstream whole;
    whole << sample.rdbuf();
    std::string text = whole.str();
    // The sample has JIS X0208 text only, with LF line ends made CR LF.
    std::string crlf;
    for (char ch : text)
        crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    std::istringstream lines(text);
    // The filter ends each line it keeps with CR LF, so equality means that no line was dropped
    // and also that the sample ends with a line feed.
    ASSERT_EQ(two_column_lines(lines), crlf) << "the sample has a line that cannot be compared";
    expect_as_in_euc(crlf, crlf.size());
}

// Japanese manual pages, from the manpages-ja package.
TEST(Utf8, JapaneseManualPagesAsInEucJapan) {
    std::string text;
    for (const char *page : {"ls", "cp", "man", "bash"}) {
        std::string cmd = std::string("gzip -dc /usr/share/man/ja/man1/") + page + ".1.gz";
        FILE *f = popen(cmd.c_str(), "r");
        ASSERT_NE(f, nullptr);
        std::string raw;
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
            raw.append(buf, n);
        // popen succeeds once the shell starts, so a missing page shows up only here, in the exit
        // status of gzip.
        ASSERT_EQ(pclose(f), 0) << cmd << " (manpages-ja installed?)";
        std::istringstream in(raw);
        text += two_column_lines(in);
    }
    // The filter drops many kinds of line, so this makes sure that enough text is left to compare.
    ASSERT_GT(text.size(), 100000u);
    expect_as_in_euc(text, 4000);
}

} // namespace
