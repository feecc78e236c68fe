// libFuzzer target: random streams through term_show_byte in the four coding systems,
// and through term_show_block in blocks of random lengths.
//
// The first byte picks the coding system (byte % 4) and lf_after_cr (bit 2); the rest is
// the stream. After every byte: the cursor is inside the terminal area, the row order is a
// permutation that keeps the status row in place, the console's cursor cell matches the
// cursor, the scroll region is valid and the status row is as it was (ASan watches the
// planes' bounds). At the end the screen and the state must be those that the decoder's
// whole way (term_decode) leaves, the display must show what the settled planes hold, and
// viewing the transcript and a save level must each give back exactly the screen they found.
#include "console/pc98/text_screen.h"
#include "platform/machine/machine.h"
#include "platform/pc98/pc98.h"
#include "term/console.h"
#include "term/keyboard.h"
#include "term/term.h"
#include "term/transcript.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

uint8_t status_code[PC98_ROW_BYTES], status_attr[PC98_ROW_BYTES];

[[noreturn]] void fail(const char *what, size_t at) {
    std::fprintf(stderr, "fuzz_term: %s after byte %zu\n", what, at);
    std::abort();
}

void check(size_t at) {
    uint16_t col = con_get_col(), line = con_get_line();
    uint16_t last = uint16_t(term_first_line + term_lines - 1);
    if (col >= term_cols || line < term_first_line || line > last) fail("cursor outside", at);
    bool seen[PC98_ROWS] = {};
    for (uint8_t r : pc98_row_of) {
        if (r >= PC98_ROWS || seen[r]) fail("row order is no permutation", at);
        seen[r] = true;
    }
    if (pc98_row_of[0] != 0) fail("status row moved", at);
    if (pc98_cell != pc98_plane_offset(col, line)) fail("cursor cell is not the cursor", at);
    if (scroll_top < term_first_line || scroll_top >= scroll_bottom || scroll_bottom > last)
        fail("scroll region invalid", at);
    if (tr_write >= TRANSCRIPT_LINES) fail("transcript slot outside", at);
    if (std::memcmp(pc98_text_code, status_code, PC98_ROW_BYTES) ||
        std::memcmp(pc98_text_attr, status_attr, PC98_ROW_BYTES))
        fail("status row written", at);
}

struct screen {
    uint8_t code[PC98_PLANE_BYTES], attr[PC98_PLANE_BYTES];
    uint16_t col, line, top, bottom;
};

void take(screen &s) {
    pc98_settle();
    std::memcpy(s.code, pc98_text_code, sizeof s.code);
    std::memcpy(s.attr, pc98_text_attr, sizeof s.attr);
    s.col = con_get_col();
    s.line = con_get_line();
    s.top = scroll_top;
    s.bottom = scroll_bottom;
}

bool same(const screen &a, const screen &b) {
    return !std::memcmp(a.code, b.code, sizeof a.code) &&
           !std::memcmp(a.attr, b.attr, sizeof a.attr) && a.col == b.col && a.line == b.line &&
           a.top == b.top && a.bottom == b.bottom;
}

screen before, after;

// The fields of term_state that a received byte can change.
bool same_state(const term_state &a, const term_state &b) {
    return a.coding == b.coding && a.charset == b.charset && a.lead_pending == b.lead_pending &&
           a.parse == b.parse && a.wrap_pending == b.wrap_pending &&
           a.insert_mode == b.insert_mode && a.shift_pending == b.shift_pending &&
           a.shift3 == b.shift3 && a.param_last == b.param_last &&
           a.param_prev == b.param_prev && a.lead_byte == b.lead_byte &&
           a.charset_saved == b.charset_saved && a.saved_col == b.saved_col &&
           a.saved_line == b.saved_line;
}

void start(const uint8_t *data) {
    machine_power_on(PC98_COLS, PC98_ROWS);
    std::memset(pc98_text_code, 0x00, sizeof pc98_text_code);
    std::memset(pc98_text_attr, 0x81, sizeof pc98_text_attr);
    for (int i = 0; i < PC98_ROW_BYTES; ++i) {
        pc98_text_code[i] = status_code[i] = uint8_t(i * 7 + 1);
        pc98_text_attr[i] = status_attr[i] = uint8_t(i * 5 + 3);
    }
    term_lf_after_cr = data[0] & 4;
    if (!term_init()) std::abort();
    con_home();
    term_set_coding(uint8_t(data[0] % 4));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;

    // term_decode byte by byte first: what the blocks and term_show_byte must also leave.
    start(data);
    for (size_t i = 1; i < size; ++i) {
        term_decode(data[i]);
        if (data[i] == '\r' && term_lf_after_cr) term_decode('\n');
    }
    static screen whole;
    take(whole);
    const term_state whole_state = term;
    const bool whole_keypad = keypad_mode;

    // The same bytes in received blocks, their lengths drawn from the first byte.
    start(data);
    uint32_t draw = data[0];
    for (size_t i = 1; i < size;) {
        draw = draw * 1103515245u + 12345u;
        size_t n = std::min(size - i, size_t(1 + (draw >> 16) % 96));
        term_show_block(data + i, n);
        i += n;
        check(i - 1);
    }
    static screen blocks;
    take(blocks);
    if (!same(blocks, whole) || !same_state(term, whole_state) || keypad_mode != whole_keypad)
        fail("the blocks left another screen or state than the whole way", size);

    start(data);
    for (size_t i = 1; i < size; ++i) {
        term_show_byte(data[i]);
        check(i);
    }

    static screen shown;
    int col, row;
    machine_snapshot(shown.code, shown.attr, &col, &row);
    take(before);
    if (!same(before, whole) || !same_state(term, whole_state) || keypad_mode != whole_keypad)
        fail("term_show_byte left another screen or state than the whole way", size);
    if (std::memcmp(shown.code, before.code, sizeof shown.code) ||
        std::memcmp(shown.attr, before.attr, sizeof shown.attr))
        fail("the display shows other rows than the settled planes", size);
    con_view_enter();
    for (int i = 0; i < TRANSCRIPT_LINES && con_view_back(); ++i) {
    }
    for (int i = 0; i < TRANSCRIPT_LINES && con_view_forward(); ++i) {
    }
    con_view_leave();
    take(after);
    if (!same(before, after)) fail("viewing changed the screen", size);

    uint8_t charset = term.charset;
    bool wrap = term.wrap_pending, insert = term.insert_mode;
    term_push_state();
    for (size_t i = 1; i < size && i < 64; ++i)
        term_show_byte(data[i]);
    term_pop_state();
    take(after);
    if (!same(before, after) || term.charset != charset || term.wrap_pending != wrap ||
        term.insert_mode != insert)
        fail("a save level did not give back the screen", size);
    check(size);
    return 0;
}
