// The status field: its columns as they stand in the PC-9801 status row.
#include "app/app.h"
#include "app/settings.h"
#include "platform/dos/dos.h"
#include "platform/pc98/pc98.h"
#include "term/console.h"
#include "term/keyboard.h"
#include "term/term.h"
#include "xfer/xfer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Calendar time of a local date and time under the test's TZ.
int32_t local_time(int year, int mon, int day, int h, int m, int s) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = mon - 1;
    t.tm_mday = day;
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    // A negative value lets mktime work out daylight time from TZ.
    t.tm_isdst = -1;
    return int32_t(mktime(&t));
}

class StatusField : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "JST-9", 1);
        tzset();
        // Being static, this initialises the terminal once for the process, while the assertion is
        // repeated for every test.
        static bool ready = term_init();
        ASSERT_TRUE(ready);
        settings_defaults();
        keypad_mode = false;
        carrier_seen = false;
        call_clock = call_clock_rec{};
        capture_on = false;
        capture_name[0] = '\0';
        memset(pc98_text_code, 0x11, PC98_ROW_BYTES); // a trace that every redraw must clear
        memset(pc98_text_attr, 0x11, PC98_ROW_BYTES);
    }
    // The 40 code bytes of the field (status positions 0 to 39, screen columns 40 to 79).
    static std::string field() {
        std::string s;
        // A text cell takes two bytes, so column c has its code at c * 2; the high byte is left
        // out here and checked by the tests.
        for (int c = 40; c < 80; ++c) s += char(pc98_text_code[c * 2]);
        return s;
    }
};

// The field is laid out as follows: the keypad mark at position 2, the coding letter at 4, the
// times from 6, the charge from 19 and the capture name from 26. The name has 12 places, filled
// from the left with blanks or cut at the end. A charge over four characters pushes its brace to
// the right, and the capture box covers what reaches 26: -32768 shows as -3276 and its brace is
// gone.
TEST_F(StatusField, ColumnsInEachState) {
    struct {
        const char *what;
        bool keypad;
        uint8_t coding;
        bool carrier;
        int begin_h, begin_m, now_h, now_m;
        int16_t charge;
        const char *capture; // nullptr: no capture
        const char *expect;
    } cases[] = {
        {"at start", false, 0, false, 0, 0, 0, 0, 0, nullptr,
         "   [j](__:__-__:__){\\   0}              "},
        {"a call", true, 1, true, 9, 5, 9, 17, 40, nullptr,
         "  \xDB[e](09:05-09:17){\\  40}              "},
        {"carrier gone", false, 2, false, 9, 5, 9, 17, 0, nullptr,
         "   [m](__:__-__:__){\\   0}              "},
        {"utf-8", false, 3, false, 0, 0, 0, 0, 0, nullptr,
         "   [u](__:__-__:__){\\   0}              "},
        {"date capture", false, 0, false, 0, 0, 0, 0, 0, "970304.msg",
         "   [j](__:__-__:__){\\   0}[  970304.msg]"},
        {"long name", false, 0, false, 0, 0, 0, 0, 0, "averylongname.txt",
         "   [j](__:__-__:__){\\   0}[averylongnam]"},
        {"wide charge", false, 0, true, 23, 59, 0, 1, 12340, nullptr,
         "   [j](23:59-00:01){\\12340}             "},
        {"wide charge, capture", false, 0, true, 23, 59, 0, 1, -32768, "a.log",
         "   [j](23:59-00:01){\\-3276[       a.log]"},
    };
    for (auto &c : cases) {
        keypad_mode = c.keypad;
        settings.selected_coding = c.coding;
        carrier_seen = c.carrier;
        // The seconds, 30 at the begin and 59 now, must leave no mark on the minutes shown. The
        // begin is set even without a carrier, where the field has to show blanks in place of the
        // times.
        call_clock.call_begin = local_time(1997, 3, 14, c.begin_h, c.begin_m, 30);
        // The record holds the begin both as seconds and broken down, so the two are set together.
        dos_localtime(call_clock.call_begin, &call_clock.call_begin_tm);
        // A current hour below the begin hour stands for the next day: 23:59 and 00:01 become the
        // 14th and the 15th.
        call_clock.clock_now = local_time(1997, 3, c.now_h < c.begin_h ? 15 : 14, c.now_h,
                                          c.now_m, 59);
        call_clock.charge = c.charge;
        capture_on = c.capture != nullptr;
        strcpy(capture_name, c.capture ? c.capture : "");
        status_draw();
        EXPECT_EQ(field(), c.expect) << c.what;
        // Blank cells count as well: all 40 must have a zero high byte and the same attribute.
        for (int col = 40; col < 80; ++col) {
            EXPECT_EQ(pc98_text_code[col * 2 + 1], 0) << c.what << " column " << col;
            EXPECT_EQ(pc98_text_attr[col * 2], 0xA5) << c.what << " column " << col;
        }
        // Nothing is written left of the field.
        for (int b = 0; b < 80; ++b) {
            // These 80 bytes are the 40 cells left of the field. They are filled in SetUp and not
            // again between cases, so a stray write by an earlier case would show too.
            ASSERT_EQ(pc98_text_code[b], 0x11) << c.what;
            ASSERT_EQ(pc98_text_attr[b], 0x11) << c.what;
        }
    }
}

// The first draw fills the optional parts, keypad mark, times, charge and capture name. The second
// must blank them all, since the expected text is the one at start.
TEST_F(StatusField, RedrawLeavesNoTraceOfAnEarlierState) {
    keypad_mode = true;
    capture_on = true;
    strcpy(capture_name, "x.msg");
    carrier_seen = true;
    call_clock.charge = 30;
    status_draw();
    keypad_mode = false;
    capture_on = false;
    capture_name[0] = '\0';
    carrier_seen = false;
    call_clock.charge = 0;
    status_draw();
    EXPECT_EQ(field(), "   [j](__:__-__:__){\\   0}              ");
}

} // namespace
