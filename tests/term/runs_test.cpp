// term_show_block takes runs of characters and whole sequences at once; it must leave
// exactly what term_show_byte leaves for the same bytes, wherever the blocks begin and end.
#include "tests/term/script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A small generator with fixed arithmetic, so a seed named in a failure message gives the same
// stream and block ends again on any machine. The unsigned 32-bit state wraps around by
// definition, without overflow trouble.
struct lcg {
    uint32_t s;
    // The comma makes this return the new state shifted right by 8, not the state itself. The low
    // bits of such a generator repeat after very few steps, the lowest one just alternating, and
    // below() would pass that pattern on for small n. From s = 1 the state becomes 1103527590 and
    // the result is 4310654.
    uint32_t next() { return s = s * 1103515245u + 12345u, s >> 8; }
    // Gives 0 to n - 1; n must be above zero, as it is the divisor. With the 4310654 above,
    // below(4) is 2.
    int below(int n) { return int(next() % uint32_t(n)); }
};

// Pieces that meet at every edge of the runs: text in each set, the line end and the
// last column, sequences, designations, shifts, insert mode, regions, odd bytes.
const std::vector<std::string> &pieces() {
    // The list serves every coding, so a pair that is a character in one of them arrives as odd
    // bytes in another, which the two feeds must also treat alike. Its length enters the draw in
    // run_stream: adding or removing a piece changes what each seed produces, and a seed noted
    // from an earlier failure then stands for another stream.
    static const std::vector<std::string> p = {"a",
                                               "Zq",
                                               "~\\",
                                               " ",
                                               "\r",
                                               "\n",
                                               "\r\n",
                                               "\t",
                                               "\b",
                                               "\x0e",
                                               "\x0f",
                                               "\x07",
                                               "\x7f",
                                               "\x00",
                                               ESC,
                                               CSI "5;70H",
                                               CSI "24;79H",
                                               CSI "1;78H",
                                               CSI "H",
                                               CSI "K",
                                               CSI "J",
                                               CSI "2J",
                                               CSI "4h",
                                               CSI "4l",
                                               CSI "7m",
                                               CSI "m",
                                               CSI "3;20r",
                                               CSI "r",
                                               CSI "2L",
                                               CSI "M",
                                               CSI "3@",
                                               CSI "2P",
                                               CSI "?1h",
                                               CSI "?1l",
                                               ESC "D",
                                               ESC "M",
                                               ESC "7",
                                               ESC "8",
                                               ESC "$B",
                                               ESC "$(D",
                                               ESC "(B",
                                               ESC "(I",
                                               ESC "(J",
                                               ESC "$A",
                                               "$\"",
                                               "0)",
                                               "\xa4\xa2",
                                               "\xb0\xa1",
                                               "\xa1",
                                               "\x8e\xb1",
                                               "\x8e",
                                               "\x8f\xb0\xa9",
                                               "\x8f",
                                               "\x8d",
                                               "\x9b",
                                               "\xa0",
                                               "\x82\xa0",
                                               "\x88\x9f",
                                               "\xe0\x40",
                                               "\xfc\xfc",
                                               "\x81",
                                               "\xb1",
                                               "\xdf",
                                               "\xff",
                                               std::string(70, 'x'),
                                               "\xa4\xa2\xa4\xa4\xa4\xa6",
                                               "\xe3\x81\x82",
                                               "\xe6\xbc\xa2\xe5\xad\x97",
                                               "\xe2\x94\x80\xe2\x94\x82",
                                               "\xce\xb1",
                                               "\xef\xbd\xb1",
                                               "\xc2\xa5",
                                               "\xe4\xb8\xa8",
                                               "\xf0\x9f\x98\x80",
                                               "\xcc\x81",
                                               "\xe3\x81",
                                               "\xed\xa0\x80",
                                               "\xf4\x90"};
    return p;
}

// Pieces that a block takes at once, and their edges: runs up to and past the last column,
// pairs split by a block end, sequences with long, odd and private parameters, designations
// of every set (and of none, one left under way, finals from 0x80 up), control bytes inside
// a sequence, and sequences that a block end cuts.
const std::vector<std::string> &run_pieces() {
    // The lengths matter. 90 letters pass the line end from whatever column they start in, while
    // 79 from column 0 fill columns 0 to 78 and stop one short. After the designation, 81 bytes
    // make 40 pairs and leave one first byte waiting. The lone CSI at the end leaves a sequence
    // open that swallows the start of whatever piece is drawn next.
    static const std::vector<std::string> p = {std::string(90, 'r'),
                                               std::string(79, 'q'),
                                               "\x1b$B" + std::string(81, '0'),
                                               "\x1b$B012\x1b(B",
                                               "\xb0\xa1\xb0\xa1\xb0\xa1\xb0",
                                               "\xa8\xa1\xa8\xa2\xf4\xa5\xf4\xa6",
                                               "\x1b$B\x28\x21\x74\x26\x28\x7f",
                                               std::string(26, 'u') + "\xe3\x81\x82\xce\xb1" +
                                                   "\xe3\x81\x82\xce\xb1",
                                               CSI "99999;99999H",
                                               CSI "12;34;56H",
                                               CSI ";5H",
                                               CSI "3\r4H",
                                               CSI "\x1b[5C",
                                               CSI "1\x80",
                                               CSI " q",
                                               CSI "?4h",
                                               ESC "(",
                                               ESC "(" CSI "5C",
                                               ESC "$(" CSI "5C",
                                               ESC "(J\\~" ESC "(I12" ESC "(B",
                                               ESC "$@0!" ESC "$(D0!" ESC "$A",
                                               ESC "$((B0!" ESC "(B",
                                               ESC "(\rB",
                                               ESC "$\xc2!!",
                                               ESC "$(\xc4",
                                               CSI};
    return p;
}

