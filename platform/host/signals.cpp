// Signals, and putting the user's terminal back when the process is about to die.
//
// The quit signals only raise the quit request (host_sig_quit) and wake the platform's wait
// through the self-pipe: the wait raises the DOS break flag, and the program ends the
// ordinary way (a capture is closed, the terminal restored by
// host_stop). A quit signal that comes again more than QUIT_GRACE_S after the first, while
// the program still runs, ends it with the signal's default action after the terminal is
// restored. The crash signals restore the terminal with async-signal-safe calls only (write,
// tcsetattr) and die by the default action.
#include <cerrno>
#include <initializer_list>

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <term.h>
#include <time.h>
#include <unistd.h>

#include "platform/child_signals.h"
#include "platform/host/host.h"
#include "platform/host/host_internal.h"

volatile sig_atomic_t host_sig_winch;
volatile sig_atomic_t host_sig_snapshot;
volatile sig_atomic_t host_sig_suspended;
volatile sig_atomic_t host_sig_quit;
int signal_pipe = -1;

namespace {

constexpr int QUIT_GRACE_S = 3;
int signal_pipe_write = -1;

termios saved_modes;
pid_t owner; // a forked child leaves the terminal to its parent
volatile sig_atomic_t armed;
char exit_sequence[512];
size_t exit_length;
time_t first_quit_s;
alignas(16) char alt_stack[64 * 1024];

// Puts the terminal back; only async-signal-safe calls.
void restore_now() {
    if (!armed || getpid() != owner) return;
    armed = 0;
    ssize_t r = write(STDOUT_FILENO, exit_sequence, exit_length);
    (void)r;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
}

void die_by(int sig) {
    restore_now();
    signal(sig, SIG_DFL);
    raise(sig);
}

void on_quit(int sig) {
    int saved_errno = errno;
    if (sig == SIGINT && host_sig_suspended) return; // CTRL+C typed for the child
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (!host_sig_quit) {
        host_sig_quit = 1;
        signal_wake();
        first_quit_s = now.tv_sec;
    } else if (now.tv_sec - first_quit_s > QUIT_GRACE_S) {
        die_by(sig);
    }
    errno = saved_errno;
}

void on_crash(int sig) { die_by(sig); }

void on_sigquit(int sig) {
    if (host_sig_suspended) return; // CTRL+\ typed for the child
    die_by(sig);
}

void on_winch(int) {
    host_sig_winch = 1;
    signal_wake();
}
void on_child(int) {
    child_ends = child_ends + 1;
    signal_wake();
}
void on_usr1(int) {
    host_sig_snapshot = 1;
    signal_wake();
}

void install(int sig, void (*handler)(int), int flags) {
    struct sigaction sa{};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = flags;
    sigaction(sig, &sa, nullptr);
}

// Appends a terminfo string without its padding ("$<5>"), which only tputs understands.
void append_capability(const char *name) {
    char *s = tigetstr(name);
    if (s == nullptr || s == reinterpret_cast<char *>(-1)) return;
    for (const char *p = s; *p; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char *end = strchr(p, '>');
            if (end) {
                p = end;
                continue;
            }
        }
        if (exit_length < sizeof exit_sequence) exit_sequence[exit_length++] = *p;
    }
}

} // namespace

void signal_wake() {
    int saved_errno = errno;
    char b = 1;
    if (signal_pipe_write >= 0) {
        ssize_t w = write(signal_pipe_write, &b, 1); // a full pipe wakes the wait already
        (void)w;
    }
    errno = saved_errno;
}

void signals_install() {
    int fds[2];
    if (signal_pipe < 0 && pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        signal_pipe = fds[0];
        signal_pipe_write = fds[1];
    }
    install(SIGTERM, on_quit, SA_RESTART);
    install(SIGHUP, on_quit, SA_RESTART);
    install(SIGINT, on_quit, SA_RESTART);
    install(SIGUSR1, on_usr1, SA_RESTART);
    install(SIGCHLD, on_child, SA_RESTART | SA_NOCLDSTOP);
    child_ends_counted = 1;
}

void signals_install_terminal() {
    stack_t st{};
    st.ss_sp = alt_stack;
    st.ss_size = sizeof alt_stack;
    sigaltstack(&st, nullptr);
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
        install(sig, on_crash, SA_RESETHAND | SA_NODEFER | SA_ONSTACK);
    install(SIGQUIT, on_sigquit, SA_RESTART);
    install(SIGWINCH, on_winch, SA_RESTART);
}

void restore_prepare(const termios &modes) {
    saved_modes = modes;
    owner = getpid();
    exit_length = 0;
    // CAN ends any escape sequence that a crash cut short, so that ours is read whole.
    exit_sequence[exit_length++] = '\x18';
    for (const char *cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) append_capability(cap);
}

void restore_arm(bool on) { armed = on ? 1 : 0; }

void host_child_signals() { child_signals_default(); }
