// A PC-9801 screen for the tmux tests. The emulator writes known text into the text VRAM
// through the real PC-9801 console (junet: kanji, katakana, the yen sign, a box, JIS X0212,
// renditions), and every key code read from the keyboard is written onto the screen as four
// hex digits. CTRL+] followed by a letter asks for an action:
//   q  end        x  clear the key codes   k  key-pad mode on/off   v  cursor off/on
//   b  bell       c  run $HARNESS_CHILD with the terminal handed over
//   l  a long burst of output that polls no key (until the file $HARNESS_STOP exists)
//   a  abort()    s  SIGSEGV
// Usage: host_harness [pid-file]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "platform/dos/dos.h"
#include "platform/host/host.h"
#include "platform/machine/machine.h"
#include "platform/machine/wait.h"
#include "platform/pc98/pc98.h"
#include "term/console.h"
#include "term/keyboard.h"
#include "term/term.h"

namespace {

constexpr int KEY_ROW = 8, KEY_ROWS = 12, CODES_PER_ROW = 15;

void show(const char *bytes) {
    for (; *bytes; ++bytes) term_show_byte(uint8_t(*bytes));
}

// The fixed part of the screen, as a host would send it in junet.
void draw_fixed() {
    show("\x1b[2J\x1b[1;1H");
    con_status_put_text(0, "STATUS");
    show("\x1b$BF|K\\8l\x1b(B "      // 日本語
         "\x1b(I6@6E\x1b(B"          // ｶﾀｶﾅ
         " yen:\x1b(J\\\x1b(B"       // the yen sign: JIS X0201 Roman 0x5C
         " bs:\\ tilde:~\r\n"        // the ASCII backslash
         "\x1b$B(#(!(!($\r\n"        // ┌ ─ ─ ┐
         "(\"\x1b(B    \x1b$B(\"\r\n" // │     │
         "(&(!(!(%\x1b(B\r\n"        // └ ─ ─ ┘
         "\x1b$(D0)0(\x1b(B green\r\n" // JIS X0212 0x3029 (丨) and 0x3028 (not in the font)
         "\x1b[7mREV\x1b[m \x1b[4mUND\x1b[m [HIDDEN] BLUE RED\r\n"
         "keys:");
}

// Attribute bytes that the emulator does not make but the screen may hold: secret (the
// shown bit clear), blue and red.
void set_attr(int row, int col, int n, uint8_t attr) {
    for (int i = 0; i < n; ++i) pc98_text_attr[row * PC98_ROW_BYTES + (col + i) * 2] = attr;
}

int codes_shown;

void goto_code(int n) {
    char text[24];
    snprintf(text, sizeof text, "\x1b[%d;%dH", KEY_ROW + n / CODES_PER_ROW, n % CODES_PER_ROW * 5 + 1);
    show(text);
}

void clear_codes() {
    codes_shown = 0;
    goto_code(0);
    show("\x1b[J");
}

void show_code(uint16_t k) {
    if (codes_shown == KEY_ROWS * CODES_PER_ROW) clear_codes();
    goto_code(codes_shown);
    char text[8];
    snprintf(text, sizeof text, "%04x", k);
    show(text);
    goto_code(++codes_shown);
}

// Output without key polls, as a long receive burst: only the platform's looks, as the
// waits for the line give them.
void burst() {
    const char *stop = getenv("HARNESS_STOP");
    for (unsigned long n = 0; stop == nullptr || access(stop, F_OK) != 0; ++n) {
        char text[48];
        snprintf(text, sizeof text, "\x1b[21;1Hburst %lu", n);
        show(text);
        platform_wait(0, 0);
        if (n % 1024 == 0) usleep(100);
    }
    show("\x1b[21;1Hburst over\x1b[K");
    goto_code(codes_shown);
}

bool act(uint16_t k) {
    switch (k) {
    case 'q': return false;
    case 'x': clear_codes(); break;
    case 'k': {
        keypad_mode = !keypad_mode;
        show(keypad_mode ? "\x1b[7;41Hkeypad on " : "\x1b[7;41Hkeypad off");
        goto_code(codes_shown);
        break;
    }
    case 'v':
        if (pc98_bios.cursor_visible) con_hide_cursor();
        else con_show_cursor();
        break;
    case 'b': con_bell(); break;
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
    case 's': raise(SIGSEGV); break; // as a fault would (a real one trips the sanitizers first)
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
    machine_power_on(80, 25);
    host_start();
    if (!term_init()) return 2;
    draw_fixed();
    set_attr(6, 9, 6, 0x80);  // HIDDEN
    set_attr(6, 17, 4, 0x21); // BLUE
    set_attr(6, 22, 3, 0x41); // RED
    clear_codes();
    keyboard_setup();
    bool prefix = false, running = true;
    while (running) {
        if (dos_break_requested()) break;
        if (!key_available()) continue;
        uint16_t k = read_key();
        if (dos_break_requested()) break;
        show_code(k);
        if (prefix) running = act(k);
        prefix = k == 0x1D;
    }
    keyboard_restore();
    host_stop();
    return 0;
}
