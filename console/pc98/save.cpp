// PC-9801 console: the screen save levels. Each level keeps the cursor, the scroll region,
// the whole code plane (4000 bytes) and the attribute byte of every cell (2000 bytes).
//
// A level whose copies could not be allocated keeps only the cursor and the region, and its
// pop puts back only those. The save stack (term/save_stack.cpp) keeps the depth.
#include "console/pc98/text_screen.h"
#include "platform/far/far.h"
#include "term/console.h"

#include <cstring>

namespace {

constexpr uint32_t CODE_COPY = PC98_PLANE_BYTES;     // 4000
constexpr uint32_t ATTR_COPY = PC98_PLANE_BYTES / 2; // 2000

struct screen_save {
    uint16_t col, line, top, bottom;
    far_ptr code, attr;
};
screen_save levels[SAVE_DEPTH];

void free_copy(far_ptr &p) {
    if (!far_null(p)) far_free(p);
    p = far_ptr{};
}

} // namespace

void con_push_screen(int level) {
    screen_save &s = levels[level];
    s.col = con_get_col();
    s.line = con_get_line();
    pc98_settle();
    s.top = scroll_top;
    s.bottom = scroll_bottom;
    s.code = far_alloc(CODE_COPY);
    s.attr = far_alloc(ATTR_COPY);
    uint8_t *code = far_addr(s.code), *attr = far_addr(s.attr);
    if (code && attr) {
        std::memcpy(code, pc98_text_code, CODE_COPY);
        for (uint32_t i = 0; i < ATTR_COPY; ++i)
            attr[i] = pc98_text_attr[i * 2];
    } else {
        free_copy(s.code);
        free_copy(s.attr);
    }
    con_sync_cursor();
}

void con_pop_screen(int level) {
    screen_save &s = levels[level];
    uint8_t *code = far_addr(s.code), *attr = far_addr(s.attr);
    pc98_settle();
    if (code && attr) {
        std::memcpy(pc98_text_code, code, CODE_COPY);
        for (uint32_t i = 0; i < ATTR_COPY; ++i)
            pc98_text_attr[i * 2] = attr[i];
    }
    con_set_cursor(s.col, s.line);
    pc98_forget_visible_cursor();
    con_sync_cursor();
    scroll_top = s.top;
    scroll_bottom = s.bottom;
    free_copy(s.code);
    free_copy(s.attr);
}
