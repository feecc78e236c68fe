// The host layer's life: the start, what the platform's wait asks of it (the descriptors,
// the keys, the frames), handing the terminal to a child, and the end.
//
// host_start takes the signals in any case, the terminal only when stdin and stdout are a
// terminal that can show the screen. Without a terminal (before the start too) nothing is
// drawn and no key is read, and the machine keeps its own screen and an empty keyboard.
#include "platform/host/host.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/host/glyph.h"
#include "platform/host/host_internal.h"

namespace {

constexpr int64_t BELL_NS = 100'000'000; // bells closer than this sound once

enum class phase : uint8_t { unstarted, running, stopped };

struct host_rec {
    phase state = phase::unstarted;
    bool terminal = false;    // curses owns the user's terminal
    pid_t owner = 0;          // the process that took the terminal (not a forked child)
    int term_cols = 0, term_rows = 0; // the user's terminal at the first look; 0 before
    int64_t last_bell = 0;
    // A pause on the normal terminal (host_pause): its key ends it in the platform's wait.
    bool pausing = false;
    bool resume_after = false; // host_resume came during the pause: it follows the key
    bool paused_modes = false;
    termios cooked{};          // the terminal's modes before the pause
};
host_rec host;

// The pause's key (or a quit request, or the end of the input) ends it: the modes come back,
// and a resume asked for meanwhile follows.
void pause_end(bool readable) {
    if (readable) {
        // The whole of what the key sent (a function key sends several bytes), so that none
        // of it reaches the machine.
        char key[64];
        ssize_t n = read(STDIN_FILENO, key, sizeof key);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    }
    if (host.paused_modes) tcsetattr(STDIN_FILENO, TCSANOW, &host.cooked);
    ssize_t w = write(STDOUT_FILENO, "\n", 1);
    (void)w;
    host.pausing = false;
    if (host.resume_after) {
        host.resume_after = false;
        host_resume();
    }
}

void take_terminal() {
    int cols, rows;
    host_terminal_size(&cols, &rows); // the size kob found, before curses changes anything
    termios modes;
    if (host_terminal_problem() != nullptr) return;
    if (tcgetattr(STDIN_FILENO, &modes) != 0) return;
    // Said before the screen is taken, so that it stays in the terminal after kob ends.
    const char *charset;
    if (!locale_shows_japanese(&charset))
        fprintf(stderr, "%s: Japanese text will not show in %s; a UTF-8 locale shows it\n",
                program_invocation_short_name, charset);
    glyph_init();
    // Our handlers go in first, so that curses leaves SIGWINCH and the quit signals to us.
    signals_install_terminal();
    bool addressable;
    const char *type = terminal_type(&addressable);
    if (type == nullptr || newterm(type, stdout, stdin) == nullptr) return;
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    // Until its first resume curses writes after every cursor move, about a write a row;
    // resumed, it writes each frame at once. It is resumed now, before the keypad is set
    // (a resume leaves it as its pause did) and before the first frame.
    endwin();
    refresh();
    // The keypad in application mode, where the terminal has it: curses sends smkx now and
    // after every resume, rmkx at every endwin. It never reads a key: the keys are decoded
    // here from the raw bytes.
    keypad(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    // The keys are read here, not by curses: it does not look for them while it draws
    // (it would stop a frame half drawn when one waits).
    typeahead(-1);
    restore_prepare(modes);
    restore_arm(true);
    draw_start();
    host.owner = getpid();
    host.terminal = true;
    atexit(host_stop);
}

// The terminal is there to draw on and read from: taken, and not lent to a child.
bool drawing() {
    return host.terminal && !host_sig_suspended;
}

} // namespace

int64_t host_now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void host_start() {
    if (host.state != phase::unstarted) return;
    host.state = phase::running;
    signals_install();
    take_terminal();
}

void host_stop() {
    if (host.state == phase::running && host.terminal && getpid() == host.owner) {
        if (!host_sig_suspended) endwin();
        restore_arm(false);
        host.terminal = false;
    }
    host.state = phase::stopped;
}

int host_input_fd() {
    if (host.state == phase::running && host.pausing) return STDIN_FILENO;
    return host.state == phase::running && drawing() && input_room() ? STDIN_FILENO : -1;
}

int host_signal_fd() { return signal_pipe; }

void host_signals_take() {
    char drain[64];
    while (signal_pipe >= 0 && read(signal_pipe, drain, sizeof drain) > 0) {
    }
}

int64_t host_input_due() { return drawing() ? input_due() : 0; }

void host_read_keys(int64_t now_ns, bool readable) {
    if (host.pausing) {
        // What the terminal sent is the pause's key; the keys after it are read anew.
        if (readable || host_sig_quit) pause_end(readable);
        return;
    }
    if (host.state != phase::running || !drawing()) return;
    if (!input_poll(now_ns, readable)) host_sig_quit = 1; // the terminal is gone
}

const host_key *host_key_peek() { return input_peek(); }
void host_key_pop() { input_pop(); }
int host_keys_ahead() { return input_count(); }

bool host_quit_requested() { return host_sig_quit != 0; }

bool host_frame_needed(const host_screen &s) {
    return host.state == phase::running && drawing() && draw_needed(s);
}

host_cell *host_frame_cells(const host_screen &s) { return draw_cells(s); }

void host_frame_draw(const host_screen &s) {
    if (host.state == phase::running && drawing()) draw_frame(s);
}

bool host_resized() {
    if (!host_sig_winch || !drawing()) return false;
    host_sig_winch = 0;
    draw_resized();
    return true;
}

bool host_snapshot_requested() {
    if (!host_sig_snapshot) return false;
    host_sig_snapshot = 0;
    return true;
}

void host_suspend() {
    if (!drawing()) return;
    endwin();
    input_forget();
    host_sig_suspended = 1;
}

void host_resume() {
    if (host.pausing) {
        host.resume_after = true;
        return;
    }
    if (!host.terminal || !host_sig_suspended) return;
    host_sig_suspended = 0;
    reset_prog_mode();
    host_sig_winch = 1; // the size may have changed meanwhile; everything is drawn again
}

void host_pause(const char *text) {
    if (!host.terminal || !host_sig_suspended || host.pausing) return;
    ssize_t w = write(STDOUT_FILENO, text, strlen(text));
    (void)w;
    termios raw_modes;
    host.paused_modes = tcgetattr(STDIN_FILENO, &host.cooked) == 0;
    if (host.paused_modes) {
        raw_modes = host.cooked;
        raw_modes.c_lflag &= tcflag_t(~(ICANON | ECHO | ISIG | IEXTEN));
        raw_modes.c_iflag &= tcflag_t(~(IXON | ICRNL));
        raw_modes.c_cc[VMIN] = 1;
        raw_modes.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw_modes);
    }
    host.pausing = true;
    if (host_sig_quit) pause_end(false);
}

bool host_pausing() { return host.pausing; }

void host_bell() {
    if (!drawing()) return;
    int64_t now = host_now_ns();
    if (now - host.last_bell < BELL_NS) return;
    host.last_bell = now;
    beep();
}

void host_terminal_size(int *cols, int *rows) {
    // Answered without taking the terminal: the machine asks before the layer starts.
    if (host.term_cols == 0) {
        winsize ws{};
        bool known = isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 &&
                     ws.ws_col > 0 && ws.ws_row > 0;
        host.term_cols = known ? ws.ws_col : 80;
        host.term_rows = known ? ws.ws_row : 25;
    }
    *cols = host.term_cols;
    *rows = host.term_rows;
}
