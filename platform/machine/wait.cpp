// The platform's one wait: one poll() over the signals' self-pipe, the user's terminal and
// the lines, then the line, the keyboard, the retrace and the break, in that order.
#include "platform/machine/wait.h"

#include <cerrno>
#include <cstdlib>

#include <poll.h>

#include "platform/dos/dos.h"
#include "platform/driver/driver.h"
#include "platform/host/host.h"
#include "platform/machine/machine.h"

namespace {

// A look without waiting asks the system at most this often; between, the callers' loops
// (a sense on every pass) cost no system call.
constexpr int64_t LOOK_NS = 100'000;
// While the line floods, the signals and the terminal are polled at most this often: a
// flood looks thousands of times a frame, and a key or a signal a millisecond late is
// still seen long before the next frame shows anything.
constexpr int64_t FLOOD_INPUT_LOOK_NS = 1'000'000;
constexpr int MORE_READS = 4;
constexpr int64_t PASS_NS = REST_NS / IDLE_PASSES;
constexpr int MAX_FDS = 2 + DRV_LINES + 8; // and the files that wait (dos_wait_fds)

struct wait_rec {
    int64_t last_look = 0;   // the last poll()
    int64_t next_frame = 0;  // the earliest time of the next frame while bytes come
    int64_t last_rx = 0;     // when the line last brought bytes
    bool frame_owed = false; // the screen changed and no frame has shown it yet
    int64_t idle_debt = 0;   // the time the idle passes since the last rest have to take
    bool last_look_found = false; // the last poll() found something
    bool line_flowing = false;    // the last wake read bytes from a line
    int64_t last_input_look = 0;  // the last poll() of the signals and the terminal
    uint32_t traffic = 0;    // driver_traffic at the last idle sense
};
wait_rec w;

void screen_of(host_screen *s) {
    machine_screen_size(&s->cols, &s->rows);
    s->spans = machine_memory(s->span, s->length);
    machine_cursor(&s->cursor_col, &s->cursor_row, &s->cursor_shows);
}

// 2. The keyboard: the read-ahead into the machine, as far as it takes keys.
bool top_up_keys() {
    bool taken = false;
    while (const host_key *k = host_key_peek()) {
        if (!machine_key(*k)) break;
        host_key_pop();
        taken = true;
    }
    return taken;
}

// 3. The retrace: a frame when the screen changed, at most FRAME_NS apart, or at once when
// the line brought nothing for QUIET_NS and the program has read all it brought.
void retrace(int64_t now, bool force) {
    bool quiet = now - w.last_rx >= QUIET_NS && !driver_rx_waiting();
    // A frame owed and not yet due: the screen is looked at again only at its time (each
    // look settles and compares the whole screen, and a flood looks thousands of times
    // a frame).
    if (!force && w.frame_owed && now < w.next_frame && !quiet) return;
    host_screen s;
    screen_of(&s);
    if (!force && !host_frame_needed(s)) {
        w.frame_owed = false;
        return;
    }
    if (!force && now < w.next_frame && !quiet) {
        w.frame_owed = true;
        return;
    }
    if (host_cell *cells = host_frame_cells(s)) {
        machine_render(cells);
        host_frame_draw(s);
    }
    w.next_frame = now + FRAME_NS;
    w.frame_owed = false;
}

// When the services want to run again without an event: a frame held back, a lone ESC,
// a line's timer.
int64_t services_due() {
    int64_t due = WAIT_FOREVER;
    if (w.frame_owed) {
        // At the frame's time, or once the line has been quiet long enough, unless the
        // program has not read what came (then the frame waits for its time).
        due = w.next_frame;
        if (!driver_rx_waiting() && w.last_rx + QUIET_NS < due) due = w.last_rx + QUIET_NS;
    }
    if (int64_t esc = host_input_due(); esc != 0 && esc < due) due = esc;
    if (int64_t line = driver_due_ms(); line != 0 && line * 1'000'000 < due)
        due = line * 1'000'000;
    return due;
}

bool wanted(uint32_t wants, bool key_taken, bool anything) {
    if ((wants & WANT_KEY) && (key_taken || host_key_peek() != nullptr)) return true;
    if ((wants & WANT_RX) && driver_rx_waiting()) return true;
    if ((wants & WANT_TX_ROOM) && driver_tx_room()) return true;
    if ((wants & WANT_TX_DONE) && driver_tx_done()) return true;
    if ((wants & WANT_SETTLED) && driver_settled()) return true;
    return (wants & WANT_ANY) && anything;
}

// One poll() and the services, from now (the clock as the caller read it). Returns whether
// anything came (a key, a byte, a signal).
bool one_wake(int64_t now, int64_t deadline, bool *key_taken) {
    pollfd fds[MAX_FDS];
    int n = 0, sig = -1, tty = -1;
    if (host_signal_fd() >= 0) {
        sig = n;
        fds[n++] = {host_signal_fd(), POLLIN, 0};
    }
    if (host_input_fd() >= 0) {
        tty = n;
        fds[n++] = {host_input_fd(), POLLIN, 0};
    }
    int files = n;
    n += dos_wait_fds(fds + files, MAX_FDS - files);
    int lines = n;
    n += driver_wait_fds(fds + lines, MAX_FDS - lines);

    int64_t until = deadline;
    if (int64_t due = services_due(); due < until) until = due;
    int timeout = 0;
    if (until == WAIT_FOREVER) timeout = -1;
    else if (until > now) timeout = int((until - now + 999'999) / 1'000'000);
    int r = 0;
    if (timeout == 0 && w.line_flowing) {
        // A look while the line keeps bringing bytes: the lines are read without asking
        // (a read that finds nothing costs less than a poll of a pty, which waits for the
        // kernel's pending input first); the signals and the terminal are polled at most
        // every FLOOD_INPUT_LOOK_NS, which no typist notices.
        for (int i = lines; i < n; ++i)
            fds[i].revents = short(fds[i].events & (POLLIN | POLLOUT));
        for (int i = 0; i < lines; ++i)
            fds[i].revents = 0;
        if (now - w.last_input_look >= FLOOD_INPUT_LOOK_NS) {
            w.last_input_look = now;
            r = poll(fds, nfds_t(lines), 0);
            if (r < 0) r = 0;
        }
        r += n - lines;
    } else {
        w.last_input_look = now;
        r = poll(fds, nfds_t(n), timeout);
        if (r < 0 && errno != EINTR) r = 0;
    }
    if (timeout != 0) now = platform_now_ns(); // a look takes no time worth a clock reading
    w.last_look = now;
    // Input: a signal, the terminal, bytes or a hang-up on a line; a line that can take
    // bytes is no news.
    bool anything = r > 0 && ((sig >= 0 && fds[sig].revents) || (tty >= 0 && fds[tty].revents));
    for (int i = files; r > 0 && i < lines; ++i)
        if (fds[i].revents) anything = true; // a file that had nothing yet has something
    bool line_news = false;
    for (int i = lines; r > 0 && i < n; ++i)
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) line_news = true;

    // 1. The line.
    uint32_t got = driver_serve(fds + lines, n - lines);
    // While the line floods, a read that fitted in the ring is followed at once by another,
    // up to MORE_READS in all: the program then takes a few of the kernel's small buffers
    // a look, and the looks (and sleeps) per byte are fewer.
    for (int more = 1; got > 0 && more < MORE_READS && timeout == 0 && w.line_flowing; ++more) {
        uint32_t again = driver_serve(fds + lines, n - lines);
        if (again == 0) break;
        got += again;
    }
    bool received = got > 0;
    if (received) w.last_rx = now;
    // Unasked reads are news only when they brought bytes; what a line's timer put there
    // (a modem's words) is news too.
    if (w.line_flowing && timeout == 0) line_news = received;
    w.line_flowing = received;
    anything = anything || line_news || received;
    w.last_look_found = anything;
    // 2. The keyboard.
    if (sig >= 0 && fds[sig].revents) host_signals_take();
    host_read_keys(now, tty >= 0 && fds[tty].revents != 0);
    if (top_up_keys()) *key_taken = true;
    // 3. The retrace.
    bool resized = host_resized();
    if (host_snapshot_requested()) {
        const char *path = std::getenv("KOBVRAM");
        if (path != nullptr && *path != 0) snapshot_write(path);
    }
    retrace(now, resized);
    // 4. The break.
    if (host_quit_requested() && !dos_break_requested()) dos_break_set();
    return anything;
}

// One look, at now as the caller read the clock: while input flows, every time; else at
// most every LOOK_NS, and only the keys already read ahead between.
bool one_look(int64_t now, uint32_t wants) {
    bool key_taken = top_up_keys();
    if (w.last_look_found || now - w.last_look >= LOOK_NS) one_wake(now, 0, &key_taken);
    return wanted(wants, key_taken, key_taken);
}

} // namespace

int64_t platform_now_ns() { return host_now_ns(); }

bool platform_wait(int64_t deadline_ns, uint32_t wants) {
    int64_t now = platform_now_ns();
    if (deadline_ns <= now) return one_look(now, wants);
    // A wait by the clock pays off what the idle passes owe, as far as it lasts, so that
    // a command's short wait (a line's answer) does not bring the clock refresh early.
    int64_t start = now;
    for (;;) {
        bool key_taken = false;
        bool anything = one_wake(now, deadline_ns, &key_taken);
        bool done = dos_break_requested() || wanted(wants, key_taken, anything);
        now = platform_now_ns();
        if (!done && now < deadline_ns) continue;
        w.idle_debt = now - start < w.idle_debt ? w.idle_debt - (now - start) : 0;
        return done || wanted(wants, false, false);
    }
}

void platform_sense_idle() {
    if (top_up_keys()) return;
    // A program that moves bytes through the line is busy, not at rest.
    if (uint32_t t = driver_traffic(); t != w.traffic) {
        w.traffic = t;
        w.idle_debt = 0;
    }
    // A program whose line holds bytes it has not taken is busy with them: its sense only
    // looks, for a wait there would keep those bytes from it while the peer may be waiting
    // for its answer to them (an XMODEM receiver senses the keyboard before every byte).
    bool busy = driver_rx_waiting();
    w.idle_debt += PASS_NS;
    if (w.idle_debt < REST_NS) {
        // While the line floods, a pass that finds nothing waits for the next bytes (at most
        // its own time) instead of looking again at once: the passes between two reads
        // would only take the processor from the sender.
        // A sender's pass ends, too, once its send ring has gone to the line: the sender
        // then gives it more while the line still has bytes to carry.
        int64_t now = platform_now_ns();
        if (!busy && !w.last_look_found && now - w.last_rx < QUIET_NS)
            platform_wait(now + PASS_NS, driver_tx_done() ? WANT_ANY : WANT_ANY | WANT_TX_DONE);
        else
            one_look(now, 0); // the clock as just read: one reading a pass
        return;
    }
    // At rest: the passes owe the time they would take; it is slept in one wait, which a
    // key, a byte or a signal ends early (the rest is owed on).
    int64_t start = platform_now_ns(), debt = w.idle_debt;
    platform_wait(start + debt, WANT_ANY);
    int64_t slept = platform_now_ns() - start;
    w.idle_debt = slept < debt ? debt - slept : 0;
}
