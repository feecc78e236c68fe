// Drawing the machine's text screen in the user's terminal: the caller renders the screen
// into cells for each frame; they are compared with the cells last drawn and only the
// changed ones are sent.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/host/host_internal.h"

namespace {

int cols, rows;
host_cell *shown, *fresh; // cols * rows each, allocated once
bool valid;               // shown is what the terminal has
bool too_small;           // the message is up instead of the screen
int cursor_col = -1, cursor_row = -1;
int cursor_state = -1; // curs_set: 0 hidden, 1 shown; -1 not yet set

// The machine's screen memory and cursor as the last frame found them.
uint8_t *memory_seen;
size_t memory_seen_len;
int seen_col = -1, seen_row = -1;
bool seen_visible;

// True when the memory and the cursor are as the last frame found them.
bool memory_same(const host_screen &s) {
    size_t total = 0;
    for (int i = 0; i < s.spans; ++i)
        total += s.length[i];
    bool same = memory_seen != nullptr && total == memory_seen_len && s.cursor_col == seen_col &&
                s.cursor_row == seen_row && s.cursor_shows == seen_visible;
    for (size_t i = 0, at = 0; same && i < size_t(s.spans); at += s.length[i++])
        same = memcmp(memory_seen + at, s.span[i], s.length[i]) == 0;
    return same;
}

// Keeps the memory and the cursor that this frame draws.
void memory_keep(const host_screen &s) {
    size_t total = 0;
    for (int i = 0; i < s.spans; ++i)
        total += s.length[i];
    if (total != memory_seen_len) {
        free(memory_seen);
        memory_seen = static_cast<uint8_t *>(malloc(total));
        memory_seen_len = memory_seen ? total : 0;
    }
    for (size_t i = 0, at = 0; memory_seen && i < size_t(s.spans); at += s.length[i++])
        memcpy(memory_seen + at, s.span[i], s.length[i]);
    seen_col = s.cursor_col;
    seen_row = s.cursor_row;
    seen_visible = s.cursor_shows;
}

// The two cell buffers for a screen of s's size, allocated at the first frame.
bool buffers_for(const host_screen &s) {
    if (shown != nullptr && cols == s.cols && rows == s.rows) return fresh != nullptr;
    free(shown);
    free(fresh);
    cols = s.cols;
    rows = s.rows;
    shown = static_cast<host_cell *>(calloc(size_t(cols) * rows, sizeof(host_cell)));
    fresh = static_cast<host_cell *>(calloc(size_t(cols) * rows, sizeof(host_cell)));
    valid = false;
    return shown != nullptr && fresh != nullptr;
}

bool too_small_now() { return COLS < cols || LINES < rows; }

void put(int row, int col, const host_cell &c) {
    attr_t a;
    short pair;
    rendition_of(c, &a, &pair);
    bool secret = c.flags & HOST_SECRET;
    cchar_t cc;
    wchar_t text[2] = {wchar_t(secret ? U' ' : c.ch), 0};
    setcchar(&cc, text, a, pair, nullptr);
    mvadd_wch(row, col, &cc);
    if (secret && c.width == 2) mvadd_wch(row, col + 1, &cc);
}

void set_cursor_state(int state) {
    if (state == cursor_state) return;
    cursor_state = state;
    curs_set(state);
}

void show_too_small() {
    erase();
    char text[160];
    snprintf(text, sizeof text,
             "kob needs a terminal of at least %d x %d; this one is %d x %d. "
             "Make it larger to see the screen.",
             cols, rows, COLS, LINES);
    mvaddstr(0, 0, text);
    set_cursor_state(0);
    refresh();
}

} // namespace

void draw_start() {
    rendition_setup();
    valid = false;
}

bool draw_needed(const host_screen &s) {
    if (s.cols <= 0 || s.rows <= 0 || !buffers_for(s)) return false;
    if (too_small_now()) return !too_small;
    return too_small || !valid || !memory_same(s);
}

host_cell *draw_cells(const host_screen &s) {
    return buffers_for(s) ? fresh : nullptr;
}

void draw_invalidate() {
    valid = false;
    cursor_col = cursor_row = -1;
    cursor_state = -1;
}

void draw_resized() {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0)
        resizeterm(ws.ws_row, ws.ws_col);
    clearok(curscr, TRUE);
    draw_invalidate();
    too_small = false;
}

void draw_frame(const host_screen &s) {
    if (!buffers_for(s)) return;
    if (too_small_now()) {
        if (!too_small) show_too_small();
        too_small = true;
        valid = false;
        return;
    }
    if (too_small) {
        too_small = false;
        erase();
        draw_invalidate();
    }
    if (valid && memory_same(s)) return; // the terminal shows all of it already
    memory_keep(s);
    bool changed = false;
    for (int r = 0; r < rows; ++r) {
        const host_cell *now = fresh + r * cols, *was = shown + r * cols;
        for (int c = 0; c < cols; ++c) {
            host_cell cell = now[c];
            bool wide = cell.width == 2 && c + 1 < cols;
            bool differs = !valid || cell != was[c] || (wide && now[c + 1] != was[c + 1]);
            if (cell.width == 0 || (cell.width == 2 && !wide)) {
                // A right half without its left, or a wide character in the last column.
                cell.ch = U' ';
                cell.width = 1;
            }
            if (differs) {
                put(r, c, cell);
                changed = true;
            }
            if (wide) ++c;
        }
    }
    host_cell *t = shown;
    shown = fresh;
    fresh = t;
    valid = true;

    int col = s.cursor_col, row = s.cursor_row;
    bool visible = s.cursor_shows && col >= 0 && col < cols && row >= 0 && row < rows;
    if (visible && (changed || col != cursor_col || row != cursor_row)) {
        move(row, col);
        changed = true;
    }
    if (visible) {
        cursor_col = col;
        cursor_row = row;
    }
    if ((visible ? 1 : 0) != cursor_state) {
        set_cursor_state(visible ? 1 : 0);
        changed = true;
    }
    if (changed) refresh();
}
