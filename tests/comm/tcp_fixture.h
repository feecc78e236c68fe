// A comm binding on a TCP line to a far end that the test holds.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "comm/comm.h"
#include "line_peer.h"
#include "platform/driver/driver.h"

class TcpComm : public ::testing::Test {
  protected:
    bool open_line(int16_t recv_size = 1024, int16_t send_size = 1024) {
        peer = listen_loopback();
        name = "tcp:127.0.0.1:" + std::to_string(peer.port);
        if (!comm_open(name.c_str(), recv_size, send_size)) return false;
        far_end = accept_within(peer, WAIT_MS);
        opened = far_end >= 0;
        return opened;
    }
    void TearDown() override {
        if (opened) comm_close();
        if (far_end >= 0) close(far_end);
        close_listener(peer);
        far_set_limit(UINT32_MAX);
    }
    // What the far end has received by now (waiting a little for bytes on their way).
    std::string far_end_got(size_t want) { return read_fd(far_end, want, WAIT_MS); }
    std::string far_end_quiet() { return read_fd(far_end, 1 << 20, 200); }

    tcp_listener peer;
    std::string name;
    int far_end = -1;
    bool opened = false;
};
