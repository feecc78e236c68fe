// The terminal's start and its save stack: the state record, term_init, and the levels of
// the emulator's screen state that go with each saved console screen.
//
// Pushes beyond SAVE_DEPTH levels are counted and keep nothing, so each pop meets its own
// push; a pop of an empty stack does nothing. Each level that keeps something holds a
// console level of the same number, which keeps the screen.
#include "term/console.h"
#include "term/keyboard.h"
#include "term/term.h"

term_state term;

namespace {

struct state_save {
    uint8_t charset;
    uint8_t coding;
    uint8_t insert_mode;
    uint8_t wrap_pending;
    uint16_t saved_col;
    uint16_t saved_line;
};
state_save levels[SAVE_DEPTH];
int depth;

} // namespace

// Sets up the console and a fresh state record; callable again for a new start, since the
// console keeps the transcript storage it has.
bool term_init() {
    if (!con_init()) return false;
    term = term_state{};
    term.saved_line = term_first_line;
    keypad_mode = false;
    keyboard_coding = term.coding;
    con_set_attr(0);
    con_set_colour(COLOUR_NORMAL);
    con_set_region(term_first_line, uint16_t(term_first_line + term_lines - 1));
    return true;
}

void term_push_state() {
    if (depth < SAVE_DEPTH) {
        con_push_screen(depth);
        levels[depth] = {term.charset,      term.coding,    term.insert_mode,
                         term.wrap_pending, term.saved_col, term.saved_line};
    }
    ++depth;
}

void term_pop_state() {
    if (depth == 0) return;
    if (--depth >= SAVE_DEPTH) return;
    const state_save &s = levels[depth];
    term.charset = s.charset;
    term.coding = s.coding;
    keyboard_coding = s.coding;
    term.insert_mode = s.insert_mode;
    term.wrap_pending = s.wrap_pending;
    term.saved_col = s.saved_col;
    term.saved_line = s.saved_line;
    con_pop_screen(depth);
}
