// The console operations that only combine others: the controls, con_home, clearing the
// terminal area, the scroll region and its line moves, and the transcript ring with its
// viewing. They act through the machine console's cursor operations and the primitives of
// term/console_machine.h, so both machines share them. Also the key-pad mode and the
// coding system of typed text, which both keyboards read.
#include "term/console.h"
#include "term/console_machine.h"
#include "term/keyboard.h"
#include "term/transcript.h"

uint16_t term_cols;
uint16_t term_lines;
uint16_t term_first_line;
uint16_t scroll_top;
uint16_t scroll_bottom;

bool keypad_mode;
uint8_t keyboard_coding;

uint16_t tr_write;
bool tr_full;
uint16_t tr_view_top;
uint16_t tr_view_bottom;

namespace {

uint16_t last_line() {
    return uint16_t(term_first_line + term_lines - 1);
}

uint16_t slot_add(uint16_t slot, int delta) {
    int s = (slot + delta) % TRANSCRIPT_LINES;
    return uint16_t(s < 0 ? s + TRANSCRIPT_LINES : s);
}

uint16_t region_height() {
    return uint16_t(scroll_bottom - scroll_top + 1);
}

} // namespace

// --- controls ---

void con_backspace() {
    uint16_t col = con_get_col();
    if (col > 0) con_set_cursor(uint16_t(col - 1), con_get_line());
}

void con_carriage_return() {
    con_set_cursor(0, con_get_line());
}

// Below the region the cursor moves down to the last line of the terminal area and stays
// there: nothing scrolls, since no region holds that line.
void con_line_feed() {
    uint16_t line = con_get_line();
    if (line == scroll_bottom)
        con_scroll_up();
    else if (line < last_line())
        con_set_cursor(con_get_col(), uint16_t(line + 1));
}

void con_tab() {
    uint16_t col = con_get_col();
    if (col >= term_cols - 8) {
        con_carriage_return();
        con_line_feed();
    } else {
        con_set_cursor(uint16_t((col / 8 + 1) * 8), con_get_line());
    }
}

void con_home() {
    con_set_cursor(0, term_first_line);
}

void con_clear_area() {
    for (uint16_t line = term_first_line; line <= last_line(); ++line)
        con_rows_up(line, line);
}

// --- the scroll region ---

void con_set_region(uint16_t top, uint16_t bottom) {
    scroll_top = top;
    scroll_bottom = bottom;
}

void con_scroll_up() {
    tr_append(scroll_top);
    con_rows_up(scroll_top, scroll_bottom);
}

void con_scroll_down() {
    con_rows_down(scroll_top, scroll_bottom);
}

// With the cursor below the region there are no lines to move, and nothing changes.
void con_insert_line() {
    uint16_t line = con_get_line();
    if (line <= scroll_bottom) con_rows_down(line, scroll_bottom);
}

void con_delete_line() {
    uint16_t line = con_get_line();
    if (line <= scroll_bottom) con_rows_up(line, scroll_bottom);
}

// --- the transcript ring ---

void tr_reset() {
    tr_write = 0;
    tr_full = false;
    tr_view_top = tr_view_bottom = 0;
}

void tr_append(uint16_t line) {
    con_ring_store(tr_write, line);
    if (++tr_write == TRANSCRIPT_LINES) {
        tr_write = 0;
        tr_full = true;
    }
}

void con_view_enter() {
    for (uint16_t line = scroll_top; line <= scroll_bottom; ++line)
        tr_append(line);
    tr_view_bottom = slot_add(tr_write, -1);
    tr_view_top = slot_add(tr_write, -region_height());
}

bool con_view_back() {
    if (tr_view_top == 0 && !tr_full) return false;
    if (slot_add(tr_view_top, -1) == tr_write) return false;
    tr_view_top = slot_add(tr_view_top, -1);
    tr_view_bottom = slot_add(tr_view_bottom, -1);
    con_rows_down(scroll_top, scroll_bottom);
    con_ring_load(tr_view_top, scroll_top);
    return true;
}

bool con_view_forward() {
    if (slot_add(tr_view_bottom, 1) == tr_write) return false;
    tr_view_top = slot_add(tr_view_top, 1);
    tr_view_bottom = slot_add(tr_view_bottom, 1);
    con_rows_up(scroll_top, scroll_bottom);
    con_ring_load(tr_view_bottom, scroll_bottom);
    return true;
}

void con_view_leave() {
    tr_write = slot_add(tr_write, -region_height());
    uint16_t slot = tr_write;
    for (uint16_t line = scroll_top; line <= scroll_bottom; ++line) {
        con_ring_load(slot, line);
        slot = slot_add(slot, 1);
    }
}
