// PC-9801 console: set-up, the cursor in the DOS console work area, the visible cursor,
// the bell, the rendition and the status row.
#include "console/pc98/text_screen.h"
#include "platform/far/far.h"
#include "term/console.h"
#include "term/transcript.h"

#include <cstring>

uint32_t pc98_cell;
uint32_t pc98_col;
uint8_t pc98_attr = PC98_BLANK_ATTR;
uint8_t pc98_blank_code[PC98_ROW_BYTES];
uint8_t pc98_blank_attr[PC98_ROW_BYTES];
uint8_t *pc98_ring_code;
uint8_t *pc98_ring_attr;

namespace {

constexpr uint32_t RING_BYTES = TRANSCRIPT_LINES * PC98_ROW_BYTES; // 19200 per plane

// Kept apart from the colour so that either can change without the other; update_attr joins them
// with bit 0, and the starting values give 0x80 | 0x01 = 0x81, equal to PC98_BLANK_ATTR.
uint8_t attr_flags;           // bits 1 to 3 of the attribute byte
uint8_t attr_colour = 4 * 32; // bits 5 to 7
// Where the BIOS cursor was last put. PC98_NO_POSITION matches no real cell, so the next
// con_sync_cursor cannot skip its BIOS call.
uint16_t visible_col = PC98_NO_POSITION, visible_row = PC98_NO_POSITION;

uint8_t *ring_block(uint8_t *have) {
    if (have) return have;
    return far_addr(far_alloc(RING_BYTES));
}

void update_attr() {
    pc98_attr = uint8_t(attr_colour | 0x01 | attr_flags);
}

// On a terminal wider than 40 columns, status positions count from the middle of the row: position
// 0 is column 40, and position 40 gives 80, which the callers drop.
uint16_t status_column(uint16_t pos) {
    return term_cols > 40 ? uint16_t(pos + 40) : pos;
}

} // namespace

// The ring is allocated by the first call and kept; a later call (a new start of the
// terminal) finds it and only resets the ring's positions.
bool con_init() {
    term_cols = PC98_COLS;
    term_lines = PC98_ROWS - 1;
    pc98_ring_code = ring_block(pc98_ring_code);
    pc98_ring_attr = ring_block(pc98_ring_attr);
    // A block that was obtained stays in its pointer, so another call asks only for the one still
    // null.
    if (!pc98_ring_code || !pc98_ring_attr) return false;
    tr_reset();
    term_first_line = 1;
    std::memset(pc98_blank_code, 0x00, sizeof pc98_blank_code);
    std::memset(pc98_blank_attr, PC98_BLANK_ATTR, sizeof pc98_blank_attr);
    visible_col = visible_row = PC98_NO_POSITION;
    // The column must be taken over before the settle, which computes pc98_cell from it.
    pc98_col = pc98_cursor_col;
    pc98_settle();
    return true;
}

// Settling can move the cursor row within the planes, so its cell offset is computed anew.
void pc98_settle() {
    pc98_text_settle();
    pc98_cell = pc98_plane_offset(pc98_col, pc98_cursor_row);
}

uint16_t con_get_col() {
    return uint16_t(pc98_col);
}
uint16_t con_get_line() {
    return pc98_cursor_row;
}

void con_set_cursor(uint16_t col, uint16_t line) {
    pc98_col = col;
    pc98_cursor_col = uint8_t(col);
    pc98_cursor_row = uint8_t(line);
    pc98_cell = pc98_plane_offset(col, line);
}

// Returns the column before the step, while con_advance2 returns the one after: from column 10
// they give 10 and 12. Neither checks for the end of the row.
uint16_t con_advance1() {
    uint32_t old = pc98_col, next = old + 1;
    pc98_col = next;
    pc98_cursor_col = uint8_t(next);
    pc98_cell += 2;
    return uint16_t(old);
}

uint16_t con_advance2() {
    pc98_col += 2;
    pc98_cursor_col = uint8_t(pc98_col);
    pc98_cell += 4;
    return uint16_t(pc98_col);
}

void con_sync_cursor() {
    // Comes before the early return because rows may have moved while the cursor stayed put; it
    // also makes pc98_offset valid below.
    pc98_settle();
    if (pc98_col == visible_col && pc98_cursor_row == visible_row) return;
    visible_col = uint16_t(pc98_col);
    visible_row = pc98_cursor_row;
    pc98_int18_cursor_at(pc98_offset(visible_col, visible_row));
}

void pc98_forget_visible_cursor() {
    visible_col = visible_row = PC98_NO_POSITION;
}

void con_hide_cursor() {
    pc98_int18_cursor_off();
}
void con_show_cursor() {
    pc98_int18_cursor_on();
}

void con_bell() {
    pc98_intdc_putc(0x07);
}

void con_set_attr(uint8_t flags) {
    // Starting from zero turns off each flag the caller leaves out.
    attr_flags = 0;
    if (flags & ATTR_BLINK) attr_flags |= 0x02;
    if (flags & ATTR_REVERSE) attr_flags |= 0x04;
    if (flags & ATTR_UNDERLINE) attr_flags |= 0x08;
    update_attr();
}

void con_set_colour(uint8_t colour) {
    attr_colour = uint8_t((colour & 7) * 32);
    update_attr();
}

// The PC-9801 shows every colour number as it is: the host's colours are its own.
void con_set_host_rendition(uint8_t flags, uint8_t colour) {
    // No update_attr is needed here, since con_set_attr ends with it and picks up the new colour.
    attr_colour = uint8_t((colour & 7) * 32);
    con_set_attr(flags);
}

void con_status_clear() {
    uint32_t off = pc98_plane_offset(0, 0);
    std::memcpy(pc98_text_code + off, pc98_blank_code, PC98_ROW_BYTES);
    std::memcpy(pc98_text_attr + off, pc98_blank_attr, PC98_ROW_BYTES);
}

// Writes the code plane only, so the cell keeps its attribute; con_status_put_text sets both.
void con_status_put_char(uint16_t pos, uint8_t ch) {
    uint16_t col = status_column(pos);
    if (col >= PC98_COLS) return;
    uint32_t off = pc98_plane_offset(col, 0);
    pc98_text_code[off] = ch;
    pc98_text_code[off + 1] = 0x00;
}

void con_status_put_text(uint16_t pos, const char *text) {
    uint16_t col = status_column(pos);
    for (; *text && col < PC98_COLS; ++text, ++col) {
        uint32_t off = pc98_plane_offset(col, 0);
        pc98_text_code[off] = uint8_t(*text);
        pc98_text_code[off + 1] = 0x00;
        pc98_text_attr[off] = PC98_STATUS_ATTR;
    }
}
