// The console: the screen model that every machine carries out, and the files that carry
// out each part (M is the machine's folder, console/pc98 or console/fmr).
//
//   geometry      term_cols, term_lines, term_first_line, scroll_top, scroll_bottom
//                 (console/common.cpp)
//   rendition     ATTR_*, COLOUR_*, con_set_attr, con_set_colour,
//                 con_set_host_rendition (M/screen.cpp)
//   cursor        con_init, con_get_col, con_get_line, con_set_cursor, con_advance1,
//                 con_advance2, con_sync_cursor, con_hide_cursor, con_show_cursor
//                 (M/screen.cpp); con_home (console/common.cpp)
//   placing       con_put_ascii, con_put_ascii_run, con_put_x0201, con_put_x0208,
//                 con_put_x0208_left, con_put_x0208_run, con_put_x0212 (M/cells.cpp)
//   controls      con_bell (M/screen.cpp); con_backspace, con_carriage_return,
//                 con_line_feed, con_tab (console/common.cpp)
//   lines         con_set_region, con_scroll_up, con_scroll_down, con_insert_line,
//                 con_delete_line (console/common.cpp, on the row moves of
//                 term/console_machine.h)
//   cells         con_insert_chars, con_delete_char, con_erase_eol (M/cells.cpp);
//                 con_erase_below (console/pc98/rows.cpp, console/fmr/cells.cpp);
//                 con_clear_area (console/common.cpp)
//   status row    con_status_clear, con_status_put_char, con_status_put_text
//                 (console/pc98/screen.cpp, console/fmr/cells.cpp)
//   saving        SAVE_DEPTH, con_push_screen, con_pop_screen (M/save.cpp)
//   transcript    con_view_enter, con_view_back, con_view_forward, con_view_leave
//                 (console/common.cpp)
//
// Lines are console line numbers: 0 is the top row, the status row included.
// Each machine's console defines the operations that touch its video memory;
// console/common.cpp defines those that only combine others on top of the machine
// primitives of term/console_machine.h.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint8_t ATTR_BOLD = 0x01;
constexpr uint8_t ATTR_UNDERLINE = 0x04;
constexpr uint8_t ATTR_BLINK = 0x08;
constexpr uint8_t ATTR_REVERSE = 0x10;

constexpr uint8_t COLOUR_NORMAL = 4;  // green
constexpr uint8_t COLOUR_REVERSE = 5; // cyan

constexpr int TRANSCRIPT_LINES = 120;

// The screen save levels that keep something; the save stack (term_push_state,
// term_pop_state) counts the pushes beyond them.
constexpr int SAVE_DEPTH = 4;

// Set by con_init, read-only afterwards.
extern uint16_t term_cols;
extern uint16_t term_lines;
extern uint16_t term_first_line;

// The scroll region, inclusive console lines; changed only by con_set_region and the save stack.
extern uint16_t scroll_top;
extern uint16_t scroll_bottom;

bool con_init();
uint16_t con_get_col();
uint16_t con_get_line();
void con_set_cursor(uint16_t col, uint16_t line);
uint16_t con_advance1();
uint16_t con_advance2();
void con_home();
void con_sync_cursor();
void con_hide_cursor();
void con_show_cursor();

void con_put_ascii(uint8_t ch);
// Bytes from p on, each placed as con_put_ascii and con_advance1 would, while they lie
// from 0x20 up to below top, at most n of them; returns how many it placed. The caller
// keeps n within the cells before the last column, so that none of them wraps.
size_t con_put_ascii_run(const uint8_t *p, size_t n, uint16_t top);
void con_put_x0201(uint8_t b);
void con_put_x0208(uint8_t c1, uint8_t c2);
// One cell: the left cell of con_put_x0208 alone, which the machine shows as the whole
// character in one column (a character that takes one column on a UTF-8 host).
void con_put_x0208_left(uint8_t c1, uint8_t c2);
// Pairs of bytes from p on, each placed as con_put_x0208(first & mask, second & mask) and
// con_advance2 would, while both bytes of the pair are from low up, within n bytes;
// returns how many bytes it placed. The caller keeps n within the cells before the last
// column, so that no pair reaches it.
size_t con_put_x0208_run(const uint8_t *p, size_t n, uint8_t low, uint8_t mask);
void con_put_x0212(uint8_t c1, uint8_t c2);

void con_bell();
void con_backspace();
void con_carriage_return();
void con_line_feed();
void con_tab();

void con_set_region(uint16_t top, uint16_t bottom);
void con_scroll_up();
void con_scroll_down();
void con_insert_line();
void con_delete_line();

void con_insert_chars(uint16_t n);
void con_delete_char();
void con_erase_eol();
void con_erase_below();
void con_clear_area();

void con_set_attr(uint8_t flags);
void con_set_colour(uint8_t colour);
// A rendition whose colour the host chose (the host's colours, kob -C): the flags as
// con_set_attr takes them, and the colour number shown as it is, among the machine's eight;
// con_set_colour goes back to the console's own way.
void con_set_host_rendition(uint8_t flags, uint8_t colour);

void con_status_clear();
void con_status_put_char(uint16_t pos, uint8_t ch);
void con_status_put_text(uint16_t pos, const char *text);

// Level 0..SAVE_DEPTH-1 keeps the screen, the cursor and the scroll region; its pop puts
// them back and frees what the level held. A level whose copies could not be allocated
// keeps the cursor and the region alone, and its pop puts back only those.
void con_push_screen(int level);
void con_pop_screen(int level);

void con_view_enter();
bool con_view_back();
bool con_view_forward();
void con_view_leave();
