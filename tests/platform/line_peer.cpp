/*
 * Plays the far end of a TCP line for the tests and collects what arrives at either end. The
 * socket helpers open a loopback listener, accept from it and move raw bytes, while the comm
 * helpers gather what comm_read_block leaves in rx_block. On the test's own thread nothing moves
 * unless the platform's wait runs, so the waiting loops call serve_lines between checks. Deadlines
 * are counted with ms_now.
 */
#include "line_peer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <thread>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "comm/comm.h"
#include "platform/machine/wait.h"

namespace {
// The platform is one thread: only the test's own thread may run its wait. A peer on a
// thread of its own waits for its socket alone.
const std::thread::id program_thread = std::this_thread::get_id();

// The steady clock keeps a deadline in place when the system's wall clock is changed during a
// test.
int64_t ms_now() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

void serve_lines(int ms) {
    platform_wait(platform_now_ns() + int64_t(ms) * 1'000'000, WANT_RX);
}

tcp_listener listen_loopback(int rcvbuf) {
    tcp_listener l;
    l.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before listen, because accepted connections take their receive buffer size from the
    // listening socket.
    if (rcvbuf > 0) setsockopt(l.fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still 0 here, so the kernel picks a free port; getsockname then reads it back
    // for l.port.
    bind(l.fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    listen(l.fd, 4);
    socklen_t len = sizeof a;
    getsockname(l.fd, reinterpret_cast<sockaddr *>(&a), &len);
    l.port = ntohs(a.sin_port);
    return l;
}

void close_listener(tcp_listener &l) {
    if (l.fd >= 0) close(l.fd);
    l.fd = -1;
}

int accept_within(const tcp_listener &l, int ms) {
    pollfd p{l.fd, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return -1;
    return accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC);
}

uint16_t refused_port() {
    tcp_listener l = listen_loopback();
    uint16_t port = l.port;
    close_listener(l); // bound and closed: nothing listens there now
    return port;
}

std::string read_fd(int fd, size_t want, int ms, const std::string &marker) {
    std::string got;
    int64_t end = ms_now() + ms;
    while (got.size() < want && (marker.empty() || got.find(marker) == std::string::npos)) {
        int64_t left = end - ms_now();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        // The program's thread polls without sleeping and spends its time in serve_lines; another
        // thread sleeps in poll for 1 ms at a time.
        bool program = std::this_thread::get_id() == program_thread;
        if (poll(&p, 1, program ? 0 : 1) <= 0) {
            if (program) serve_lines(1); // what kob sends goes out while the platform waits
            continue;
        }
        char buf[4096];
        // Never reads past want: with want 5000 and 4096 bytes in hand, room is 904. A marker
        // gives no such limit, so bytes after it may be in the result.
        size_t room = want - got.size() < sizeof buf ? want - got.size() : sizeof buf;
        ssize_t r = read(fd, buf, room);
        if (r < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (r <= 0) break;
        got.append(buf, size_t(r));
    }
    return got;
}

bool write_fd(int fd, const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 100);
            continue;
        }
        if (w <= 0) return false;
        done += size_t(w);
    }
    return true;
}

// The condition is tested before the clock, so it runs at least once even when ms is 0.
bool wait_for(const std::function<bool()> &cond, int ms) {
    int64_t end = ms_now() + ms;
    while (!cond()) {
        if (ms_now() > end) return false;
        serve_lines(1);
    }
    return true;
}

std::string comm_read_until(const std::string &marker, int ms) {
    std::string got;
    // The condition does the reading itself: each test of it takes one more block and then
    // searches all the text so far, so a marker split over two blocks is found.
    wait_for(
        [&] {
            uint16_t n = comm_read_block();
            got.append(reinterpret_cast<const char *>(rx_block), n);
            return got.find(marker) != std::string::npos;
        },
        ms);
    return got;
}

std::string comm_read_until_quiet(int quiet_ms, int ms) {
    std::string got;
    int64_t end = ms_now() + ms;
    int64_t last = ms_now();
    while (ms_now() < end && ms_now() - last < quiet_ms) {
        uint16_t n = comm_read_block();
        if (n == 0) {
            serve_lines(1);
            continue;
        }
        got.append(reinterpret_cast<const char *>(rx_block), n);
        last = ms_now();
    }
    return got;
}
