// The little of the console that the keyboard needs, for tests that run it without the
// emulator: the terminal state (for keypad_mode) and the visible cursor brought to the
// DOS cursor bytes, as the PC-9801 console does it.
#include "platform/pc98/pc98.h"
#include "term/console.h"
#include "term/term.h"

term_state term;

namespace {
int shown_col = -1, shown_row = -1;
}

void con_sync_cursor() {
    if (pc98_cursor_col == shown_col && pc98_cursor_row == shown_row) return;
    shown_col = pc98_cursor_col;
    shown_row = pc98_cursor_row;
    pc98_int18_cursor_at(uint16_t(shown_row * PC98_ROW_BYTES + shown_col * 2));
}