// Builds one test stream from the seed alone. The loop stops at the first length of 4000 or more,
// so the longest piece, 90 bytes, can bring it to 4089 at the most.
std::string run_stream(uint32_t seed) {
    lcg r{seed};
    std::string s;
    while (s.size() < 4000) {
        // One draw in four takes a run piece, one in four a single byte of any value, and the
        // other two an ordinary piece. The loose bytes break up sequences and pairs in places that
        // the lists do not foresee.
        int k = r.below(4);
        if (k == 0)
            s += run_pieces()[size_t(r.below(int(run_pieces().size())))];
        else if (k == 1)
            s += char(r.below(256));
        else
            s += pieces()[size_t(r.below(int(pieces().size())))];
    }
    return s;
}

// Four codings, two line feed settings and eight seeds make 64 streams, each fed twice.
TEST(Runs, ABlockLeavesWhatItsBytesLeave) {
    for (uint8_t coding : {CODING_JUNET, CODING_EUC, CODING_SJIS, CODING_UTF8})
        for (bool lf : {false, true})
            for (uint32_t seed = 1; seed <= 8; ++seed) {
                // The coding is added so that each one gets a stream of its own, and the factor
                // keeps the seeds of neighbouring rounds far apart.
                std::string s = run_stream(seed * 104729 + coding);
                // Block ends: random lengths from 1 to 64, and a few of the main loop's 1024.
                std::vector<size_t> ends;
                // A second generator, started from the bare seed, so that the block ends do not
                // follow the draws that built the stream.
                lcg r{seed};
                for (size_t at = 0; at < s.size();) {
                    // About one block in eight is 1024 bytes long, the others 1 to 64.
                    at += r.below(8) == 0 ? 1024 : size_t(1 + r.below(64));
                    // The last end is cut back to the stream's size: from 3990 a block of 64 in a
                    // stream of 4005 ends at 4005, not 4054. The ends therefore rise strictly and
                    // cover the stream to its final byte.
                    ends.push_back(std::min(at, s.size()));
                }
                // The snapshot at every block end, the blocks fed one way or the other.
                auto snapshots = [&](void (*feed)(const std::string &)) {
                    std::vector<std::string> at;
                    // The terminal is global state, so each pass has to start from a reset or the
                    // second would go on from the first.
                    emu_reset(coding, lf);
                    size_t from = 0;
                    for (size_t e : ends) {
                        feed(s.substr(from, e - from));
                        // Taking a snapshot settles the planes. Both passes do so at the same
                        // places, so it cannot make them differ by itself.
                        at.push_back(emu_snapshot());
                        from = e;
                    }
                    return at;
                };
                std::vector<std::string> bytes = snapshots(emu_feed),
                                         blocks = snapshots(emu_feed_block);
                // The first unequal pair places the fault: the snapshots at ends[i - 1] still
                // agreed, so it arose from the bytes between there and ends[i].
                for (size_t i = 0; i < ends.size(); ++i)
                    if (bytes[i] != blocks[i]) {
                        ADD_FAILURE()
                            << "coding " << int(coding) << " lf_after_cr " << lf << " seed " << seed
                            << ": differs after the block ending at " << ends[i];
                        // Leaves the whole test, as a difference usually carries on into the later
                        // snapshots and would only repeat itself.
                        return;
                    }
            }
}

} // namespace

namespace {

// F3 between the bytes of a character: what waits (a single shift, a first byte, a utf-8
// character, a JIS X0208 first byte) stays, and the runs of the next coding system must
// still leave what its bytes leave.
TEST(Runs, AfterACodingChangeMidCharacter) {
    const std::string waiting[] = {"\x8e", "\x8f\xb0", "\x82", "\xe3\x81", ESC "$B0"};
    // The text starts with plain letters, so the first of them meets whatever still waits. After
    // it come characters in utf-8, EUC and Shift JIS form, a cursor sequence, and enough letters
    // to pass the line end.
    const std::string text = std::string(30, 'a') + "\xe3\x81\x82\xa4\xa2\x82\xa0" + CSI "5C" +
                             "\xe2\x94\x80" + std::string(60, 'b') + "\r\n";
    const uint8_t codings[] = {CODING_JUNET, CODING_EUC, CODING_SJIS, CODING_UTF8};
    // Pairs with the same coding on both sides are kept: setting the coding again must be as
    // harmless as changing it.
    for (uint8_t from : codings)
        for (uint8_t to : codings)
            for (const std::string &w : waiting) {
                std::string at[2];
                for (int way = 0; way < 2; ++way) {
                    emu_reset(from);
                    // The waiting bytes go in singly on both ways, so that only the feeding of the
                    // text after the change can make the results differ.
                    emu_feed(w);
                    term_set_coding(to);
                    // The text is fed twice over, so its second copy starts from the state that
                    // the first one left.
                    if (way == 0)
                        emu_feed(text + text);
                    else
                        emu_feed_block(text + text);
                    at[way] = emu_snapshot();
                }
                // PrintToString shows the waiting bytes as escapes, since they are not printable
                // by themselves.
                EXPECT_EQ(at[0], at[1]) << "from " << int(from) << " to " << int(to) << " after "
                                        << testing::PrintToString(w);
            }
}

} // namespace

