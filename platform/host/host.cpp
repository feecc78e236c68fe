// The host layer's life: the start, the ticks that draw and read keys, the idle wait,
// handing the terminal to a child, and the end.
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

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/dos/dos.h"
#include "platform/host/glyph.h"
#include "platform/host/host_internal.h"

namespace {

constexpr int64_t FRAME_NS = 1'000'000'000 / 60; // at most about 60 frames a second
constexpr int64_t INPUT_NS = 4'000'000;          // keys are read at least this often
constexpr int64_t BELL_NS = 100'000'000;         // bells closer than this sound once

enum class phase : uint8_t { unstarted, running, stopped };

struct host_rec {
    phase state = phase::unstarted;
    bool terminal = false;    // curses owns the user's terminal
    bool tty_ready = false;   // the idle wait saw input on the terminal
    pid_t owner = 0;          // the process that took the terminal (not a forked child)
    int watched_fd = -1;
    int term_cols = 0, term_rows = 0; // the user's terminal at the first look; 0 before
    int64_t next_frame = 0, next_input = 0, last_bell = 0;
    uint32_t waits = 0;    // idle waits so far
    int quiet_answers = 0; // line reads that the last wait's "nothing came" still answers
};
host_rec host;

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
    // The keypad in application mode, where the terminal has it: curses sends smkx now and
    // after every resume, rmkx at every endwin. It never reads a key: the keys are decoded
    // here from the raw bytes.
    keypad(stdscr, TRUE);
    scrollok(stdscr, FALSE);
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

void host_tick() {
    if (host.state != phase::running) return;
    if (host_sig_snapshot) {
        host_sig_snapshot = 0;
        const char *path = getenv("KOBVRAM");
        if (path != nullptr && *path != 0) snapshot_write(path);
    }
    if (!drawing()) return;
    // The last wait found the terminal silent, and the passes since have taken no time to
    // speak of: no key to read, no frame due.
    if (host.quiet_answers > 0 && !host_sig_winch) return;
    int64_t now = host_now_ns();
    if (host_sig_winch) {
        host_sig_winch = 0;
        draw_resized();
        host.next_frame = now + FRAME_NS;
    }
    if (host.tty_ready || now >= host.next_input) {
        host.tty_ready = false;
        host.next_input = now + INPUT_NS;
        if (!input_poll(now)) dos_break_set(); // the terminal is gone
    }
    if (now >= host.next_frame) {
        host.next_frame = now + FRAME_NS;
        draw_frame();
    }
}

namespace {
// 4096 idle senses, then one wait of up to 800 ms: 65536 idle passes take about 13 s, with
// about one wake-up a second. A wait ends at once when the terminal or the line has input
// or a signal comes, so keys and received bytes do not wait for it.
constexpr int IDLE_SENSES_PER_WAIT = 4096;
constexpr int IDLE_WAIT_MS = 800;
constexpr int KEY_WAIT_MS = 50;
// The reads of the line that one quiet wait answers for: the passes up to the next wait,
// with room for a loop that reads more than once a pass. A loop that reads without sensing
// the keyboard asks the system again once they are used up.
constexpr int QUIET_ANSWERS = 4 * IDLE_SENSES_PER_WAIT;
int idle_senses;
} // namespace

bool host_key_sense(bool key_waiting) {
    host_tick();
    if (key_waiting) {
        idle_senses = 0;
        return false;
    }
    if (++idle_senses < IDLE_SENSES_PER_WAIT) return false;
    idle_senses = 0;
    host_idle_wait(IDLE_WAIT_MS);
    return true;
}

void host_line_active() { idle_senses = 0; }

void host_key_wait() {
    host_tick();
    host_idle_wait(KEY_WAIT_MS);
}

void host_idle_wait(int ms) {
    host.quiet_answers = 0;
    host_tick();
    if (drawing() && draw_pending()) {
        // A frame held back by the frame rate is drawn when it is due, not after the wait.
        int64_t due_ms = (host.next_frame - host_now_ns() + 999'999) / 1'000'000;
        if (due_ms < ms) ms = due_ms < 0 ? 0 : int(due_ms);
    }
    pollfd fds[2];
    int n = 0, tty = -1;
    if (drawing()) {
        tty = n;
        fds[n++] = {STDIN_FILENO, POLLIN, 0};
    }
    if (host.watched_fd >= 0) fds[n++] = {host.watched_fd, POLLIN, 0};
    int r = poll(fds, nfds_t(n), ms);
    if (r > 0 && tty >= 0 && fds[tty].revents != 0) host.tty_ready = true;
    host_tick();
    ++host.waits;
    if (r == 0 && !host_sig_winch && !dos_break_requested() && !host_sig_snapshot)
        host.quiet_answers = QUIET_ANSWERS;
}

bool host_fd_quiet(int fd) {
    if (host.quiet_answers <= 0 || fd < 0 || fd != host.watched_fd) return false;
    --host.quiet_answers;
    return true;
}

uint32_t host_quiet_window(int fd) {
    return host.quiet_answers > 0 && fd >= 0 && fd == host.watched_fd ? host.waits : 0;
}

void host_watch_fd(int fd) {
    host.watched_fd = fd;
    host.quiet_answers = 0;
}

void host_suspend() {
    if (!drawing()) return;
    draw_frame();
    endwin();
    input_forget();
    host_sig_suspended = 1;
}

void host_resume() {
    if (!host.terminal || !host_sig_suspended) return;
    host_sig_suspended = 0;
    reset_prog_mode();
    draw_resized(); // the size may have changed meanwhile; everything is drawn again
    host.next_frame = host_now_ns() + FRAME_NS;
}

void host_pause(const char *text) {
    if (!host.terminal || !host_sig_suspended) return;
    ssize_t w = write(STDOUT_FILENO, text, strlen(text));
    termios cooked, raw_modes;
    bool modes = tcgetattr(STDIN_FILENO, &cooked) == 0;
    if (modes) {
        raw_modes = cooked;
        raw_modes.c_lflag &= tcflag_t(~(ICANON | ECHO | ISIG | IEXTEN));
        raw_modes.c_iflag &= tcflag_t(~(IXON | ICRNL));
        raw_modes.c_cc[VMIN] = 1;
        raw_modes.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw_modes);
    }
    // Polls in short turns: a quit signal interrupts poll, but one that came just before it
    // would otherwise go unseen until a key.
    while (!dos_break_requested()) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        int r = poll(&p, 1, 200);
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        // The whole of what the key sent (a function key sends several bytes), so that none
        // of it reaches the machine.
        char key[64];
        ssize_t n = read(STDIN_FILENO, key, sizeof key);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        break; // a key, the end of input or an error
    }
    if (modes) tcsetattr(STDIN_FILENO, TCSANOW, &cooked);
    w = write(STDOUT_FILENO, "\n", 1);
    (void)w;
}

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
