// FM-R memory and BIOS: the two text planes sized from the screen, the console BIOS
// (INT 91h) and the keyboard BIOS (INT 90h) with its key buffer and function keys.
#include "platform/dos/dos.h"
#include "platform/fmr/fmr.h"
#include "platform/host/host.h"
#include "platform/machine/wait.h"

#include <cstdlib>
#include <cstring>

uint8_t *fmr_cell_plane;
uint8_t *fmr_kanji_plane;
fmr_bios_record fmr_bios;

namespace {
int screen_cols, screen_rows;

// The key buffer: key words (DX) in arrival order. Roomy, because one key the user types
// can be several words (presses and releases, or the bytes of a Shift_JIS text).
constexpr int KEY_BUFFER = FMR_KEY_BUFFER;
uint16_t key_buffer[KEY_BUFFER];
int key_head, key_count;
uint16_t key_mode;

struct function_key {
    uint8_t bytes[FMR_FUNCTION_BYTES];
    int len;
};
function_key function_keys[FMR_FUNCTION_KEYS];

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The power-on bytes of the function keys: ESC and one letter each.
void default_function_keys() {
    static const char letters[] = "STUVWEJPQZ";
    for (int n = 0; n < FMR_FUNCTION_KEYS; ++n) {
        function_keys[n].bytes[0] = 0x1B;
        function_keys[n].bytes[1] = uint8_t(letters[n]);
        function_keys[n].len = 2;
    }
}

} // namespace

void fmr_power_on(int cols, int rows) {
    screen_cols = clamp(cols, FMR_MIN_COLS, FMR_MAX_COLS);
    screen_rows = clamp(rows, FMR_MIN_ROWS, FMR_MAX_ROWS);
    size_t bytes = size_t(screen_cols) * screen_rows * 2;
    std::free(fmr_cell_plane);
    std::free(fmr_kanji_plane);
    fmr_cell_plane = static_cast<uint8_t *>(std::malloc(bytes));
    fmr_kanji_plane = static_cast<uint8_t *>(std::calloc(bytes, 1));
    if (!fmr_cell_plane || !fmr_kanji_plane) std::abort(); // a few kilobytes at start
    for (size_t i = 0; i < bytes; i += 2) {
        fmr_cell_plane[i] = FMR_BLANK_CHAR;
        fmr_cell_plane[i + 1] = FMR_BLANK_ATTR;
    }
    fmr_row_order_reset(screen_cols);
    fmr_bios = fmr_bios_record{};
    key_head = key_count = 0;
    key_mode = FMR_KEY_MODE_CHAR;
    default_function_keys();
}

void machine_power_on(int cols, int rows) {
    fmr_power_on(cols, rows);
}

int fmr_cols() {
    return screen_cols;
}

int fmr_rows() {
    return screen_rows;
}

// --- console BIOS ---

void fmr_int91_buzzer(uint8_t al) {
    if (al == 0x05) {
        ++fmr_bios.buzzer_on;
        host_bell();
    } else if (al == 0x00) {
        ++fmr_bios.buzzer_off;
    }
}

// The machine has the one screen format it powered on with; a request for it is recorded,
// and a request for another is recorded and otherwise ignored.
void fmr_int91_set_screen(uint16_t dx) {
    ++fmr_bios.set_screen;
    fmr_bios.set_screen_dx = dx;
}

uint16_t fmr_int91_screen_size() {
    return uint16_t(screen_rows << 8 | screen_cols);
}

void fmr_int91_ah09(uint8_t al) {
    ++fmr_bios.ah09;
    fmr_bios.ah09_al = al;
}

void fmr_int91_cursor_hide(uint8_t al) {
    if (al == 0x01) fmr_bios.cursor_visible = false;
    else if (al == 0x00) fmr_bios.cursor_visible = true;
}

// Positions outside the screen are held at its edge.
void fmr_int91_cursor_at(uint16_t dx) {
    int row = clamp(dx >> 8, 1, screen_rows);
    int col = clamp(dx & 0xFF, 1, screen_cols);
    ++fmr_bios.cursor_moves;
    fmr_bios.cursor_dx = uint16_t(row << 8 | col);
}

uint16_t fmr_int91_cursor_get() {
    return fmr_bios.cursor_dx;
}

// --- keyboard BIOS ---

void fmr_int90_set_mode(uint16_t dx) {
    ++fmr_bios.mode_sets;
    key_mode = dx;
    key_head = key_count = 0; // words of the old mode mean nothing in the new one
}

uint16_t fmr_int90_mode() {
    return key_mode;
}

uint16_t fmr_int90_sense() {
    if (key_count == 0) platform_sense_idle(); // one look of the wait, which paces idle passes
    if (key_count == 0) return FMR_NO_KEY;
    return key_buffer[key_head];
}

// Waits for a key. The wait gives up, with FMR_NO_KEY, only when the break flag stands, so
// that nothing can hang on a read then; the keyboard layer turns that into CTRL+G.
uint16_t fmr_int90_read() {
    while (key_count == 0) {
        if (dos_break_requested()) return FMR_NO_KEY;
        platform_wait(WAIT_FOREVER, WANT_KEY);
    }
    uint16_t dx = key_buffer[key_head];
    key_head = (key_head + 1) % KEY_BUFFER;
    --key_count;
    return dx;
}

void fmr_int90_program_key(uint8_t n, const uint8_t *bytes, uint16_t len) {
    ++fmr_bios.key_programs;
    if (n < 1 || n > FMR_FUNCTION_KEYS) return;
    function_key &k = function_keys[n - 1];
    k.len = len < FMR_FUNCTION_BYTES ? len : FMR_FUNCTION_BYTES;
    std::memcpy(k.bytes, bytes, size_t(k.len));
}

bool fmr_key_push(uint16_t dx) {
    if (key_count == KEY_BUFFER) {
        ++fmr_bios.keys_lost;
        return false;
    }
    key_buffer[(key_head + key_count) % KEY_BUFFER] = dx;
    ++key_count;
    return true;
}

void fmr_key_flush() {
    key_head = key_count = 0;
}

int fmr_key_count() {
    return key_count;
}

const uint8_t *fmr_function_key(int n, int *len) {
    if (n < 1 || n > FMR_FUNCTION_KEYS) {
        *len = 0;
        return nullptr;
    }
    *len = function_keys[n - 1].len;
    return function_keys[n - 1].bytes;
}
