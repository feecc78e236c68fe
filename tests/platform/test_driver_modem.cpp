// The emulated modem: its commands and replies, a call over TCP, the escape and hang-up.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "comm/comm.h"
#include "line_peer.h"

namespace {

void send_text(const std::string &s) {
    for (char c : s) comm_put_char(uint8_t(c));
}

class Modem : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(comm_open("modem:", 1024, 1024)); }
    void TearDown() override {
        comm_close();
        if (far_end >= 0) close(far_end);
        close_listener(peer);
    }
    // Sends a command line and returns what came back up to the end of its reply.
    std::string command(const std::string &line, const std::string &reply_end = "OK\r\n") {
        send_text(line);
        return comm_read_until(reply_end, WAIT_MS);
    }
    void dial_peer() {
        peer = listen_loopback();
        std::string reply = command("ATDT127.0.0.1:" + std::to_string(peer.port) + "\r",
                                    "CONNECT\r\n");
        ASSERT_NE(reply.find("\r\nCONNECT\r\n"), std::string::npos) << reply;
        far_end = accept_within(peer, WAIT_MS);
        ASSERT_GE(far_end, 0);
        ASSERT_TRUE(comm_carrier());
    }
    // The escape: a second of silence, +++, a second of silence.
    std::string escape() {
        usleep(1200000);
        send_text("+++");
        return comm_read_until("OK\r\n", WAIT_MS);
    }
    tcp_listener peer;
    int far_end = -1;
};

} // namespace

TEST_F(Modem, AnswersCommandsOnTheLine) {
    std::string refused = "ATDT127.0.0.1:" + std::to_string(refused_port()) + "\r";
    struct exchange {
        std::string sent, reply, end;
    };
    const exchange script[] = {
        {"AT\r", "AT\r\r\nOK\r\n", "OK\r\n"}, // echo is on at first
        {"ATE0\r", "ATE0\r\r\nOK\r\n", "OK\r\n"},
        {"at\r", "\r\nOK\r\n", "OK\r\n"},
        {"ATQ5\r", "\r\nERROR\r\n", "ERROR\r\n"},
        {"ATJ\r", "\r\nERROR\r\n", "ERROR\r\n"},
        {"noise\rAT&F S0=0 X4 L1 M0\r", "\r\nOK\r\n", "OK\r\n"}, // a line without AT: silence
        {"ATV0\r", "0\r", "\r"},
        {"ATD0312345678\r", "3\r", "\r"},
        {"ATV1H\r", "\r\nOK\r\n", "OK\r\n"},
        {"ATD\r", "\r\nNO CARRIER\r\n", "CARRIER\r\n"},
        {"ATDPno.such.host.invalid:23\r", "\r\nNO CARRIER\r\n", "CARRIER\r\n"},
        {refused, "\r\nBUSY\r\n", "BUSY\r\n"},
        {"ATXZ\x08Q\x7f\r", "\r\nOK\r\n", "OK\r\n"}, // backspace and delete take a character back
        {"ATZ\r", "\r\nOK\r\n", "OK\r\n"},
        {"AT\r", "AT\r\r\nOK\r\n", "OK\r\n"}, // ATZ turned the echo back on
    };
    for (const exchange &e : script) EXPECT_EQ(command(e.sent, e.end), e.reply) << e.sent;
    EXPECT_FALSE(comm_carrier());
}

TEST_F(Modem, ACallCarriesDataUntilTheFarEndHangsUp) {
    dial_peer();
    send_text("login: me\r");
    EXPECT_EQ(read_fd(far_end, 10, WAIT_MS), "login: me\r");
    write_fd(far_end, "welcome\r\n");
    EXPECT_EQ(comm_read_until("welcome\r\n", WAIT_MS), "welcome\r\n");
    write_fd(far_end, "bye");
    close(far_end);
    far_end = -1;
    EXPECT_EQ(comm_read_until("NO CARRIER\r\n", WAIT_MS), "bye\r\nNO CARRIER\r\n");
    EXPECT_FALSE(comm_carrier());
    EXPECT_EQ(command("AT\r"), "AT\r\r\nOK\r\n"); // back in command mode
}

TEST_F(Modem, EscapeWithGuardTimeThenOnlineAgainThenHangUp) {
    dial_peer();
    EXPECT_EQ(escape(), "\r\nOK\r\n");
    EXPECT_EQ(read_fd(far_end, 3, WAIT_MS), "+++"); // the escape also went out, as on a modem
    EXPECT_TRUE(comm_carrier());
    EXPECT_EQ(command("ATO\r", "CONNECT\r\n"), "ATO\r\r\nCONNECT\r\n");
    send_text("more");
    EXPECT_EQ(read_fd(far_end, 4, WAIT_MS), "more");
    EXPECT_EQ(escape(), "\r\nOK\r\n");
    EXPECT_EQ(command("ATH\r"), "ATH\r\r\nOK\r\n");
    EXPECT_FALSE(comm_carrier());
    EXPECT_EQ(read_fd(far_end, 100, WAIT_MS), "+++"); // then the far end sees the close
}

TEST_F(Modem, PlusSignsInsideTheDataAreData) {
    dial_peer();
    send_text("1+++");
    usleep(1500000);
    send_text("2");
    EXPECT_EQ(read_fd(far_end, 5, WAIT_MS), "1+++2");
    EXPECT_EQ(comm_read_until_quiet(200, 1000), "");
    EXPECT_TRUE(comm_carrier());
}
