// Receiving, sending, the line status and the flow commands through the binding.
#include <gtest/gtest.h>

#include <thread>

#include "tcp_fixture.h"

// Tests the comm calls over a real TCP connection whose far end the test reads and writes
// directly. The fixture opens and closes the line; bytes written at far_end come out of the
// receive calls, and what the program sends is read back there. Delivery takes time, so the tests
// wait for a state before they check it.
TEST_F(TcpComm, ReadingWithNothingReceivedGivesNothing) {
    ASSERT_TRUE(open_line());
    EXPECT_EQ(comm_read_block(), 0);
    EXPECT_FALSE(comm_rx_ready());
}

TEST_F(TcpComm, SingleBytesOldestFirst) {
    ASSERT_TRUE(open_line());
    write_fd(far_end, "xy");
    ASSERT_TRUE(wait_for([] { return comm_rx_ready(); }, WAIT_MS));
    EXPECT_EQ(comm_get_char(), 'x');
    // The y may arrive later than the x, so readiness is waited for again.
    ASSERT_TRUE(wait_for([] { return comm_rx_ready(); }, WAIT_MS));
    EXPECT_EQ(comm_get_char(), 'y');
    EXPECT_FALSE(comm_rx_ready());
    EXPECT_TRUE(comm_tx_ready());
    comm_put_char(0x00);
    comm_put_char(0xFF);
    // The length is given because the text starts with a NUL, where a plain literal would end.
    EXPECT_EQ(far_end_got(2), std::string("\x00\xff", 2));
}

TEST_F(TcpComm, XoffAndXonGoOutAndSetTheFlowRecord) {
    ASSERT_TRUE(open_line());
    EXPECT_FALSE(comm_xoff_sent());
    comm_send_xoff();
    EXPECT_TRUE(comm_xoff_sent());
    EXPECT_EQ(far_end_got(1), "\x13");
    comm_send_xon();
    EXPECT_FALSE(comm_xoff_sent());
    EXPECT_EQ(far_end_got(1), "\x11");
}

TEST_F(TcpComm, EveryQueryAsksTheDriverAnew) {
    ASSERT_TRUE(open_line());
    // Drops the calls made while opening, so that exactly the five queries are counted.
    drv_calls_clear();
    EXPECT_TRUE(comm_carrier());
    EXPECT_TRUE(comm_carrier());
    EXPECT_TRUE(comm_rts_on());
    EXPECT_FALSE(comm_xoff_sent());
    EXPECT_FALSE(comm_xoff_sent());
    ASSERT_EQ(drv_calls.count, 5u);
    const int entries[] = {DRV_ENTRY_STATUS, DRV_ENTRY_STATUS, DRV_ENTRY_STATUS, DRV_ENTRY_FLOW,
                           DRV_ENTRY_FLOW};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(drv_calls.calls[i].entry, entries[i]);
    close(far_end);
    // Keeps TearDown from closing the same descriptor twice.
    far_end = -1;
    EXPECT_TRUE(wait_for([] { return !comm_carrier(); }, WAIT_MS));
}

struct sizes {
    int16_t recv, send;
    size_t total;
};

class CommVolume : public TcpComm, public ::testing::WithParamInterface<sizes> {};

// The far end writes without pause while the program now and then does something else;
// every byte arrives, in order.
TEST_P(CommVolume, EveryByteArrivesWhileTheReaderSleeps) {
    ASSERT_TRUE(open_line(GetParam().recv, GetParam().send));
    const size_t total = GetParam().total;
    // Writes block once the buffers are full, so the far end needs its own thread while this one
    // reads.
    std::thread writer([&] {
        pattern p;
        std::string chunk;
        for (size_t sent = 0; sent < total; sent += chunk.size()) {
            chunk.clear();
            for (size_t i = 0; i < 65536 && sent + i < total; ++i) chunk += char(p.next());
            if (!write_fd(far_end, chunk)) break;
        }
    });
    // The reader runs its own generator in step with the writer's, so the data is checked without
    // being stored.
    pattern p;
    size_t got = 0, wrong = 0;
    constexpr size_t SLEEP_EVERY = 128 << 10;
    for (int idle = 0; got < total && idle < 60000;) {
        uint16_t n = comm_read_block();
        ASSERT_LE(n, RX_BLOCK_SIZE);
        for (uint16_t i = 0; i < n; ++i) wrong += rx_block[i] != p.next();
        // True when this block crosses a multiple of 131072: from 131000 with 100 more bytes the
        // quotient goes from 0 to 1.
        if ((got + n) / SLEEP_EVERY != got / SLEEP_EVERY) usleep(20000); // busy elsewhere
        got += n;
        if (n == 0) {
            serve_lines(1);
            ++idle;
        }
    }
    writer.join();
    EXPECT_EQ(got, total);
    EXPECT_EQ(wrong, 0u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CommVolume,
                         ::testing::Values(sizes{1024, 1024, 10u << 20}, sizes{0, 0, 10u << 20},
                                           sizes{7, 5, 1u << 20}, sizes{32767, 32767, 4u << 20}),
                         [](const ::testing::TestParamInfo<sizes> &i) {
                             // Test names may hold only letters, digits and underscores.
                             return "recv" + std::to_string(i.param.recv) + "_send" +
                                    std::to_string(i.param.send);
                         });
