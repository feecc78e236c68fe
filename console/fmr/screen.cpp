// FM-R console: set-up from the console BIOS, the program's cursor, the visible cursor, the
// bell and the rendition.
#include "console/fmr/fmr_console.h"
#include "platform/far/far.h"
#include "term/console.h"
#include "term/transcript.h"

uint16_t fmr_col;
uint16_t fmr_row;
uint32_t fmr_cell;
uint8_t fmr_attr = 0x05;
uint8_t *fmr_ring_cells;
uint8_t *fmr_ring_kanji;

namespace {

uint8_t attr_flags;            // 0x20 bold, 0x10 blink, 0x08 reverse
uint8_t attr_colour = COLOUR_NORMAL;
uint8_t attr_one = 0x01;       // 0x01, or 0 for a colour that the host chose
uint16_t visible_col = FMR_NO_POSITION, visible_row = FMR_NO_POSITION;
far_ptr ring_cells_block, ring_kanji_block;
uint16_t ring_cols;            // the row width the ring blocks were allocated for

// The colour, 0x01 and the flag bits combine by OR: COLOUR_REVERSE (5) with reverse is 0x0D.
// A host's colour goes without the 0x01, so that all eight show.
void update_attr() { fmr_attr = uint8_t(attr_colour | attr_one | attr_flags); }

void free_block(far_ptr &p) {
    if (!far_null(p)) far_free(p);
    p = far_ptr{};
}

// The ring is allocated by the first call and kept; a later call (a new start of the
// terminal) finds it, and allocates anew only when the row width changed.
bool ring_blocks() {
    if (fmr_ring_cells && fmr_ring_kanji && ring_cols == term_cols) return true;
    free_block(ring_cells_block);
    free_block(ring_kanji_block);
    uint32_t bytes = uint32_t(TRANSCRIPT_LINES) * fmr_row_bytes();
    ring_cells_block = far_alloc(bytes);
    ring_kanji_block = far_alloc(bytes);
    fmr_ring_cells = far_addr(ring_cells_block);
    fmr_ring_kanji = far_addr(ring_kanji_block);
    ring_cols = term_cols;
    return fmr_ring_cells && fmr_ring_kanji;
}

} // namespace

uint32_t fmr_row_bytes() { return 2u * term_cols; }

// The geometry is the BIOS's screen: DL columns (at most 80, at least 40, so that the status
// field fits the row) and DH rows, of which the last is the status row.
bool con_init() {
    uint16_t size = fmr_int91_screen_size();
    uint16_t cols = size & 0xFF, rows = size >> 8;
    if (cols > FMR_MAX_COLS) cols = FMR_MAX_COLS;
    if (cols < FMR_MIN_COLS) cols = FMR_MIN_COLS;
    if (rows < FMR_MIN_ROWS) rows = FMR_MIN_ROWS;
    term_cols = cols;
    term_lines = uint16_t(rows - 1);
    if (!ring_blocks()) return false;
    tr_reset();
    term_first_line = 0;
    fmr_text_settle();
    uint16_t at = fmr_int91_cursor_get();
    uint16_t col = uint16_t((at & 0xFF) - 1), row = uint16_t((at >> 8) - 1);
    if (col >= term_cols) col = 0;
    if (row > term_lines) row = 0;
    con_set_cursor(col, row);
    visible_col = visible_row = FMR_NO_POSITION;
    fmr_int91_ah09(0x61);
    return true;
}

uint16_t con_get_col() { return fmr_col; }
uint16_t con_get_line() { return fmr_row; }

void con_set_cursor(uint16_t col, uint16_t line) {
    fmr_col = col;
    fmr_row = line;
    fmr_cell = fmr_offset(col, line);
}

uint16_t con_advance1() {
    uint16_t old = fmr_col;
    fmr_col = uint16_t(old + 1);
    fmr_cell += 2;
    return old;
}

uint16_t con_advance2() {
    fmr_col = uint16_t(fmr_col + 2);
    fmr_cell += 4;
    return fmr_col;
}

void con_sync_cursor() {
    if (fmr_col == visible_col && fmr_row == visible_row) return;
    visible_col = fmr_col;
    visible_row = fmr_row;
    fmr_int91_cursor_at(uint16_t((visible_row + 1) << 8 | (visible_col + 1)));
}

void fmr_forget_visible_cursor() { visible_col = visible_row = FMR_NO_POSITION; }

void con_hide_cursor() { fmr_int91_cursor_hide(0x01); }
void con_show_cursor() { fmr_int91_cursor_hide(0x00); }

void con_bell() {
    fmr_int91_buzzer(0x05);
    volatile int turns = 0;
    while (turns < 16384) turns = turns + 1;
    fmr_int91_buzzer(0x00);
}

void con_set_attr(uint8_t flags) {
    attr_flags = 0;
    if (flags & ATTR_BOLD) attr_flags |= FMR_ATTR_BOLD;
    if (flags & ATTR_BLINK) attr_flags |= FMR_ATTR_BLINK;
    if (flags & ATTR_REVERSE) attr_flags |= FMR_ATTR_REVERSE;
    update_attr();
}

void con_set_colour(uint8_t colour) {
    attr_colour = uint8_t(colour & FMR_ATTR_COLOUR);
    attr_one = 0x01;
    update_attr();
}

void con_set_host_rendition(uint8_t flags, uint8_t colour) {
    attr_colour = uint8_t(colour & FMR_ATTR_COLOUR);
    attr_one = 0;
    con_set_attr(flags);
}
