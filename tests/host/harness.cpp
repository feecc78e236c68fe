// A PC-9801 screen for the tmux tests: known cells in the text VRAM (Japanese text, a box,
// the yen sign, attributes), and every key code read from the keyboard written onto it as
// four hex digits. CTRL+] followed by a letter asks for an action:
//   q  end        x  clear the key codes   k  key-pad mode on/off   v  cursor off/on
//   b  bell       c  run $HARNESS_CHILD with the terminal handed over
//   l  a long burst of output that polls no key (until the file $HARNESS_STOP exists)
//   a  abort()    s  a segmentation fault
// Usage: host_harness [pid-file]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <unistd.h>

#include "platform/host/host.h"
#include "platform/pc98/pc98.h"
#include "term/keyboard.h"
#include "term/term.h"

namespace {

constexpr uint8_t NORMAL = 0x81, STATUS = 0xA5;
constexpr int KEY_ROW = 8, KEY_ROWS = 12, CODES_PER_ROW = 15;

void put(int row, int col, uint8_t b0, uint8_t b1, uint8_t attr) {
    int at = row * PC98_ROW_BYTES + col * 2;
    pc98_text_code[at] = b0;
    pc98_text_code[at + 1] = b1;
    pc98_text_attr[at] = attr;
}

int put_text(int row, int col, const char *text, uint8_t attr = NORMAL) {
    for (; *text; ++text) put(row, col++, uint8_t(*text == '\\' ? 0xFC : *text), 0, attr);
    return col;
}

int put_kanji(int row, int col, uint16_t jis) {
    put(row, col, uint8_t((jis >> 8) - 0x20), uint8_t(jis), NORMAL);
    put(row, col + 1, 0x80, 0, NORMAL);
    return col + 2;
}

// A code of rows 0x79 to 0x7C or the geta mark, stored with an explicit right half.
int put_pair(int row, int col, uint16_t code) {
    put(row, col, uint8_t((code >> 8) - 0x20), uint8_t(code), NORMAL);
    put(row, col + 1, uint8_t((code >> 8) - 0x20), uint8_t(code | 0x80), NORMAL);
    return col + 2;
}

int put_line(int row, int col, uint8_t t) {
    put(row, col, 0x0C, t, NORMAL);
    put(row, col + 1, 0x0C, uint8_t(t | 0x80), NORMAL);
    return col + 2;
}

void clear_rows(int first, int count) {
    for (int r = first; r < first + count; ++r)
        for (int c = 0; c < PC98_COLS; ++c) put(r, c, 0, 0, NORMAL);
}

void draw_fixed() {
    clear_rows(0, PC98_ROWS);
    put_text(0, 40, "STATUS", STATUS);
    int c = 0;
    for (uint16_t jis : {0x467C, 0x4B5C, 0x386C}) c = put_kanji(1, c, jis); // 日本語
    c = put_text(1, c, " ");
    for (uint8_t b : {0xB6, 0xC0, 0xB6, 0xC5}) put(1, c++, b, 0, NORMAL); // ｶﾀｶﾅ
    c = put_text(1, c, " yen:");
    put(1, c++, 0x5C, 0, NORMAL);
    put_text(1, c, " bs:\\ tilde:~");
    // A box of line-drawing characters: ┌ ─ ─ ┐, │ │, └ ─ ─ ┘.
    c = put_line(2, 0, 0x30);
    c = put_line(2, c, 0x24);
    c = put_line(2, c, 0x24);
    put_line(2, c, 0x34);
    put_line(3, 0, 0x26);
    put_text(3, 2, "    ");
    put_line(3, 6, 0x26);
    c = put_line(4, 0, 0x38);
    c = put_line(4, c, 0x24);
    c = put_line(4, c, 0x24);
    put_line(4, c, 0x3C);
    c = put_pair(5, 0, 0x792D); // 丨, CP932 0xED4C
    c = put_pair(5, c, 0x222E); // the geta mark
    put_text(5, c, " green");
    c = put_text(6, 0, "REV", 0x85);
    c = put_text(6, c, " ");
    c = put_text(6, c, "UND", 0x89);
    c = put_text(6, c, " [");
    c = put_text(6, c, "HIDDEN", 0x80);
    c = put_text(6, c, "] ");
    c = put_text(6, c, "BLUE", 0x21);
    c = put_text(6, c, " ");
    put_text(6, c, "RED", 0x41);
    put_text(KEY_ROW - 1, 0, "keys:");
}

int codes_shown;

void set_cursor_after_codes() {
    pc98_cursor_row = uint8_t(KEY_ROW + codes_shown / CODES_PER_ROW);
    pc98_cursor_col = uint8_t(codes_shown % CODES_PER_ROW * 5);
}

void show_code(uint16_t k) {
    if (codes_shown == KEY_ROWS * CODES_PER_ROW) {
        clear_rows(KEY_ROW, KEY_ROWS);
        codes_shown = 0;
    }
    char text[8];
    snprintf(text, sizeof text, "%04x", k);
    put_text(KEY_ROW + codes_shown / CODES_PER_ROW, codes_shown % CODES_PER_ROW * 5, text);
    ++codes_shown;
    set_cursor_after_codes();
}

// Output without key polls, as a long receive burst: only the host ticks of driver reads.
void burst() {
    const char *stop = getenv("HARNESS_STOP");
    for (unsigned long n = 0; stop == nullptr || access(stop, F_OK) != 0; ++n) {
        char text[32];
        snprintf(text, sizeof text, "burst %lu", n);
        put_text(21, 0, text);
        host_tick();
        if (n % 1024 == 0) usleep(100);
    }
    put_text(21, 0, "burst over          ");
}

bool act(uint16_t k) {
    switch (k) {
    case 'q': return false;
    case 'x':
        clear_rows(KEY_ROW, KEY_ROWS);
        codes_shown = 0;
        set_cursor_after_codes();
        break;
    case 'k':
        term.keypad_mode = !term.keypad_mode;
        put_text(KEY_ROW - 1, 40, term.keypad_mode ? "keypad on " : "keypad off");
        break;
    case 'v':
        if (pc98_bios.cursor_visible) pc98_int18_cursor_off();
        else pc98_int18_cursor_on();
        break;
    case 'b': pc98_intdc_putc(0x07); break;
    case 'c': {
        host_suspend();
        const char *child = getenv("HARNESS_CHILD");
        int rc = system(child ? child : "true");
        (void)rc;
        host_resume();
        break;
    }
    case 'l': burst(); break;
    case 'a': abort();
    case 's': {
        volatile int *nowhere = nullptr;
        *nowhere = 1;
        break;
    }
    default: break;
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 1) {
        FILE *f = fopen(argv[1], "w");
        if (f) {
            fprintf(f, "%d\n", int(getpid()));
            fclose(f);
        }
    }
    draw_fixed();
    set_cursor_after_codes();
    keyboard_setup();
    bool prefix = false, running = true;
    while (running) {
        if (host_quit_requested()) break;
        if (!key_available()) continue;
        uint16_t k = read_key();
        if (host_quit_requested()) break;
        show_code(k);
        if (prefix) running = act(k);
        prefix = k == 0x1D;
    }
    keyboard_restore();
    return 0;
}
