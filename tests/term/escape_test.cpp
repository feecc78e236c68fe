// Escape and control sequences: cursor moves, erasing, lines and cells, modes, rendition,
// the scroll region, saving the cursor, and sequences that break off.
#include "tests/term/script.h"

#include "term/console.h"

#include <gtest/gtest.h>

namespace {

// Feeds escape and control sequences to the terminal emulator and compares the state they leave
// with tables of expected results. A case holds a name, the bytes to feed and the checks to make
// afterwards; the table functions return their cases by reference to the tests at the end, which
// pass them to run_cases and run_cases_split. Checks count lines from 1 and columns from 0, while
// cup takes both from 1, so cup(5, 6) is cursor(5, 5). The tables are built on their first call
// from a test, when the strings at the top already exist, so cases can be put together from them.
const std::string N = numbered();
// DECSTBM does not move the cursor here, so the cases that set this region place the cursor with
// cup afterwards. CSI and ESC are string literals that join the literal beside them at compile
// time; a + is needed only next to a std::string, such as this one or the result of cup.
const std::string REGION_5_10 = CSI "5;10r";

// A lone CUP parameter is the column: 5H gives cursor(1, 4), while 5;H gives cursor(5, 0).
// Parameters are kept in 16 bits, so 65537 wraps to 1. From 32768 up CUP takes a value as 1, but
// CUF does not: 65535C from column 69 reaches 79, not 70. In the HTS and TBC case the tab must
// land on column 8: a stop set by ESC H would catch it at 4, and stops cleared by 3g would let it
// run past 8. ESC 7 and CSI s share one saved position.
const std::vector<emu_case> &cursor_cases() {
    // clang-format off
    static const std::vector<emu_case> table = {
        {"CUP home", cup(5, 5) + CSI "H", {cursor(1, 0)}},
        {"CUP 0;0 homes", cup(5, 5) + CSI "0;0H", {cursor(1, 0)}},
        {"CUP bottom right", CSI "24;80H", {cursor(24, 79)}},
        {"CUP clamps", CSI "99;99H", {cursor(24, 79)}},
        {"CUP one parameter is the column", CSI "5H", {cursor(1, 4)}},
        {"CUP empty column", CSI "5;H", {cursor(5, 0)}},
        {"CUP line and column", CSI "5;1H", {cursor(5, 0)}},
        {"CUP only the last two count", CSI "1;2;3H", {cursor(2, 2)}},
        {"CUP 32768 and above count as 1", cup(5, 5) + CSI "40000;65535H", {cursor(1, 0)}},
        {"CUP parameters wrap at 16 bits", cup(5, 5) + CSI "65537H", {cursor(1, 0)}},
        {"CUP ? is skipped anywhere", CSI "?5;?1?0H", {cursor(5, 9)}},
        {"CUU stops on the first line", cup(3, 1) + CSI "10A", {cursor(1, 0)}},
        {"CUU ignores the region", REGION_5_10 + cup(7, 1) + CSI "10A", {cursor(1, 0)}},
        {"CUU 0 counts as 1", cup(3, 5) + CSI "0A", {cursor(2, 4)}},
        {"CUD stops on the last line", REGION_5_10 + cup(7, 1) + CSI "99B", {cursor(24, 0)}},
        {"CUD", cup(3, 5) + CSI "B", {cursor(4, 4)}},
        {"CUF stops on the last column", cup(1, 70) + CSI "20C", {cursor(1, 79)}},
        {"CUF huge", cup(1, 70) + CSI "65535C", {cursor(1, 79)}},
        {"CUB stops at column 0", cup(1, 5) + CSI "10D", {cursor(1, 0)}},
        {"CUB", cup(1, 5) + CSI "D", {cursor(1, 3)}},
        {"DECSC and DECRC", cup(5, 6) + ESC "7" CSI "H" ESC "8", {cursor(5, 5)}},
        {"CSI s and CSI u", cup(5, 6) + CSI "s" CSI "H" CSI "u", {cursor(5, 5)}},
        {"CSI u restores what ESC 7 saved", cup(5, 6) + ESC "7" CSI "Hx" CSI "u", {cursor(5, 5)}},
        {"restore before any save", cup(5, 6) + ESC "8", {cursor(1, 0)}},
        {"HTS and TBC leave the stops", cup(1, 5) + ESC "H" CSI "g" CSI "3g\r\t",
         {cursor(1, 8)}},
    };
    // clang-format on
    return table;
}

const std::vector<emu_case> &screen_cases() {
    // clang-format off
    static const std::vector<emu_case> table = {
        {"ED 2 homes and erases to the region bottom", N + REGION_5_10 + cup(3, 3) + CSI "2J",
         {cursor(1, 0), row(1, ""), row(10, ""), row(11, "11"), row(24, "24")}},
        {"ED from the cursor", N + cup(3, 2) + CSI "J",
         {row(2, "02"), row(3, "0"), row(4, ""), row(24, ""), cursor(3, 1)}},
        {"ED 1 as ED", N + cup(3, 2) + CSI "1J", {row(3, "0"), row(4, ""), row(24, "")}},
        {"ED stops at the region bottom", N + REGION_5_10 + cup(7, 1) + CSI "J",
         {row(6, "06"), row(7, ""), row(10, ""), row(11, "11")}},
        {"ED below the region erases the line only", N + REGION_5_10 + cup(12, 2) + CSI "J",
         {row(12, "1"), row(13, "13"), row(24, "24")}},
        {"EL", N + cup(3, 2) + CSI "K", {row(3, "0"), row(4, "04")}},
        {"EL 1 and EL 2 as EL", N + cup(3, 2) + CSI "1K" + cup(4, 2) + CSI "2K",
         {row(3, "0"), row(4, "0"), row(5, "05")}},
        {"IL", N + REGION_5_10 + cup(7, 1) + CSI "2L",
         {row(6, "06"), row(7, ""), row(8, ""), row(9, "07"), row(10, "08"), row(11, "11"),
          cursor(7, 0), transcript(0)}},
        {"IL beyond the region bottom", N + REGION_5_10 + cup(7, 1) + CSI "99L",
         {row(6, "06"), row(7, ""), row(10, ""), row(11, "11")}},
        {"IL below the region changes nothing", N + REGION_5_10 + cup(12, 1) + CSI "L",
         {row(11, "11"), row(12, "12"), row(13, "13"), row(24, "24")}},
        {"DL", N + REGION_5_10 + cup(7, 1) + CSI "2M",
         {row(6, "06"), row(7, "09"), row(8, "10"), row(9, ""), row(10, ""), row(11, "11"),
          transcript(0)}},
        {"DL below the region changes nothing", N + REGION_5_10 + cup(12, 1) + CSI "3M",
         {row(11, "11"), row(12, "12"), row(13, "13")}},
        {"DL on the region bottom", N + REGION_5_10 + cup(10, 1) + CSI "M",
         {row(9, "09"), row(10, ""), row(11, "11")}},
        {"DCH", "abcdef" + cup(1, 2) + CSI "2P", {row(1, "adef"), cursor(1, 1)}},
        {"DCH in the last column", N + cup(1, 80) + "Z" + cup(1, 80) + CSI "P",
         {blank(1, 79, 1), row(2, "02")}},
        {"DCH huge", N + cup(1, 2) + CSI "999P", {row(1, "0"), row(2, "02")}},
        {"ICH", "abc" + cup(1, 2) + CSI "2@",
         {text(1, 0, "a"), blank(1, 1, 2), text(1, 3, "bc"), cursor(1, 1)}},
        {"ICH 0 counts as 1", "abc" + cup(1, 1) + CSI "0@", {row(1, ".abc")}},
        {"ICH beyond the line end stays on the line", N + cup(1, 79) + CSI "65535@",
         {row(1, "01"), row(2, "02")}},
        {"ICH in the last column", N + cup(1, 80) + "Z" + cup(1, 80) + CSI "@",
         {blank(1, 79, 1), row(2, "02")}},
        {"IND scrolls the region, the cursor stays", N + REGION_5_10 + cup(7, 3) + ESC "D",
         {row(4, "04"), row(5, "06"), row(9, "10"), row(10, ""), row(11, "11"), cursor(7, 2),
          transcript(1), ring_row(0, "05")}},
        {"IND from below the region", N + REGION_5_10 + cup(20, 1) + ESC "D",
         {row(5, "06"), row(20, "20"), cursor(20, 0), transcript(1)}},
        {"RI scrolls the region down", N + REGION_5_10 + cup(7, 3) + ESC "M",
         {row(5, ""), row(6, "05"), row(10, "09"), row(11, "11"), cursor(7, 2), transcript(0)}},
    };
    // clang-format on
    return table;
}

// These values hold with the host's colours off. Normal text is 0x81, green; SGR 7 gives 0xA5,
// which is cyan 0xA0 with reverse 0x04 and 0x01. A later sequence replaces the flag but keeps the
// cyan, so 7 and then 4 gives 0xA9, and 7 and then 1 gives 0xA1. Within one sequence only the last
// value counts: 7;1 never reaches cyan and gives 0x81. Erased cells take the normal attribute, not
// the current one. For DECSTBM a lone parameter is the bottom line, and a region of fewer than two
// lines leaves the old one in force.
const std::vector<emu_case> &mode_cases() {
    // clang-format off
    static const std::vector<emu_case> table = {
        {"SM 4 inserts", "bc\r" CSI "4h" "a", {row(1, "abc"), insert(true)}},
        {"SM ?4 inserts", CSI "?4h", {insert(true)}},
        {"RM 4 ends it", CSI "4h" CSI "4l" "bc\ra", {row(1, "ac"), insert(false)}},
        {"SM 1 key-pad", CSI "1h", {keypad(true)}},
        {"SM ?1 key-pad", CSI "?1h", {keypad(true)}},
        {"ESC = leaves the key-pad", ESC "=", {keypad(false)}},
        {"ESC > leaves the key-pad", CSI "?1h" ESC ">", {keypad(true)}},
        {"RM ?1", CSI "?1h" CSI "?1l", {keypad(false)}},
        {"other modes", CSI "20h" CSI "7h", {keypad(false), insert(false)}},
        {"SGR 7", CSI "7mA", {attr(1, 0, 0xA5)}},
        {"erase after SGR 7 leaves normal blanks", "xyz\r" CSI "7m" CSI "K" "A",
         {attr(1, 0, 0xA5), blank(1, 1, 79)}},
        {"SGR 7 then 4: underline in cyan", CSI "7m" CSI "4mA", {attr(1, 0, 0xA9)}},
        {"SGR 0 after them", CSI "7m" CSI "4m" CSI "mA", {attr(1, 0, 0x81)}},
        {"SGR 1;7 is reverse only", CSI "1;7mA", {attr(1, 0, 0xA5)}},
        {"SGR 7;1 is bold only, without a mark", CSI "7;1mA", {attr(1, 0, 0x81)}},
        {"SGR 7 then 1 keeps the colour", CSI "7m" CSI "1mA", {attr(1, 0, 0xA1)}},
        {"SGR 5 blinks", CSI "5mA", {attr(1, 0, 0x83)}},
        {"SGR colours are normal", CSI "7m" CSI "32mA", {attr(1, 0, 0x81)}},
        {"DECSTBM one parameter is the bottom", CSI "12r", {region(1, 12)}},
        {"DECSTBM", CSI "5;10r", {region(5, 10)}},
        {"DECSTBM needs two lines", CSI "5;10r" CSI "5;5r" CSI "6;5r", {region(5, 10)}},
        {"DECSTBM empty is the whole area", CSI "5;10r" CSI "r", {region(1, 24)}},
        {"DECSTBM clamps", CSI "0;99r", {region(1, 24)}},
        {"DECSTBM 32768 and above", CSI "40000;23r", {region(1, 23)}},
        {"DECSTBM last two lines", CSI "23;24r", {region(23, 24)}},
        {"DECSTBM leaves the cursor", cup(3, 3) + CSI "5;10r", {cursor(3, 2)}},
    };
    // clang-format on
    return table;
}

// A byte that breaks off a sequence is swallowed with it, and what follows is plain text. In the
// first case the CR does not return the cursor: 2J lands after ab, where a CR that was carried out
// would leave 2J at the start of the line. A final that is merely unknown, as in 5X, ends its
// sequence without showing anything. The wrap pending after a character in column 79 outlives even
// CSI H, so wrap(true) is expected together with cursor(1, 0).
const std::vector<emu_case> &broken_cases() {
    // clang-format off
    static const std::vector<emu_case> table = {
        {"a CR ends a sequence", "ab" CSI "1\r2J", {row(1, "ab2J"), escape(false)}},
        {"ESC ESC shows the rest", "ab" ESC ESC "[K", {row(1, "ab[K")}},
        {"ESC ) is no designation", ESC ")0", {row(1, "0")}},
        {"CSI > c shows the final", CSI ">c", {row(1, "c")}},
        {"requests are consumed", CSI "6n" CSI "c" ESC "Z" CSI "0c", {row(1, ""), cursor(1, 0)}},
        {"unknown escapes are consumed", "a" ESC "c" ESC "E" "b", {row(1, "ab")}},
        {"unknown finals are consumed", "a" CSI "5f" CSI "5X" "b", {row(1, "ab")}},
        {"parser waits mid-sequence", CSI "12;", {escape(true)}},
        {"no sequence changes the pending wrap", cup(1, 80) + "A" CSI "H" CSI "K" ESC "7",
         {wrap(true), cursor(1, 0)}},
    };
    // clang-format on
    return table;
}

// The host's colours (-C), in the PC-9801's attribute byte: the colour bits 5 to 7 (1 blue,
// 2 red, 4 green), 0x01, blink 0x02, reverse 0x04, underline 0x08.
const std::vector<emu_case> &host_colour_cases() {
    // clang-format off
    static const std::vector<emu_case> table = {
        {"30 to 37 in the machine's eight",
         CSI "30mk" CSI "31mr" CSI "32mg" CSI "33my" CSI "34mb" CSI "35mm" CSI "36mc" CSI "37mw",
         {attr(1, 0, 0x01), attr(1, 1, 0x41), attr(1, 2, 0x81), attr(1, 3, 0xC1),
          attr(1, 4, 0x21), attr(1, 5, 0x61), attr(1, 6, 0xA1), attr(1, 7, 0xE1)}},
        {"90 to 97 as 30 to 37", CSI "91mr" CSI "94mb" CSI "97mw",
         {attr(1, 0, 0x41), attr(1, 1, 0x21), attr(1, 2, 0xE1)}},
        {"39 and 0 return to the normal colour",
         CSI "31mr" CSI "39mn" CSI "35mm" CSI "0mn" CSI "36m" CSI "mn",
         {attr(1, 0, 0x41), attr(1, 1, 0x81), attr(1, 2, 0x61), attr(1, 3, 0x81),
          attr(1, 4, 0x81)}},
        {"a colour keeps the flag, a flag keeps the colour", CSI "4m" CSI "31mA" CSI "5mB",
         {attr(1, 0, 0x49), attr(1, 1, 0x43)}},
        {"both values of a sequence: bold and blue, ls's directory", CSI "01;34mA",
         {attr(1, 0, 0x21)}},
        {"a flag after the colour in one sequence", CSI "31;4mA", {attr(1, 0, 0x49)}},
        {"the last two values count", CSI "40;33;01mA", {attr(1, 0, 0xC1)}},
        {"a background is reverse in its colour", CSI "41mA" CSI "30;42mB" CSI "37;44mC",
         {attr(1, 0, 0x45), attr(1, 1, 0x85), attr(1, 2, 0x25)}},
        {"black and the default background are none",
         CSI "34;40mA" CSI "m" CSI "41m" CSI "49mB" CSI "43;100mC",
         {attr(1, 0, 0x21), attr(1, 1, 0x81), attr(1, 2, 0x81)}},
        {"op of kob-color: both colours back", CSI "31;42mA" CSI "39;49mB",
         {attr(1, 0, 0x85), attr(1, 1, 0x81)}},
        {"the foreground comes back after the background", CSI "31;42mA" CSI "49mB",
         {attr(1, 0, 0x85), attr(1, 1, 0x41)}},
        {"SGR 7 alone is reverse in cyan, after a colour in that colour", CSI "7mA" CSI "32;7mB",
         {attr(1, 0, 0xA5), attr(1, 1, 0x85)}},
        {"reverse swaps a background back: text in its colour", CSI "7m" CSI "30;43mA",
         {attr(1, 0, 0xC1)}},
        {"other values return to the normal rendition", CSI "31;4m" CSI "22mA", {attr(1, 0, 0x81)}},
        {"erase after a background leaves normal blanks", "xyz\r" CSI "41m" CSI "K" "A",
         {attr(1, 0, 0x45), blank(1, 1, 79)}},
    };
    // clang-format on
    return table;
}

// Runs cases with the host's colours on, whole and split at every byte.
struct host_colours_on {
    // The flag is shared with the emulator and outlasts a test, so it is tied to the life of this
    // object.
    host_colours_on() { term_host_colours = true; }
    // Runs however the test's scope is left, also after a failed check. It sets false rather than
    // the earlier value, so an inner object of this type would switch the colours off for the
    // outer one. The mode table depends on this: with the flag left on, 7 and then 32 would keep
    // the reverse instead of giving 0x81.
    ~host_colours_on() { term_host_colours = false; }
};

// The object needs a name: a temporary would be destroyed at the end of its statement, and both
// runs would go on with the colours off. The split run of this table is here and not in
// SplitAtEveryByte because it needs the flag too.
TEST(Escape, HostColourCases) {
    host_colours_on on;
    run_cases(host_colour_cases());
    run_cases_split(host_colour_cases());
}

// The case that restores before any save expects the home position although cases ahead of it save
// (5, 5), so it holds only if the saved cursor does not carry over from case to case.
TEST(Escape, CursorCases) {
    run_cases(cursor_cases());
}
// The transcript counts are totals, so transcript(1) after one IND also needs N to fill the 24
// lines without scrolling.
TEST(Escape, ScreenCases) {
    run_cases(screen_cases());
}
// Several cases check that a mode is off after others have turned it on, so the order of the table
// must not matter.
TEST(Escape, ModeCases) {
    run_cases(mode_cases());
}
// The case that ends in the middle of a sequence leaves the parser waiting; without a fresh start
// the next case would lose its first bytes to it.
TEST(Escape, BrokenCases) {
    run_cases(broken_cases());
}
// Cuts fall inside sequences too, so the parser has to keep its state and the parameters read so
// far from one call to the next. A case that passes whole but fails here points to something lost
// between calls.
TEST(Escape, SplitAtEveryByte) {
    run_cases_split(cursor_cases());
    run_cases_split(screen_cases());
    run_cases_split(mode_cases());
    run_cases_split(broken_cases());
}

} // namespace
