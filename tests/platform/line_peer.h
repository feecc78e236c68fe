// What tests put at the far end of a line: a TCP listener on loopback, reads with a deadline,
// a wait for a condition, and a byte pattern that is easy to check.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

struct tcp_listener {
    int fd = -1;
    uint16_t port = 0;
};
// rcvbuf, when given, is the receive buffer of the connections it accepts.
tcp_listener listen_loopback(int rcvbuf = 0);
void close_listener(tcp_listener &l);
int accept_within(const tcp_listener &l, int ms); // the connection, or -1
uint16_t refused_port();                           // a loopback port nobody listens on

// Bytes from fd until want arrived, or marker was seen (when not empty), or ms passed; the
// lines are served meanwhile when the test's own thread asks (a peer's thread never runs the
// platform's wait).
std::string read_fd(int fd, size_t want, int ms, const std::string &marker = "");
bool write_fd(int fd, const std::string &bytes);

// The platform's wait for up to ms, as the program waits: it serves the open lines (their
// entries only move bytes through the rings).
void serve_lines(int ms);
// Until cond holds (true) or ms have passed (false), serving the lines meanwhile.
bool wait_for(const std::function<bool()> &cond, int ms);

// Everything comm_read_block delivers until marker was seen or ms passed.
std::string comm_read_until(const std::string &marker, int ms);
// Collects from comm_read_block until quiet_ms went by without a byte (at most ms in all).
std::string comm_read_until_quiet(int quiet_ms, int ms);

// The n-th byte of a reproducible pseudo-random stream.
struct pattern {
    uint32_t state = 12345;
    uint8_t next() {
        state = state * 1103515245u + 12345u;
        return uint8_t(state >> 16);
    }
};

constexpr int WAIT_MS = 20000; // generous: CI machines are loaded
