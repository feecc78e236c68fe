// XMODEM over a line that drops, changes and delays bytes (fault_relay between kob and
// lrzsz). Each transfer ends with the right file or with one of the transfer's messages,
// and what kob wrote is always good data: whole blocks of the file, in order.
#include <gtest/gtest.h>

#include <cstdlib>

#include "comm/comm.h"
#include "platform/pc98/pc98.h"
#include "term/term.h"
#include "tests/xfer/peer.h"
#include "xfer/xfer.h"

namespace {

constexpr size_t FILE_BYTES = 20000; // 157 blocks
constexpr int PER_MILLE = 1;        // about 20 hits a transfer each way

const char *const messages[] = {"No carrier", "Cancelled by peer", "Timeout", "timeout",
                                "Error writing to file", "Too many retries"};

std::string screen() {
    std::string s;
    for (int row = 0; row < PC98_ROWS; row++) {
        for (int col = 0; col < PC98_COLS; col++) {
            uint8_t c = pc98_text_code[pc98_row_offset(row) + col * 2]; // as shown
            s += c >= 0x20 && c < 0x7F ? char(c) : ' ';
        }
        s += '\n';
    }
    return s;
}

bool shows_a_message() {
    std::string s = screen();
    for (const char *m : messages)
        if (s.find(std::string(m) + " ") != std::string::npos)
            return true;
    return false;
}

// got is whole blocks of sent (padded as the sender pads), from the start.
void expect_good_prefix(const std::vector<uint8_t> &sent, const std::vector<uint8_t> &got,
                        bool complete) {
    size_t padded = (sent.size() + 127) / 128 * 128;
    EXPECT_EQ(got.size() % 128, 0u);
    ASSERT_LE(got.size(), padded);
    if (complete) {
        EXPECT_EQ(got.size(), padded);
    }
    size_t n = std::min(got.size(), sent.size());
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + long(n), sent.begin()))
        << "a block was written that did not arrive as sent";
}

class FaultTest : public ::testing::TestWithParam<int> {
  protected:
    static void SetUpTestSuite() {
        if (!term_init())
            std::abort();
    }
    void TearDown() override { comm_close(); }
    std::string relay(const std::string &peer) {
        return std::string(FAULT_RELAY) + " " + std::to_string(GetParam()) + " " +
               std::to_string(PER_MILLE) + " " + shell_quote("exec " + peer + " 2>peer.err");
    }
};

TEST_P(FaultTest, ReceiveFromSx) {
    std::string dir = scratch_dir("fault_recv_" + std::to_string(GetParam()));
    auto sent = write_random(dir + "/src.bin", FILE_BYTES, uint32_t(GetParam()));
    ASSERT_TRUE(line_open(dir, relay("sx src.bin")));
    ASSERT_TRUE(peer_said(dir, "Give your local XMODEM receive command now", 30));
    bool ok = xmodem_recv_file((dir + "/dst.bin").c_str());
    if (!ok) {
        EXPECT_TRUE(shows_a_message()) << screen();
    }
    expect_good_prefix(sent, read_file(dir + "/dst.bin"), ok);
}

TEST_P(FaultTest, SendToRx) {
    std::string dir = scratch_dir("fault_send_" + std::to_string(GetParam()));
    auto sent = write_random(dir + "/src.bin", FILE_BYTES, uint32_t(GetParam()) + 100);
    ASSERT_TRUE(line_open(dir, relay("rx dst.bin")));
    bool ok = xmodem_send_file((dir + "/src.bin").c_str());
    if (!ok) {
        EXPECT_TRUE(shows_a_message()) << screen();
        return;
    }
    ASSERT_TRUE(line_wait_gone(120)) << "rx did not end";
    expect_good_prefix(sent, read_file(dir + "/dst.bin"), true);
}

INSTANTIATE_TEST_SUITE_P(Seeds, FaultTest, ::testing::Values(1, 2));

} // namespace
