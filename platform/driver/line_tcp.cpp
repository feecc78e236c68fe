// TCP: resolving HOST:PORT and connecting without blocking; the tcp: line.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/driver/line.h"

namespace {

// The limit holds for each address, not for the whole open: three silent addresses can take 30
// seconds.
constexpr int CONNECT_WAIT_MS = 10000;

// Also holds a connect's late error and ETIMEDOUT; tcp_open clears it before the first attempt.
int dial_error; // errno of the last connect that failed

} // namespace

// Returns a list that the caller frees with freeaddrinfo, or null with the reason set.
addrinfo *tcp_resolve(const char *host_port) {
    char host[256];
    const char *colon;
    const char *host_start = host_port;
    size_t host_len;
    if (host_port[0] == '[') { // [v6 address]:port
        const char *close_bracket = std::strchr(host_port, ']');
        if (!close_bracket || close_bracket[1] != ':') {
            driver_set_reason("not [ADDRESS]:PORT: %s", host_port);
            return nullptr;
        }
        host_start = host_port + 1;
        host_len = size_t(close_bracket - host_start);
        colon = close_bracket + 1;
    } else {
        // The last colon splits the text, so "::1:23" gives host "::1" and port "23".
        colon = std::strrchr(host_port, ':');
        if (!colon) {
            driver_set_reason("not HOST:PORT: %s", host_port);
            return nullptr;
        }
        host_len = size_t(colon - host_port);
    }
    const char *port = colon + 1;
    if (host_len == 0 || !*port) {
        driver_set_reason("not HOST:PORT: %s", host_port);
        return nullptr;
    }
    if (host_len >= sizeof host) {
        driver_set_reason("the host name is too long");
        return nullptr;
    }
    for (const char *p = port; *p; ++p)
        if (*p < '0' || *p > '9') {
            driver_set_reason("the port is not a number: %s", port);
            return nullptr;
        }
    std::memcpy(host, host_start, host_len);
    host[host_len] = '\0';
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *list = nullptr;
    // errno counts only with EAI_SYSTEM; cleared here, it cannot pass off an older error as this
    // one.
    errno = 0;
    int rc = getaddrinfo(host, port, &hints, &list);
    if (rc != 0) {
        driver_set_reason("%s",
                          rc == EAI_SYSTEM && errno ? std::strerror(errno) : gai_strerror(rc));
        return nullptr;
    }
    return list;
}

// Starts a connect to the next address that takes one, moving *next on before each try, so a later
// call resumes behind it. On DIAL_CONNECTED and DIAL_PENDING the caller owns *fd; otherwise *fd is
// left untouched. *refused is only ever set, so a refusal outlasts later failures of another kind.
dial_result tcp_dial_next(addrinfo **next, int *fd, bool *refused) {
    while (*next) {
        addrinfo *a = *next;
        *next = a->ai_next;
        int s = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                       a->ai_protocol);
        if (s < 0) continue;
        if (connect(s, a->ai_addr, a->ai_addrlen) == 0) {
            *fd = s;
            return DIAL_CONNECTED;
        }
        if (errno == EINPROGRESS) {
            *fd = s;
            return DIAL_PENDING;
        }
        dial_error = errno;
        if (errno == ECONNREFUSED) *refused = true;
        close(s);
    }
    return *refused ? DIAL_REFUSED : DIAL_FAILED;
}

dial_result tcp_dial_check(int fd) {
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
        dial_error = errno;
        return DIAL_FAILED;
    }
    if (err == 0) {
        sockaddr_storage peer;
        socklen_t peer_len = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peer_len) != 0)
            return errno == ENOTCONN ? DIAL_PENDING : DIAL_FAILED;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return DIAL_CONNECTED;
    }
    dial_error = err;
    return err == ECONNREFUSED ? DIAL_REFUSED : DIAL_FAILED;
}

namespace {

// Of several addresses (a name with IPv6 and IPv4 ones), a refusal tells most: a host is
// there and nobody listens.
void dial_failed(line_rec &l) {
    int e = l.dial.refused ? ECONNREFUSED : dial_error;
    driver_set_reason("%s", e ? std::strerror(e) : "no address to connect to");
    if (l.dial.list) freeaddrinfo(l.dial.list);
    l.dial = dial_rec{};
    l.fd = -1;
    l.opening = OPEN_FAILED;
}

// Starts on the next address until one connects or waits for its connect; false when
// none is left.
bool dial_on(line_rec &l) {
    for (;;) {
        int fd = -1;
        dial_result r = tcp_dial_next(&l.dial.next, &fd, &l.dial.refused);
        if (r == DIAL_CONNECTED || r == DIAL_PENDING) {
            l.fd = fd;
            l.opening = r == DIAL_CONNECTED ? OPEN_CONNECTED : OPEN_DIALLING;
            l.dial.deadline_ms = now_ms() + CONNECT_WAIT_MS;
            return true;
        }
        if (r == DIAL_REFUSED) l.dial.refused = true;
        if (!l.dial.next) return false;
    }
}

} // namespace

bool tcp_open(line_rec &l, const char *host_port) {
    addrinfo *list = tcp_resolve(host_port);
    if (!list) return false;
    l.dial = dial_rec{list, list, false, 0};
    dial_error = 0;
    if (!dial_on(l)) {
        dial_failed(l);
        return false;
    }
    return true;
}

void tcp_dial_step(line_rec &l, bool ready) {
    if (l.opening != OPEN_DIALLING) return;
    bool late = now_ms() >= l.dial.deadline_ms;
    dial_result r = ready || late ? tcp_dial_check(l.fd) : DIAL_PENDING;
    if (r == DIAL_PENDING && !late) return;
    if (r == DIAL_CONNECTED) {
        l.opening = OPEN_CONNECTED;
        if (l.dial.list) freeaddrinfo(l.dial.list);
        l.dial = dial_rec{};
        return;
    }
    if (r == DIAL_PENDING) dial_error = ETIMEDOUT;
    if (r == DIAL_REFUSED) l.dial.refused = true;
    close(l.fd);
    l.fd = -1;
    if (!l.dial.next || !dial_on(l)) dial_failed(l);
}
