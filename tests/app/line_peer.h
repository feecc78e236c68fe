// A host of the test's own at the far end of a tcp: line on loopback.
//
//   line_peer      listen on 127.0.0.1 at a free port; name() is the tcp: device name
//   accept_line    take the program's connection (waits up to the timeout)
//   read_bytes     what the program sent, waiting until `want` bytes came or quiet
//   read_data      the same without the Xoff and Xon bytes of the program's line holds
//   send_bytes     bytes to the program
//   hang_up        close the connection (the carrier goes)
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

struct line_peer {
    int listener = -1;
    int conn = -1;
    int port = 0;

    line_peer() {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        listen(listener, 4);
    }
    ~line_peer() {
        hang_up();
        if (listener >= 0) close(listener);
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port); }
    std::string name() const { return "tcp:" + address(); }

    bool accept_line(int timeout_ms = 20000) {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return false;
        conn = accept(listener, nullptr, nullptr);
        return conn >= 0;
    }
    // Reads until `want` bytes came, or nothing came for quiet_ms, or timeout_ms passed.
    std::string read_bytes(size_t want, int quiet_ms = 300, int timeout_ms = 20000) {
        std::string got;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (got.size() < want && std::chrono::steady_clock::now() < end) {
            pollfd p{conn, POLLIN, 0};
            if (poll(&p, 1, quiet_ms) <= 0) {
                if (!got.empty() || want == 0) break;
                continue;
            }
            char buf[4096];
            ssize_t n = read(conn, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, size_t(n));
        }
        return got;
    }
    // Waits until `want` data bytes came (want 0: until quiet_ms pass without a data byte).
    std::string read_data(size_t want, int quiet_ms = 300, int timeout_ms = 20000) {
        using clock = std::chrono::steady_clock;
        std::string data;
        auto end = clock::now() + std::chrono::milliseconds(timeout_ms);
        auto quiet_end = clock::now() + std::chrono::milliseconds(quiet_ms);
        while ((want == 0 || data.size() < want) && clock::now() < end) {
            if (want == 0 && clock::now() >= quiet_end) break;
            pollfd p{conn, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buf[4096];
            ssize_t n = read(conn, buf, sizeof buf);
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; ++i)
                if (buf[i] != 0x11 && buf[i] != 0x13) {
                    data += buf[i];
                    quiet_end = clock::now() + std::chrono::milliseconds(quiet_ms);
                }
        }
        return data;
    }
    void send_bytes(const std::string &s) {
        size_t off = 0;
        while (off < s.size()) {
            ssize_t n = write(conn, s.data() + off, s.size() - off);
            if (n <= 0) break;
            off += size_t(n);
        }
    }
    void hang_up() {
        if (conn >= 0) close(conn);
        conn = -1;
    }
};
