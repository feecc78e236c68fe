// FM-R console: the screen save levels. Each level keeps the cursor, the scroll region, the
// screen-size word of the console BIOS and a copy of each plane. The copies hold every cell
// of the screen, whatever its size, so that a tall screen comes back whole at the end.
//
// A level whose copies could not be allocated keeps the rest, and its pop puts back only
// that. The save stack (term/save_stack.cpp) keeps the depth.
#include "console/fmr/fmr_console.h"
#include "platform/far/far.h"
#include "term/console.h"

#include <cstring>

namespace {

struct screen_save {
    uint16_t col, line, top, bottom;
    uint16_t screen_size;
    uint32_t bytes; // of each copy
    far_ptr cells, kanji;
};
screen_save levels[SAVE_DEPTH];

void free_copy(far_ptr &p) {
    if (!far_null(p)) far_free(p);
    p = far_ptr{};
}

} // namespace

void con_push_screen(int level) {
    screen_save &s = levels[level];
    fmr_text_settle(); // the copies hold the screen in its order
    fmr_cell = fmr_offset(fmr_col, fmr_row);
    s.col = fmr_col;
    s.line = fmr_row;
    s.top = scroll_top;
    s.bottom = scroll_bottom;
    s.screen_size = fmr_int91_screen_size();
    s.bytes = uint32_t(term_lines + 1) * fmr_row_bytes();
    s.cells = far_alloc(s.bytes);
    s.kanji = far_alloc(s.bytes);
    uint8_t *cells = far_addr(s.cells), *kanji = far_addr(s.kanji);
    if (cells && kanji) {
        std::memcpy(cells, fmr_cell_plane, s.bytes);
        std::memcpy(kanji, fmr_kanji_plane, s.bytes);
    } else {
        free_copy(s.cells);
        free_copy(s.kanji);
    }
    con_sync_cursor();
}

void con_pop_screen(int level) {
    screen_save &s = levels[level];
    fmr_int91_set_screen(s.screen_size);
    fmr_text_settle();
    uint8_t *cells = far_addr(s.cells), *kanji = far_addr(s.kanji);
    if (cells && kanji) {
        std::memcpy(fmr_cell_plane, cells, s.bytes);
        std::memcpy(fmr_kanji_plane, kanji, s.bytes);
    }
    con_set_cursor(s.col, s.line);
    fmr_forget_visible_cursor();
    con_sync_cursor();
    scroll_top = s.top;
    scroll_bottom = s.bottom;
    free_copy(s.cells);
    free_copy(s.kanji);
}
