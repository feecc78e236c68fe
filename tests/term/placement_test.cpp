// Placing characters: wrap, insert mode, the C0 controls, tabs, line feed and the region.
#include "tests/term/script.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace {

// Entries give a name, the input and what must hold after it; a coding and lf_after_cr may follow.
// cup() counts columns from 1 and the expectations from 0, so cup(1, 80) + "A" is checked as
// text(1, 79, "A"). In row() a '.' stands for a blank cell. "A\0B\x7f"s needs its s suffix, since
// a plain literal would end at the zero byte, and "a\x07" "b" is cut in two because "\x07b" would
// be read as one hex escape. The static table is built on the first call and shared by both tests.
const std::vector<emu_case> &cases() {
    // clang-format off
    static const std::vector<emu_case> table = {
        {"text at the cursor", "AB", {text(1, 0, "AB"), cursor(1, 2), wrap(false)}},
        {"wrap to the next line", cup(1, 80) + "AB",
         {text(1, 79, "A"), text(2, 0, "B"), cursor(2, 1)}},
        {"last column: the cursor waits", cup(1, 80) + "A", {cursor(1, 79), wrap(true)}},
        {"pending wrap dropped after CR", cup(1, 80) + "A\rx",
         {row(1, "x" + std::string(78, '.') + "A"), row(2, ""), cursor(1, 1), wrap(false)}},
        {"pending wrap survives cursor moves back to the last column",
         cup(1, 80) + "A" CSI "D" CSI "C" "B", {text(1, 79, "A"), text(2, 0, "B")}},
        {"erase while the wrap is pending", numbered() + cup(1, 80) + "A" CSI "K",
         {blank(1, 79, 1), text(1, 0, "01"), row(2, "02"), cursor(1, 79), wrap(true)}},
        {"insert one cell while the wrap is pending", numbered() + cup(1, 80) + "A" CSI "@",
         {blank(1, 79, 1), row(2, "02"), cursor(1, 79)}},
        {"insert mode in the last column replaces it",
         cup(1, 79) + "xy\ra" CSI "4h" + cup(1, 80) + "z",
         {text(1, 78, "xz"), row(2, ""), wrap(true)}},
        {"insert mode pushes the line right", "abc\r" CSI "4h" "XY",
         {row(1, "XYabc"), cursor(1, 2), insert(true)}},
        {"two cells never straddle the line end",
         cup(1, 80) + "Q\rx" + cup(1, 80) + ESC "$B" "$\"",
         {text(1, 79, "Q"), wide(2, 0, 0x2422), cursor(2, 2)}},
        {"two cells from the last column of the region bottom scroll",
         numbered() + cup(24, 80) + ESC "$B" "$\"",
         {row(23, "24"), wide(24, 0, 0x2422), cursor(24, 2), transcript(1), ring_row(0, "01")}},
        {"two cells at column 78 leave the wrap pending",
         cup(1, 79) + ESC "$B" "$\"" ESC "(B" "z",
         {wide(1, 78, 0x2422), text(2, 0, "z"), cursor(2, 1)}},
        {"two cells at column 78: cursor on the last column", cup(1, 79) + ESC "$B" "$\"",
         {cursor(1, 79), wrap(true)}},
        {"insert mode: two cells from column 79 push the next line",
         cup(2, 1) + "abc" + cup(1, 80) + CSI "4h" ESC "$B" "$\"",
         {row(2, "<0422><8000>abc"), cursor(2, 2)}},
        {"NUL and DEL take a cell", "A\0B\x7f"s,
         {text(1, 2, "B"), cell(1, 3, 0x7F, 0), cursor(1, 4)}},
        {"BEL rings and places nothing", "a\x07" "b", {row(1, "ab"), bells(1)}},
        {"BS at column 0 stays", "\x08\x08x", {row(1, "x"), cursor(1, 1)}},
        {"BS moves left", "abc\x08\x08X", {row(1, "aXc"), cursor(1, 2)}},
        {"controls between the bytes of a pair", ESC "$B" "$\r\"", {wide(1, 0, 0x2422)}},
        {"tab to the next stop", "\tX\tY", {text(1, 8, "X"), text(1, 16, "Y"), cursor(1, 17)}},
        {"tab from 71 to 72", cup(1, 72) + "\tX", {text(1, 72, "X")}},
        {"tab from 72 starts the next line", cup(1, 73) + "\tX", {text(2, 0, "X"), row(1, "")}},
        {"tab from 79 starts the next line", cup(1, 80) + "\t", {cursor(2, 0)}},
        {"tab on the region bottom scrolls", numbered() + cup(24, 73) + "\t",
         {cursor(24, 0), row(23, "24"), row(24, ""), transcript(1)}},
        {"line feed keeps the column", "ab\ncd", {row(1, "ab"), text(2, 2, "cd")}},
        {"line feed on the bottom of a small region",
         numbered() + CSI "5;10r" + cup(10, 1) + "\n",
         {row(4, "04"), row(5, "06"), row(9, "10"), row(10, ""), row(11, "11"), row(1, "01"),
          row(24, "24"), cursor(10, 0), transcript(1), ring_row(0, "05")}},
        {"line feed below the region moves down", CSI "1;10r" + cup(20, 1) + "\n", {cursor(21, 0)}},
        {"line feed below the region stops on the last line",
         numbered() + CSI "1;10r" + cup(24, 3) + "x\n",
         {cursor(24, 3), row(24, "24x"), row(10, "10"), transcript(0)}},
        {"text scrolls the whole area into the transcript",
         "a\r\nb\r\n" + cup(24, 1) + "c\r\nd",
         {row(1, "b"), row(23, "c"), row(24, "d"), transcript(1), ring_row(0, "a")}},
        {"CR without lf_after_cr", "ab\rc", {row(1, "cb"), cursor(1, 1)}},
        {"CR with lf_after_cr", "ab\rc", {row(1, "ab"), row(2, "c")}, CODING_JUNET, true},
    };
    // clang-format on
    return table;
}

// The bytes go one at a time through term_show_byte, and run_cases resets the emulator before each
// entry, so no entry depends on the one above it. A failed expectation is reported under the
// entry's name and the rest of the table still runs.
TEST(Placement, Cases) {
    run_cases(cases());
}
// The same table goes through term_show_block, whole and then cut in two at each inner byte: a
// three-byte input is cut after byte 1 and after byte 2, a one-byte input not at all. The result
// is measured against the snapshot of the byte-by-byte run as well as against the entry's
// expectations, so a difference in parser or cursor state shows up even where the entry names
// nothing of the kind. New entries get this check without further work.
TEST(Placement, SplitAtEveryByte) {
    run_cases_split(cases());
}

} // namespace
