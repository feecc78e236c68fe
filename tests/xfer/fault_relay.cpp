// fault_relay: a line with faults, between the program on its standard input and output
// (kob's pty line) and a peer it runs on a pty of its own.
//
//   fault_relay SEED PER_MILLE COMMAND   (COMMAND run by /bin/sh)
//
// With FAULT_RELAY_COUNT set, the bytes the peer sent are counted, and written at the end to
// the file it names. With FAULT_RELAY_CUT=N, the peer is killed once N of its bytes have
// passed, and nothing behind them is passed on: a cut at an exact point, however fast the
// machine. With FAULT_RELAY_BPS=N, each direction carries N bytes a second, as a slow modem
// does, and takes in only what it can soon pass on: the sender's own buffers fill, as on a
// real line. The terminal on standard input gets its modes back at the end.
//
// Each byte, in either direction, is hit with a chance of PER_MILLE/1000 (a decimal
// fraction, such as 0.1, is taken): dropped, changed,
// or held back for 200 ms (with all behind it). After a hit the next 140 bytes of that
// direction pass clean, so that no packet carries two faults (two changed bytes can cancel
// in an 8-bit sum; one cannot). Like a real line, the relay lets the peer's input flush come
// before it passes on the answer to the peer's last message.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <random>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

int64_t now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

struct direction {
    std::deque<uint8_t> queue;
    int64_t hold_until = 0;
    int clean = 0;
    double may_pass = 0;  // the bytes the pace lets through now
    int64_t paced_ms = 0; // when may_pass was last topped up
};

std::mt19937 rng;
double per_mille; // may be a fraction: 0.1 is one byte in 10,000
double bytes_per_s; // 0: as fast as it comes

// What the pace lets through now: the bytes a second for the time since the last look, up
// to a tenth of a second's worth.
size_t pace_room(direction &d) {
    if (bytes_per_s <= 0) return SIZE_MAX;
    int64_t now = now_ms();
    d.may_pass = std::min(d.may_pass + double(now - d.paced_ms) * bytes_per_s / 1000,
                          std::max(1.0, bytes_per_s / 10));
    d.paced_ms = now;
    return size_t(d.may_pass);
}

// Whether a direction takes in more: a paced one only what it will soon pass on.
bool takes_more(const direction &d) { return bytes_per_s <= 0 || d.queue.size() < 64; }

void take(direction &d, const uint8_t *p, ssize_t n) {
    for (ssize_t i = 0; i < n; i++) {
        uint8_t b = p[i];
        if (d.clean > 0) {
            d.clean--;
        } else if (double(rng() % 1000000) < per_mille * 1000) {
            d.clean = 140;
            switch (rng() % 3) {
            case 0: continue; // dropped
            case 1: b = uint8_t(b ^ (1 + rng() % 255)); break;
            case 2: d.hold_until = now_ms() + 200; break;
            }
        }
        d.queue.push_back(b);
    }
}

void give(direction &d, int fd) {
    if (d.queue.empty() || now_ms() < d.hold_until)
        return;
    uint8_t buf[4096];
    size_t n = 0, room = std::min(sizeof buf, pace_room(d));
    while (n < room && !d.queue.empty()) {
        buf[n++] = d.queue.front();
        d.queue.pop_front();
    }
    ssize_t w = write(fd, buf, n);
    size_t done = w > 0 ? size_t(w) : 0;
    if (bytes_per_s > 0) d.may_pass -= double(done);
    for (size_t i = n; i > done; i--)
        d.queue.push_front(buf[i - 1]);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 4)
        return 2;
    rng.seed(uint32_t(atoi(argv[1])));
    per_mille = strtod(argv[2], nullptr);
    termios raw, was;
    bool terminal = tcgetattr(0, &raw) == 0;
    was = raw;
    cfmakeraw(&raw);
    tcsetattr(0, TCSANOW, &raw);
    int master;
    pid_t pid = forkpty(&master, nullptr, &raw, nullptr);
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", argv[3], static_cast<char *>(nullptr));
        _exit(127);
    }
    int packet = 1;
    ioctl(master, TIOCPKT, &packet);
    fcntl(master, F_SETFL, O_NONBLOCK);
    fcntl(0, F_SETFL, O_NONBLOCK);
    direction to_peer, to_kob;
    uint64_t from_peer = 0;
    const char *cut_at = getenv("FAULT_RELAY_CUT");
    uint64_t cut = cut_at ? strtoull(cut_at, nullptr, 10) : UINT64_MAX;
    if (const char *pace = getenv("FAULT_RELAY_BPS")) bytes_per_s = strtod(pace, nullptr);
    to_peer.paced_ms = to_kob.paced_ms = now_ms();
    // The answer to a peer that flushes its input after each message waits for the flush.
    bool answer_pending = false, flushed = false, peer_flushes = false;
    int64_t answer_ms = 0;
    for (;;) {
        pollfd p[2] = {{0, short(takes_more(to_peer) ? POLLIN : 0), 0},
                       {master, short(takes_more(to_kob) ? POLLIN : 0), 0}};
        poll(p, 2, 2);
        uint8_t buf[4097];
        size_t want = bytes_per_s > 0 ? 256 : sizeof buf - 1;
        ssize_t n = takes_more(to_peer) ? read(0, buf, want) : 0;
        if (n > 0)
            take(to_peer, buf, n);
        n = takes_more(to_kob) ? read(master, buf, want + 1) : 0;
        if (n > 1 && buf[0] == TIOCPKT_DATA) {
            uint64_t passed = std::min(uint64_t(n - 1), cut - from_peer);
            bool at_cut = from_peer < cut && from_peer + passed == cut;
            from_peer += passed;
            take(to_kob, buf + 1, ssize_t(passed));
            if (at_cut)
                kill(-pid, SIGKILL); // the peer's session, forkpty made it a group
            answer_pending = true;
            answer_ms = now_ms();
        } else if (n > 0 && buf[0] != TIOCPKT_DATA && (buf[0] & TIOCPKT_FLUSHREAD)) {
            flushed = true;
        } else if (n < 0 && errno == EIO) {
            break; // the peer has ended
        }
        give(to_kob, 1);
        bool wait = answer_pending && peer_flushes && !flushed && now_ms() - answer_ms < 50;
        size_t before = to_peer.queue.size();
        if (!wait)
            give(to_peer, master);
        if (to_peer.queue.size() < before) {
            if (answer_pending)
                peer_flushes = flushed;
            answer_pending = flushed = false;
        }
    }
    while (!to_kob.queue.empty())
        give(to_kob, 1);
    if (const char *count = getenv("FAULT_RELAY_COUNT")) {
        if (FILE *f = fopen(count, "w")) {
            fprintf(f, "%llu\n", (unsigned long long)from_peer);
            fclose(f);
        }
    }
    fcntl(0, F_SETFL, 0);
    if (terminal) tcsetattr(0, TCSADRAIN, &was);
    int status;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
