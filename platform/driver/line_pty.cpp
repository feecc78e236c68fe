// Pseudo-terminals: a program on a new pty, its output the line's input and back.
// The program gets TERM=kob (kob-color with the host's colours, driver_pty_term) and, where
// the build put one, a terminfo directory with kob's entries: "terminfo" beside the
// executable, or ../share/terminfo from it when installed.
// Its terminal erases with BS, the byte kob's BS key sends (and the entry's kbs), a whole
// character at a time on a utf-8 line (driver_pty_utf8). With
// driver_pty_ctype set, it gets that locale's character set: LC_CTYPE, and where LC_ALL
// would hide it, LANG in LC_ALL's place (so that the other categories stay as they were).
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/child_signals.h"
#include "platform/driver/driver.h"
#include "platform/driver/line.h"
#include "platform/utf8.h"

extern char **environ;

const char *driver_pty_ctype;
bool driver_pty_utf8;
int driver_pty_cols = 80;
int driver_pty_rows = 24;
const char *driver_pty_term = "kob";

namespace {

constexpr int HANGUP_WAIT_MS = 2000;
constexpr int DRAIN_WAIT_MS = 50; // for output still on its way when the program has ended
constexpr cc_t ERASE_BS = 0x08;

bool is_dir(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Fills out with "TERMINFO=DIR" when one of the two directories exists; false otherwise.
bool terminfo_setting(char *out, size_t out_size) {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return false;
    exe[n] = '\0';
    char *slash = std::strrchr(exe, '/');
    if (!slash) return false;
    *slash = '\0';
    const char *tails[] = {"/terminfo", "/../share/terminfo"};
    for (const char *tail : tails) {
        int len = std::snprintf(out, out_size, "TERMINFO=%s%s", exe, tail);
        if (len > 0 && size_t(len) < out_size && is_dir(out + 9)) return true;
    }
    return false;
}

const char *user_shell() {
    const char *s = std::getenv("SHELL");
    if (s && s[0] == '/') return s;
    if (passwd *pw = getpwuid(getuid()); pw && pw->pw_shell && pw->pw_shell[0] == '/')
        return pw->pw_shell;
    return "/bin/sh";
}

bool starts(const char *s, const char *prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// The child's environment, made before fork: the parent's less TERM and TERMINFO, and ours;
// the locale variables as ctype (when given) asks. The texts are kept in the two
// buffers, which live until the next call.
char **child_environment(const char *term, const char *terminfo, const char *ctype) {
    static char ctype_setting[128], lang_setting[128];
    const char *all = std::getenv("LC_ALL");
    bool hide_all = ctype && all && *all;
    if (ctype) std::snprintf(ctype_setting, sizeof ctype_setting, "LC_CTYPE=%s", ctype);
    if (hide_all) std::snprintf(lang_setting, sizeof lang_setting, "LANG=%s", all);
    size_t n = 0;
    while (environ[n]) ++n;
    auto **env = static_cast<char **>(std::calloc(n + 5, sizeof(char *)));
    if (!env) return nullptr;
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        if (starts(environ[i], "TERM=")) continue;
        if (terminfo && starts(environ[i], "TERMINFO=")) continue;
        if (ctype && starts(environ[i], "LC_CTYPE=")) continue;
        // LC_ALL ruled every category: its value goes to LANG, the others had no effect.
        if (hide_all && (starts(environ[i], "LC_") || starts(environ[i], "LANG="))) continue;
        env[k++] = environ[i];
    }
    env[k++] = const_cast<char *>(term);
    if (terminfo) env[k++] = const_cast<char *>(terminfo);
    if (hide_all) env[k++] = lang_setting;
    if (ctype) env[k++] = ctype_setting;
    return env;
}

} // namespace

bool pty_open(line_rec &l, const char *command) {
    int master, slave;
    winsize ws = {};
    // The program's terminal is the machine's terminal area (driver_pty_cols, _rows).
    ws.ws_col = (unsigned short)driver_pty_cols;
    ws.ws_row = (unsigned short)driver_pty_rows;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
        driver_set_reason("cannot make a pseudo-terminal: %s", std::strerror(errno));
        return false;
    }
    termios modes;
    if (tcgetattr(slave, &modes) == 0) {
        modes.c_cc[VERASE] = ERASE_BS;
        if (driver_pty_utf8) modes.c_iflag |= IUTF8;
        tcsetattr(slave, TCSANOW, &modes);
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    int packet_mode = 1;
    ioctl(master, TIOCPKT, &packet_mode);
    fcntl(slave, F_SETFD, FD_CLOEXEC);

    static char term[32];
    std::snprintf(term, sizeof term, "TERM=%s", driver_pty_term);
    static char terminfo[PATH_MAX + 16];
    bool have_terminfo = terminfo_setting(terminfo, sizeof terminfo);
    char **env = child_environment(term, have_terminfo ? terminfo : nullptr, driver_pty_ctype);
    const char *shell = *command ? "/bin/sh" : user_shell();
    const char *argv[] = {shell, *command ? "-c" : nullptr, command, nullptr};
    // The child reports a failed exec through a pipe that a successful exec closes.
    int report[2] = {-1, -1};
    if (!env || pipe2(report, O_CLOEXEC) != 0) {
        driver_set_reason("cannot start %s: %s", shell, std::strerror(errno));
        std::free(env);
        close(master);
        close(slave);
        return false;
    }

    pid_t pid = fork();
    if (pid == 0) {
        child_signals_default();
        setsid();
        int rep = fcntl(report[1], F_DUPFD_CLOEXEC, 3); // clear of the three set below
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        if (rep > 3) close_range(3, unsigned(rep - 1), 0);
        close_range(rep > 3 ? unsigned(rep + 1) : 3u, ~0U, 0);
        execve(shell, const_cast<char *const *>(argv), env);
        int e = errno;
        if (rep >= 3) {
            [[maybe_unused]] ssize_t w = write(rep, &e, sizeof e);
        }
        _exit(127);
    }
    int fork_errno = errno;
    std::free(env);
    close(slave);
    close(report[1]);
    int exec_errno = 0;
    if (pid > 0) {
        ssize_t r;
        while ((r = read(report[0], &exec_errno, sizeof exec_errno)) < 0 && errno == EINTR) {
        }
        if (r != ssize_t(sizeof exec_errno)) exec_errno = 0;
    }
    close(report[0]);
    if (pid < 0 || exec_errno) {
        driver_set_reason("cannot start %s: %s", shell,
                          std::strerror(pid < 0 ? fork_errno : exec_errno));
        if (pid > 0) {
            int status;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        close(master);
        return false;
    }
    l.fd = master;
    l.pty = pty_flush_rec{};
    l.child = pid;
    l.child_running = true;
    l.child_ends_seen = child_ends - 1; // the first look asks, whenever it ended
    return true;
}

// The program's status is asked once a child has ended since the last look (the count of
// the host's SIGCHLD handler), so that the status asked on every pass of the main loop costs
// no system call. Without that count, and for a program that is being ended, it is asked
// at most every CHILD_CHECK_MS: a carrier that drops a few milliseconds late changes nothing.
constexpr int64_t CHILD_CHECK_MS = 5;

bool pty_carrier(line_rec &l) {
    if (!l.child_running) return false;
    bool look;
    if (child_ends_counted && !l.dead && !l.ending) {
        look = child_ends != l.child_ends_seen;
    } else {
        int64_t now = now_ms();
        look = l.dead || now - l.child_checked_ms >= CHILD_CHECK_MS;
        if (look) l.child_checked_ms = now;
    }
    if (look) {
        l.child_ends_seen = child_ends; // before the look: an end after it is seen next time
        int status;
        pid_t r = waitpid(l.child, &status, WNOHANG);
        if (r == l.child || (r < 0 && errno == ECHILD)) l.child_running = false;
    }
    return l.child_running;
}

namespace {

// Takes in what the ended program left in its terminal, as far as it is there now.
void pty_drain(line_rec &l) {
    while (l.fd >= 0 && !l.dead) {
        ssize_t r = pty_read(l, 4096);
        if (r > 0) continue;
        if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            line_failed(l); // every holder of the terminal has closed it: all is in
        return;
    }
}

constexpr int64_t END_CHECK_MS = 10; // an ending program is looked at this often

} // namespace

bool pty_status_carrier(line_rec &l) {
    if (pty_carrier(l)) return true;
    // Someone (a program left in the background) may still hold the terminal, or the last
    // output is still on its way through the kernel: the wait reads on meanwhile.
    int64_t now = now_ms();
    if (l.drain_ms == 0) l.drain_ms = now + DRAIN_WAIT_MS;
    if (!l.dead && now < l.drain_ms) return true;
    pty_drain(l);
    return false;
}

void pty_close(line_rec &l) {
    if (l.fd >= 0) close(l.fd); // the program's terminal hangs up
    l.fd = -1;
    if (!pty_carrier(l)) return;
    kill(-l.child, SIGHUP);
    kill(-l.child, SIGCONT);
    l.ending = true;
    l.end_ms = now_ms() + HANGUP_WAIT_MS;
}

void pty_ending_step(line_rec &l, bool now) {
    if (!l.ending) return;
    if (pty_carrier(l) && (now || now_ms() >= l.end_ms)) {
        kill(-l.child, SIGKILL);
        int status;
        while (waitpid(l.child, &status, 0) < 0 && errno == EINTR) {}
        l.child_running = false;
    }
    if (!l.child_running) l.ending = false;
}

ssize_t pty_read(line_rec &l, uint32_t max) {
    // The packet's first byte says what it holds; its data go straight into the ring and
    // the spill.
    uint8_t head = 0;
    iovec iov[4] = {{&head, 1}};
    if (max > 16384) max = 16384;
    auto read_packet = [&] {
        head = 0;
        return readv(l.fd, iov, 1 + rx_space(l, max, iov + 1));
    };
    ssize_t r = read_packet();
    if (r <= 0) return r;
    bool flush_first = false;
    if (head != TIOCPKT_DATA) {
        if (!(head & TIOCPKT_FLUSHREAD)) return r;
        l.pty.flushed = true;
        // The kernel tells a flush before the data that waits beside it, whichever came
        // first (rx empties its input right after its answer; sz before its first header):
        // such data is read now, the answer to it is not held, and what the peer does is
        // not learnt from it.
        ssize_t more = read_packet();
        if (more <= 1 || head != TIOCPKT_DATA) {
            l.pty.flush_unsure = false; // after all data read: surely after it
            l.pty.lone_flush_ms = now_ms();
            return r;
        }
        r = more;
        flush_first = true;
    }
    if (r > 1) {
        rx_commit(l, uint32_t(r - 1));
        if (l.pty.lone_flush_ms != 0) {
            if (!flush_first && now_ms() - l.pty.lone_flush_ms <= PTY_FLUSH_AHEAD_MS)
                flush_first = true;
            l.pty.lone_flush_ms = 0;
        }
        // Answers told behind a flush, again and again, come from a peer that flushes after
        // them; any told without one breaks the run.
        if (!flush_first) l.pty.told_first_runs = 0;
        else if (l.pty.answered && ++l.pty.told_first_runs >= PTY_FLUSH_RUNS)
            l.pty.peer_flushes = true;
        l.pty.answered = false;
        // Only a flush after the peer's message tells that it drops what reached it
        // before: one before it (sz's at its start) does not hold the answer.
        l.pty.flushed = flush_first;
        l.pty.flush_unsure = flush_first;
        l.pty.answer_pending = true;
        // The hold reads the answer's time only for a peer that flushes: a flood reads no
        // clock per read.
        if (l.pty.peer_flushes) l.pty.answer_ms = now_ms();
    }
    return r;
}

bool pty_holding(line_rec &l) {
    if (!l.pty.answer_pending || !l.pty.peer_flushes || l.pty.flushed) return false;
    // The flush may be on its way behind the data: look once more before holding.
    line_fill_rx(l, false);
    return !l.pty.flushed && now_ms() - l.pty.answer_ms < PTY_FLUSH_WAIT_MS;
}

int64_t pty_hold_due_ms(const line_rec &l) {
    if (l.ending) {
        int64_t look = l.child_checked_ms + END_CHECK_MS;
        return look < l.end_ms ? look : l.end_ms;
    }
    if (!l.child_running && l.drain_ms != 0 && !l.dead && !l.end_told) return l.drain_ms;
    if (!l.pty.answer_pending || !l.pty.peer_flushes || l.pty.flushed || l.tx.count == 0)
        return 0;
    return l.pty.answer_ms + PTY_FLUSH_WAIT_MS;
}

void pty_sent(line_rec &l) {
    if (l.pty.answer_pending && !l.pty.flush_unsure) l.pty.peer_flushes = l.pty.flushed;
    l.pty.answer_pending = false;
    l.pty.flushed = false;
    l.pty.answered = true;
    l.pty.lone_flush_ms = 0; // a flush before this answer belongs to no later data
}
