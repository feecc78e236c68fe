// libFuzzer target: the emulated modem's AT command reader and call states under arbitrary
// bytes from the program, with the clock, the dialling and the far end played by the input.
//
// It is built with platform/driver/line_modem.cpp alone; what the modem asks of the rest of
// the driver is played here: the receive ring (the modem's echo and replies are collected),
// the monotonic clock, the host's watch of the line, and TCP, whose answers to a dial come
// from the input (no name is ever looked up and no connection made; a "connection" is a
// descriptor of /dev/null).
//
// The input is a list of steps; each step is one byte, and some take one more:
//   0..4  the next byte is sent by the program (a command byte, or a byte on line)
//   5     the clock moves on by the next byte times 20 ms
//   6     the driver polls the modem
//   7     the far end goes away
// Dial answers take one byte each from the end of the input.
// After every step: the command line is inside its buffer; the call state matches the line's
// descriptor, the address list and the host's watch; what came back is the echo of the byte
// (when echo is on) and at most one reply of the known texts; CONNECT comes exactly when the
// call begins, and a call that ends says NO CARRIER (a command line that hangs up answers
// with its last command's result). At the end, after the line is closed, no descriptor is
// left open and (LeakSanitizer) no address list.
#include "platform/driver/line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

line_rec lines[1];

namespace {

const uint8_t *answers; // dial answers, taken from the end of the input
size_t answers_left;
int64_t clock_ms;
int watched = -1;
uint8_t pushed[4096];
uint32_t pushed_len;

uint8_t next_answer() {
    if (answers_left == 0) return 0;
    return answers[--answers_left];
}

// The descriptors the "connections" were given; each must be closed by the end.
int given[256];
int given_count;

int give_fd() {
    int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (given_count < 256) given[given_count++] = fd;
    return fd;
}

bool any_left_open() {
    for (int i = 0; i < given_count; ++i)
        if (fcntl(given[i], F_GETFD) != -1) return true;
    return false;
}

[[noreturn]] void fail(const char *what, size_t at) {
    std::fprintf(stderr, "fuzz_modem: %s at step byte %zu; state %d; back:", what, at,
                 int(lines[0].modem.state));
    for (uint32_t i = 0; i < pushed_len; ++i)
        std::fprintf(stderr, " %02x", pushed[i]);
    std::fprintf(stderr, "\n");
    std::abort();
}

} // namespace

// What the modem asks of the rest of the driver.
int64_t now_ms() {
    return clock_ms;
}

void rx_push(line_rec &, const uint8_t *p, uint32_t n) {
    if (pushed_len + n > sizeof pushed) std::abort();
    std::memcpy(pushed + pushed_len, p, n);
    pushed_len += n;
}

void line_watch(line_rec &, int fd) {
    watched = fd;
}
void line_unwatch(line_rec &) {
    watched = -1;
}

addrinfo *tcp_resolve(const char *host_port) {
    if (!std::strchr(host_port, ':')) return nullptr;
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo *list = nullptr;
    if (getaddrinfo("127.0.0.1", "1", &hints, &list) != 0) return nullptr;
    return list;
}

dial_result tcp_dial_next(addrinfo **next, int *fd, bool *refused) {
    *fd = -1;
    if (!*next) return *refused ? DIAL_REFUSED : DIAL_FAILED;
    *next = (*next)->ai_next;
    uint8_t a = next_answer() % 4;
    if (a == 0) return DIAL_REFUSED;
    if (a == 1) return DIAL_FAILED;
    *fd = give_fd();
    return a == 2 ? DIAL_CONNECTED : DIAL_PENDING;
}

dial_result tcp_dial_check(int) {
    switch (next_answer() % 4) {
    case 0: return DIAL_CONNECTED;
    case 1: return DIAL_REFUSED;
    case 2: return DIAL_FAILED;
    default: return DIAL_PENDING;
    }
}

