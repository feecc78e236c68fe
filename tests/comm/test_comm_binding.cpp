// The binding: the calls at open and close, the buffer exchange, names that open nothing.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <pty.h>
#include <sys/wait.h>

#include "tcp_fixture.h"
#include "temp_dir.h"

namespace {

// Follows the driver calls that opening and closing a line make for their buffers, using a log of
// calls that the tests clear before each step. On opening, a call with argument 0 asks for the
// buffers in use and one with argument 1 hands over two new far blocks; closing makes another call
// with argument 1 before the blocks are freed. Where a size is not positive or memory is short,
// the driver works on with its own buffers. A name that cannot be opened leads to no call.
struct buffer_record {
    uint16_t send_size, recv_size;
    far_ptr send, recv;
};

// The record has 12 bytes: send size at 0, send pointer at 2, receive size at 6, receive pointer
// at 8. The initialiser follows the order of the struct's fields, hence the offsets 0, 6, 2, 8.
buffer_record record_of(const drv_call &c) {
    return {get_word(c.record), get_word(c.record + 6), get_far(c.record + 2),
            get_far(c.record + 8)};
}

} // namespace

TEST_F(TcpComm, DefaultSizesLendTwoBlocksAndTakeThemBackBeforeTheyAreFreed) {
    drv_calls_clear();
    ASSERT_TRUE(open_line(1024, 1024));
    // The count is asserted, not merely expected, because the next line indexes both calls.
    ASSERT_EQ(drv_calls.count, 2u);
    const drv_call &query = drv_calls.calls[0], &lend = drv_calls.calls[1];
    EXPECT_EQ(query.entry, DRV_ENTRY_BUFFERS);
    EXPECT_EQ(query.args[0], 0);
    EXPECT_EQ(lend.entry, DRV_ENTRY_BUFFERS);
    EXPECT_EQ(lend.args[0], 1);
    buffer_record own = record_of(query), lent = record_of(lend);
    EXPECT_EQ(lent.send_size, 1024);
    EXPECT_EQ(lent.recv_size, 1024);
    EXPECT_NE(lent.send.seg, lent.recv.seg);
    EXPECT_NE(far_span(lent.send, 1024), nullptr);
    EXPECT_NE(far_span(lent.recv, 1024), nullptr);
    EXPECT_NE(own.send.seg, lent.send.seg);

    // The driver really works on them: what arrives passes through the lent receive block.
    write_fd(far_end, "through the lent ring");
    EXPECT_EQ(comm_read_until("ring", WAIT_MS), "through the lent ring");
    // Nothing arrived on this line before, so the 21 characters of the text lie at the very start
    // of the block and can still be read there after they were taken out.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(far_addr(lent.recv)), 21),
              "through the lent ring");

    uint32_t frees = far_frees();
    drv_calls_clear();
    comm_close();
    // The line is closed already; this keeps TearDown from closing it a second time.
    opened = false;
    ASSERT_EQ(drv_calls.count, 1u);
    const drv_call &give_back = drv_calls.calls[0];
    EXPECT_EQ(give_back.entry, DRV_ENTRY_BUFFERS);
    EXPECT_EQ(give_back.args[0], 1);
    EXPECT_EQ(std::memcmp(give_back.record, query.record, 12), 0); // the driver's own again
    // The number of frees was noted at the moment of the call, so an equal count means that the
    // driver was told before a block went away.
    EXPECT_EQ(give_back.far_frees, frees);                          // before any block is freed
    EXPECT_EQ(far_frees(), frees + 2);
    EXPECT_EQ(far_addr(lent.send), nullptr);
    EXPECT_EQ(far_addr(lent.recv), nullptr);
}

// One size of zero or below is enough to leave both buffers alone, even if the other is 1024. With
// nothing lent there is nothing to take back, so closing makes no call and frees no block.
TEST_F(TcpComm, ASizeOfZeroOrBelowKeepsTheDriversOwnBuffers) {
    const int16_t sizes[][2] = {{0, 1024}, {1024, 0}, {-1, 1024}, {1024, -32768}, {0, 0}};
    for (auto &s : sizes) {
        uint32_t frees = far_frees();
        drv_calls_clear();
        ASSERT_TRUE(open_line(s[0], s[1])) << s[0] << " " << s[1];
        EXPECT_EQ(drv_calls.count, 0u);
        write_fd(far_end, "own");
        EXPECT_EQ(comm_read_until("own", WAIT_MS), "own");
        drv_calls_clear();
        comm_close();
        opened = false;
        EXPECT_EQ(drv_calls.count, 0u);
        EXPECT_EQ(far_frees(), frees);
        // The loop opens a line per pass, and open_line overwrites far_end and peer, so the old
        // ones must be closed here.
        close(far_end);
        far_end = -1;
        close_listener(peer);
    }
}

TEST_F(TcpComm, MemoryTooShortForTheBlocksLeavesTheDriverItsOwn) {
    // Two blocks of 1024 need 2048, more than this limit. It must be in force before the line is
    // opened; TearDown lifts it.
    far_set_limit(1500);
    drv_calls_clear();
    ASSERT_TRUE(open_line(1024, 1024));
    ASSERT_EQ(drv_calls.count, 1u); // the query, and no null buffer handed over
    EXPECT_EQ(drv_calls.calls[0].args[0], 0);
    write_fd(far_end, "still works");
    EXPECT_EQ(comm_read_until("works", WAIT_MS), "still works");
    drv_calls_clear();
    comm_close();
    opened = false;
    EXPECT_EQ(drv_calls.count, 0u);
}

TEST(CommOpen, ANameThatCannotBeOpenedCallsNoEntry) {
    // A serial port held by a live process.
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    char pts[64];
    ptsname_r(master, pts, sizeof pts);
    // Skips the nine characters of "/dev/pts/", so /dev/pts/7 gives LCK..pts_7.
    std::string lock = std::string("/var/lock/LCK..pts_") + (pts + 9);
    // The child exists to lend the lock a living process number and must stay alive until the
    // names were tried. It leaves by _exit so that it does not run the parent's exit handlers.
    pid_t owner = fork();
    if (owner == 0) {
        pause();
        _exit(0);
    }
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", int(owner));
    write_file(lock, text);

    unsetenv("KOBAUX3");
    std::string refused = "tcp:127.0.0.1:" + std::to_string(refused_port());
    const std::string names[] = {"/dev/kob-missing-port", pts, refused, "vek", "aux3"};
    for (const std::string &n : names) {
        drv_calls_clear();
        EXPECT_FALSE(comm_open(n.c_str(), 1024, 1024)) << n;
        EXPECT_EQ(drv_calls.count, 0u) << n;
    }
    kill(owner, SIGKILL);
    waitpid(owner, nullptr, 0);
    unlink(lock.c_str());
    close(master);
    close(slave);
}