namespace {

// The first case after which the block leaves another screen than the same bytes one by
// one, on a screen reset to coding before the cases, or "".
std::string first_difference(const std::vector<std::string> &cases, uint8_t coding) {
    std::vector<std::string> at[2];
    for (int way = 0; way < 2; ++way) {
        emu_reset(coding);
        for (const std::string &c : cases) {
            (way == 0 ? emu_feed : emu_feed_block)(c);
            at[way].push_back(emu_snapshot());
        }
    }
    for (size_t i = 0; i < cases.size(); ++i)
        if (at[0][i] != at[1][i]) return testing::PrintToString(cases[i]);
    return "";
}

// Runs of every length from every column that matters (the first, those where eight cells
// reach the last column or the end of the planes, those that leave one or two sixteens and
// a part of one before the last column, the last two), on the first, a middle and
// the last line, each ended by a byte of each kind that ends a run in some coding system,
// in a rendition of their own: the block leaves after each run what the bytes leave.
TEST(Runs, EveryLengthFromEveryEdgeEndsAsItsBytesEnd) {
    const std::string text = "a\\~ Z}\\0x_"; // 0x5C shows as another code on the PC-9801
    const std::string ends[] = {"\r", "\x7f", "\x80", "\xa4\xa2", "\xdc", "\xff", CSI "m", "\x1f"};
    const int lines[] = {1, 12, 24}, cols[] = {1, 2, 9, 50, 60, 65, 72, 73, 74, 79, 80};
    for (uint8_t coding : {CODING_JUNET, CODING_EUC, CODING_SJIS, CODING_UTF8})
        for (const std::string &end : ends) {
            std::vector<std::string> cases;
            for (int line : lines)
                for (int col : cols)
                    for (size_t len = 0; len <= 35; ++len) {
                        std::string run;
                        for (size_t i = 0; i < len; ++i)
                            run += text[(i + size_t(col)) % text.size()];
                        cases.push_back(cup(line, col) + CSI "7m" + run + end + CSI "m" + "q");
                    }
            EXPECT_EQ(first_difference(cases, coding), "") << "coding " << int(coding);
        }
}

} // namespace

namespace {

// Long runs of JIS X0208 pairs with a pair of a rare row (box drawing, one the font lacks,
// the two that the PC-9801 keeps elsewhere, one beside them) or a byte that ends the run
// at each place of the run, from columns that leave the run whole or cut it at the row's
// end: the block leaves after each run what the bytes leave, in junet and in euc-japan.
TEST(Runs, PairRunsWithARarePairOrAnEndAnywhere) {
    const std::string rare[] = {"\x28\x21", "\x28\x40", "\x28\x7e", "\x74\x25",
                                "\x74\x26", "\x74\x27", "\x21\x28", "\x30\x74"};
    const std::string ends[] = {"\x1b(B", "\n", "\x1f", "A"};
    for (uint8_t coding : {CODING_JUNET, CODING_EUC}) {
        auto as_coding = [&](std::string pairs) {
            if (coding == CODING_EUC)
                for (char &c : pairs)
                    c = char(uint8_t(c) | 0x80);
            return pairs;
        };
        std::vector<std::string> cases;
        for (int col : {1, 3, 40, 49, 60})
            for (size_t at = 0; at < 12; ++at) {
                for (const std::string &r : rare) {
                    std::string pairs;
                    for (size_t k = 0; k < 20; ++k)
                        pairs += k == at ? r : std::string{char(0x30 + k), char(0x21 + 3 * k)};
                    cases.push_back(cup(7, col) + CSI "7m" +
                                    (coding == CODING_JUNET ? ESC "$B" : "") + as_coding(pairs) +
                                    "\x1b(B" CSI "m");
                }
                for (const std::string &e : ends) {
                    std::string pairs;
                    for (size_t k = 0; k < at; ++k)
                        pairs += std::string{char(0x50 + k), char(0x7e - k)};
                    cases.push_back(cup(9, col) + (coding == CODING_JUNET ? ESC "$B" : "") +
                                    as_coding(pairs) + e + as_coding("0!0\"0#0$0%0&0'0(0)0*") +
                                    "\x1b(B");
                }
            }
        EXPECT_EQ(first_difference(cases, coding), "") << "coding " << int(coding);
    }
}

} // namespace
