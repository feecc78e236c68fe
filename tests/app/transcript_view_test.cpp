// The F8 loop: which keys leave it, and the screen it leaves behind.
#include "platform/machine/machine.h"
#include "platform/pc98/pc98.h"
#include "term/console.h"
#include "term/keyboard.h"
#include "term/term.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Machine key codes of the PC-9801 keyboard.
constexpr uint8_t K_ESC = 0x00, K_Q = 0x10, K_P = 0x19, K_G = 0x21, K_J = 0x23, K_K = 0x24,
                  K_N = 0x2E, K_SPACE = 0x34, K_RETURN = 0x1C, K_F1 = 0x62;

class TranscriptView : public ::testing::Test {
  protected:
    void SetUp() override {
        static bool ready = term_init();
        ASSERT_TRUE(ready);
        pc98_key_flush();
        keypad_mode = false;
    }
    static void push(uint8_t code, uint8_t shift = 0) { ASSERT_TRUE(pc98_key_push(code, 0, shift)); }
};

TEST_F(TranscriptView, LeaveKeysAndOthers) {
    struct {
        const char *what;
        uint8_t code, shift;
        bool leaves;
    } cases[] = {
        {"q", K_Q, 0, true},           {"Q", K_Q, PC98_SHIFT, true},
        {"ESC", K_ESC, 0, true},       {"CTRL+G", K_G, PC98_CTRL, true},
        {"space", K_SPACE, 0, true},   {"k", K_K, 0, false},
        {"K", K_K, PC98_SHIFT, false}, {"j", K_J, 0, false},
        {"CTRL+P", K_P, PC98_CTRL, false}, {"CTRL+N", K_N, PC98_CTRL, false},
        {"RETURN", K_RETURN, 0, false}, {"F1", K_F1, 0, false},
    };
    for (auto &c : cases) {
        pc98_key_flush();
        push(c.code, c.shift);
        push(K_Q);
        transcript_view();
        // A leave key leaves the q behind; any other key lets the q end the loop.
        EXPECT_EQ(key_available(), c.leaves) << c.what;
        if (c.leaves) {
            EXPECT_EQ(read_key(), 'q') << c.what;
        }
    }
}

TEST_F(TranscriptView, LeavesTheScreenAsItWasWithTheCursorShown) {
    char line[32];
    for (int i = 0; i < 40; ++i) {
        snprintf(line, sizeof line, "line %d", i);
        term_puts(line);
        term_newline();
    }
    // The screen as the display shows it.
    uint8_t code[2][PC98_PLANE_BYTES], attr[2][PC98_PLANE_BYTES];
    int col, row;
    machine_snapshot(code[0], attr[0], &col, &row);
    for (int i = 0; i < 5; ++i) push(K_K);
    push(K_J);
    push(K_Q);
    transcript_view();
    machine_snapshot(code[1], attr[1], &col, &row);
    EXPECT_EQ(memcmp(code[0], code[1], sizeof code[0]), 0);
    EXPECT_EQ(memcmp(attr[0], attr[1], sizeof attr[0]), 0);
    EXPECT_TRUE(pc98_bios.cursor_visible);
}

} // namespace
