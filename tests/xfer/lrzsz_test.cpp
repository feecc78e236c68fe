// XMODEM against lrzsz on a pty line: kob receives from sx and sends to rx.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "comm/comm.h"
#include "term/term.h"
#include "tests/xfer/peer.h"
#include "xfer/xfer.h"

namespace {

size_t padded(size_t n) { return (n + 127) / 128 * 128; }

class LrzszTest : public ::testing::TestWithParam<size_t> {
  protected:
    static void SetUpTestSuite() {
        if (!term_init())
            std::abort();
    }
    void TearDown() override { comm_close(); }
};

// kob receives: what sx sent, then sx's padding of the last block, and nothing else.
TEST_P(LrzszTest, ReceivesFromSx) {
    size_t n = GetParam();
    std::string dir = scratch_dir("recv_" + std::to_string(n));
    auto sent = write_random(dir + "/src.bin", n, uint32_t(n));
    ASSERT_TRUE(line_open(dir, "sx src.bin"));
    // As a user would: start the receive once sx says it is ready.
    ASSERT_TRUE(peer_said(dir, "Give your local XMODEM receive command now", 30));
    ASSERT_TRUE(xmodem_recv_file((dir + "/dst.bin").c_str()));
    EXPECT_TRUE(line_wait_gone(30)) << "sx is still waiting";
    auto got = read_file(dir + "/dst.bin");
    ASSERT_EQ(got.size(), padded(n));
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), got.begin()));
}

// kob sends: rx ends by itself with the file and kob's 0x00 padding.
TEST_P(LrzszTest, SendsToRx) {
    size_t n = GetParam();
    std::string dir = scratch_dir("send_" + std::to_string(n));
    auto sent = write_random(dir + "/src.bin", n, uint32_t(n) + 1);
    ASSERT_TRUE(line_open(dir, "rx dst.bin"));
    // As a user would: send once rx says it is ready.
    ASSERT_TRUE(peer_said(dir, "ready to receive", 30));
    ASSERT_TRUE(xmodem_send_file((dir + "/src.bin").c_str()));
    ASSERT_TRUE(line_wait_gone(60)) << "rx did not finish";
    auto got = read_file(dir + "/dst.bin");
    ASSERT_EQ(got.size(), padded(n));
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), got.begin()));
    EXPECT_TRUE(std::all_of(got.begin() + long(n), got.end(), [](uint8_t b) { return b == 0; }));
}

// A receiver that empties its input a moment after its start NAK, as lrzsz's rx does right
// after sending it: the first block must not come before, or it is lost and waits for the
// receiver's next start NAK. This one takes one block, then the EOT, and notes the block.
TEST_F(LrzszTest, FirstBlockWaitsForTheReceiversFlush) {
    std::string dir = scratch_dir("send_flush");
    auto sent = write_random(dir + "/src.bin", 100, 7);
    const char *peer = R"(
import os, select, sys, termios, time, tty
tty.setraw(0)
def take(n, seconds):
    got = b''
    while len(got) < n and select.select([0], [], [], seconds)[0]:
        got += os.read(0, n - len(got))
    return got
os.write(1, b'')
time.sleep(0.002)
termios.tcflush(0, termios.TCIFLUSH)
block = take(132, 5)
if len(block) == 132:
    open('block.bin', 'wb').write(block)
    os.write(1, b'')
    if take(1, 5) == b'':
        os.write(1, b'')
)";
    FILE *f = fopen((dir + "/peer.py").c_str(), "w");
    ASSERT_TRUE(f != nullptr);
    fputs(peer, f);
    fclose(f);
    ASSERT_TRUE(line_open(dir, "python3 peer.py"));
    EXPECT_TRUE(xmodem_send_file((dir + "/src.bin").c_str()));
    ASSERT_TRUE(line_wait_gone(30));
    auto block = read_file(dir + "/block.bin");
    ASSERT_EQ(block.size(), 132u) << "the first block came before the receiver's flush";
    EXPECT_EQ(block[0], 0x01);
    EXPECT_EQ(block[1], 0x01);
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), block.begin() + 3));
}

INSTANTIATE_TEST_SUITE_P(Sizes, LrzszTest,
                         ::testing::Values(0, 1, 127, 128, 129, size_t(1) << 20),
                         [](const auto &info) { return "bytes_" + std::to_string(info.param); });

} // namespace