namespace {

const char *const REPLIES[] = {"OK", "CONNECT", "NO CARRIER", "ERROR", "BUSY"};
const char CODES[] = "01347";

// One reply at p, verbose or as digits; its index in REPLIES, or -1. *n: its length.
int reply_at(const uint8_t *p, uint32_t len, uint32_t *n) {
    if (len >= 2 && p[0] >= '0' && p[0] <= '9' && p[1] == '\r') {
        const char *c = std::strchr(CODES, p[0]);
        *n = 2;
        return c ? int(c - CODES) : -1;
    }
    if (len < 4 || p[0] != '\r' || p[1] != '\n') return -1;
    for (int i = 0; i < 5; ++i) {
        uint32_t t = uint32_t(std::strlen(REPLIES[i]));
        if (len >= t + 4 && !std::memcmp(p + 2, REPLIES[i], t) && p[2 + t] == '\r' &&
            p[3 + t] == '\n') {
            *n = t + 4;
            return i;
        }
    }
    return -1;
}

bool carrier(const modem_rec &m) {
    return m.state == MODEM_ONLINE || m.state == MODEM_ESCAPED;
}

void check(const line_rec &l, bool sent, uint8_t b, const modem_rec &before, size_t at) {
    const modem_rec &m = l.modem;
    if (m.command_len < 0 || m.command_len >= MODEM_COMMAND_MAX) fail("command line outside", at);
    switch (m.state) {
    case MODEM_COMMAND:
        if (l.fd != -1 || m.dial_list) fail("a descriptor or addresses without a call", at);
        break;
    case MODEM_DIALLING:
        if (l.fd < 0 || !m.dial_list) fail("dialling without a connection in progress", at);
        break;
    case MODEM_ONLINE:
    case MODEM_ESCAPED:
        if (l.fd < 0 || m.dial_list) fail("a call without its descriptor", at);
        break;
    default: fail("a state of no kind", at);
    }
    if (watched != (carrier(m) ? l.fd : -1)) fail("the host watches the wrong descriptor", at);

    uint32_t p = 0;
    if (sent && before.state != MODEM_ONLINE && before.state != MODEM_DIALLING && before.echo &&
        b != 0x11 && b != 0x13) {
        if (pushed_len < 1 || pushed[0] != b) fail("a command byte not echoed", at);
        p = 1;
    }
    int reply = -1;
    if (p < pushed_len) {
        uint32_t n = 0;
        reply = reply_at(pushed + p, pushed_len - p, &n);
        if (reply < 0) fail("bytes that are no reply", at);
        p += n;
        if (p != pushed_len) fail("more than one reply", at);
    }
    if (before.quiet || m.quiet) return;
    bool began = carrier(m) && !carrier(before), ended = carrier(before) && !carrier(m);
    bool resumed = before.state == MODEM_ESCAPED && m.state == MODEM_ONLINE;
    if ((reply == 1) != (began || resumed)) fail("CONNECT without a call beginning", at);
    // A command line that hangs up answers with the result of its last command (OK, ERROR,
    // or what a dial after ATH came to); any other end of a call says NO CARRIER.
    bool command = sent && b == '\r';
    if (ended && !command && reply != 2) fail("a call ended without NO CARRIER", at);
    if (before.state == MODEM_DIALLING && m.state == MODEM_COMMAND && reply != 2 && reply != 4)
        fail("a dial given up without NO CARRIER or BUSY", at);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    line_rec &l = lines[0];
    l = line_rec{};
    l.open = true;
    l.kind = LINE_MODEM;
    modem_open(l);
    clock_ms = 1'000'000;
    watched = -1;
    given_count = 0;
    answers = data;
    answers_left = size;
    size_t i = 0;
    while (i < size && i < answers_left) {
        uint8_t op = data[i++] % 8;
        modem_rec before = l.modem;
        before.dial_list = nullptr; // a copy that owns nothing
        pushed_len = 0;
        bool sent = false;
        uint8_t b = 0;
        if (op <= 4) {
            if (i >= answers_left) break;
            b = data[i++];
            sent = true;
            if (l.modem.state != MODEM_ONLINE)
                modem_command_byte(l, b);
            else
                modem_sent_online(l, b);
        } else if (op == 5) {
            if (i >= answers_left) break;
            clock_ms += int64_t(data[i++]) * 20;
        } else if (op == 6) {
            modem_poll(l);
        } else if (carrier(l.modem)) {
            modem_far_end_gone(l);
        }
        check(l, sent, b, before, i);
    }
    modem_close(l);
    if (l.fd != -1 || l.modem.dial_list) fail("closing left the call", size);
    if (any_left_open()) fail("a descriptor left open", size);
    return 0;
}
