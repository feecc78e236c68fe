// The line hold around disk access, and the capture's write-out inside it: on a serial port
// (the slave of a pseudo-terminal, the test holding the master) the hold sends Xoff and Xon;
// lines that the system buffers are never held.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <pty.h>

#include "comm/hold.h"
#include "tcp_fixture.h"
#include "temp_dir.h"

namespace {

int flow_calls(uint16_t code) {
    int n = 0;
    for (uint32_t i = 0; i < drv_calls.count && i < DRV_CALL_RECORD; ++i) {
        const drv_call &c = drv_calls.calls[i];
        n += c.entry == DRV_ENTRY_FLOW && c.args[0] == 1 && c.args[1] == code;
    }
    return n;
}

} // namespace

class Hold : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("KOB_LOCK_DIR", dir.path.c_str(), 1);
        ASSERT_EQ(openpty(&far_end, &port, nullptr, nullptr, nullptr), 0);
        char name[PATH_MAX];
        ASSERT_EQ(ptsname_r(far_end, name, sizeof name), 0);
        ASSERT_TRUE(comm_open(name, 1024, 1024));
        opened = true;
    }
    void TearDown() override {
        if (opened) comm_close();
        close(far_end);
        close(port);
        unsetenv("KOB_LOCK_DIR");
    }
    std::string far_end_got(size_t want) { return read_fd(far_end, want, WAIT_MS); }
    std::string far_end_quiet() { return read_fd(far_end, 1 << 20, 200); }
    // Runs one held disk access; returns what the far end saw of it.
    template <typename F> std::string held(F access) {
        drv_calls_clear();
        access();
        return far_end_quiet();
    }
    temp_dir dir;
    int far_end = -1, port = -1;
    bool opened = false;
};

TEST_F(Hold, EachHeldFileOperationSendsOneXoffThenOneXon) {
    std::string name = dir.file("capture");
    dos_stream *s = nullptr;
    EXPECT_EQ(held([&] { s = file_open_held(name.c_str(), "a+b"); }), "\x13\x11");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(flow_calls(DRV_FLOW_XOFF), 1);
    EXPECT_EQ(flow_calls(DRV_FLOW_XON), 1);
    EXPECT_EQ(held([&] { file_close_held(s); }), "\x13\x11");
    EXPECT_EQ(held([&] { s = file_open_held(dir.file("no/dir").c_str(), "a+"); }), "\x13\x11");
    EXPECT_EQ(s, nullptr); // the release follows a failed open too
    EXPECT_EQ(held([&] { line_hold(); line_release(); }), "\x13\x11");
    EXPECT_FALSE(comm_xoff_sent());
}

TEST_F(Hold, AnXoffAlreadyInForceIsLeftAlone) {
    comm_send_xoff();
    EXPECT_EQ(far_end_got(1), "\x13");
    std::string name = dir.file("log");
    dos_stream *s = nullptr;
    EXPECT_EQ(held([&] { s = file_open_held(name.c_str(), "a+"); }), "");
    EXPECT_EQ(flow_calls(DRV_FLOW_XOFF) + flow_calls(DRV_FLOW_XON), 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(held([&] { file_close_held(s); }), "");
    EXPECT_TRUE(comm_xoff_sent()); // held until the user releases it
}

TEST_F(Hold, CaptureWritesOutOnlyInsideAHold) {
    std::string name = dir.file("cap");
    dos_stream *s = file_open_held(name.c_str(), "a+b");
    ASSERT_NE(s, nullptr);
    far_end_quiet();
    // Up to FLUSH_MARGIN bytes of room left, bytes are only added.
    EXPECT_EQ(held([&] {
                  for (int i = 0; i < DOS_STREAM_BUFFER - FLUSH_MARGIN + 1; ++i)
                      capture_put('a', s);
              }),
              "");
    EXPECT_EQ(file_size(name), 0);
    EXPECT_EQ(held([&] { capture_put('b', s); }), "\x13\x11");
    EXPECT_EQ(file_size(name), DOS_STREAM_BUFFER - FLUSH_MARGIN + 1);
    EXPECT_EQ(held([&] { file_close_held(s); }), "\x13\x11");
    EXPECT_EQ(file_bytes(name), std::string(DOS_STREAM_BUFFER - FLUSH_MARGIN + 1, 'a') + "b");
}

TEST_F(Hold, CaptureAddsLfAfterCrWhenAsked) {
    const bool settings_on[] = {true, false};
    for (bool on : settings_on) {
        capture_lf_after_cr = on;
        std::string name = dir.file(on ? "on" : "off");
        dos_stream *s = file_open_held(name.c_str(), "a+b");
        ASSERT_NE(s, nullptr);
        for (char c : std::string("a\r\nb\r")) capture_put(uint8_t(c), s);
        file_close_held(s);
        EXPECT_EQ(file_bytes(name), on ? "a\r\n\nb\r\n" : "a\r\nb\r");
    }
    capture_lf_after_cr = false;
}

// Whole blocks go in as byte after byte would: the same file, the same write-outs (each
// inside a hold), at every block size, across the buffer's end.
TEST_F(Hold, CaptureOfABlockIsCaptureOfItsBytes) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += char('a' + i % 26);
    const uint32_t sizes[] = {1, 7, FLUSH_MARGIN, 1000, 1024, 1025, 5000};
    for (uint32_t size : sizes) {
        std::string name = dir.file("block" + std::to_string(size));
        dos_stream *s = file_open_held(name.c_str(), "a+b");
        ASSERT_NE(s, nullptr);
        far_end_quiet();
        std::string seen = held([&] {
            for (uint32_t at = 0; at < text.size(); at += size) {
                uint32_t n = std::min<uint32_t>(size, uint32_t(text.size()) - at);
                EXPECT_EQ(capture_put_block(reinterpret_cast<const uint8_t *>(text.data()) + at,
                                            n, s),
                          n);
            }
        });
        // 5000 bytes: four write-outs of DOS_STREAM_BUFFER - FLUSH_MARGIN + 1 bytes.
        EXPECT_EQ(seen, "\x13\x11\x13\x11\x13\x11\x13\x11") << size;
        file_close_held(s);
        EXPECT_EQ(file_bytes(name), text) << size;
    }
    dos_stream *s = file_open_held("/dev/full", "a+b");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(capture_put_block(reinterpret_cast<const uint8_t *>(text.data()), 5000, s),
              uint32_t(DOS_STREAM_BUFFER - FLUSH_MARGIN + 1))
        << "taken up to the failed write-out";
    file_close_held(s);
}

TEST_F(Hold, CaptureReportsAFailedWriteOut) {
    dos_stream *s = file_open_held("/dev/full", "a+b");
    ASSERT_NE(s, nullptr);
    far_end_quiet();
    int ok = 0;
    EXPECT_EQ(held([&] {
                  while (ok < 2 * DOS_STREAM_BUFFER && capture_put('x', s))
                      ++ok;
              }),
              "\x13\x11"); // the failed write-out was held like any other
    EXPECT_EQ(ok, DOS_STREAM_BUFFER - FLUSH_MARGIN + 1);
    EXPECT_EQ(dos_ferror(s), ENOSPC);
    EXPECT_FALSE(capture_put('y', s)) << "a failed stream stays failed";
    EXPECT_EQ(dos_stream_room(s), DOS_STREAM_BUFFER) << "no byte added after the failure";
    file_close_held(s);

    // A failure of a write-out elsewhere (the filer key's flush) fails the next byte.
    s = file_open_held("/dev/full", "a+b");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(capture_put('a', s));
    EXPECT_EQ(dos_fflush(s), -1);
    EXPECT_FALSE(capture_put('b', s));
    EXPECT_EQ(file_close_held(s), -1);
    EXPECT_EQ(errno, ENOSPC) << "the close's reason outlives the release";
}

namespace {

// The Xoffs and Xons the driver has sent on the line (words 0 and 2 of its flow record).
void flow_counts(uint16_t *xoffs, uint16_t *xons) {
    drv_calls_clear();
    comm_xoff_sent();
    const drv_call &c = drv_calls.calls[0];
    *xoffs = get_word(c.record);
    *xons = get_word(c.record + 2);
}

} // namespace

// A line that the system buffers loses nothing while the disk is busy: the hold sends no
// byte and asks the driver for no flow, and the program reads only what is typed, whatever
// its terminal's modes. A host on tcp: that has closed would answer the bytes with a reset.
TEST(BufferedLine, TheHoldSendsNothing) {
    const char *ixon_cases[] = {"ixon", "-ixon"};
    for (const char *ixon : ixon_cases) {
        std::string cmd =
            std::string("pty:stty raw -echo ") + ixon + "; echo ready; head -c 3 | od -An -tx1";
        ASSERT_TRUE(comm_open(cmd.c_str(), 1024, 1024));
        EXPECT_TRUE(comm_buffered());
        ASSERT_NE(comm_read_until("ready", WAIT_MS).find("ready"), std::string::npos);
        drv_calls_clear();
        line_hold();
        EXPECT_FALSE(comm_xoff_sent()) << ixon;
        for (char b : std::string("abc"))
            comm_put_char(uint8_t(b));
        line_release();
        EXPECT_EQ(flow_calls(DRV_FLOW_XOFF) + flow_calls(DRV_FLOW_XON), 0) << ixon;
        // The program's first three bytes are the typed ones: no 13 or 11 came before.
        std::string got = comm_read_until("63", WAIT_MS);
        EXPECT_NE(got.find(" 61 62 63"), std::string::npos) << ixon << ": " << got;
        comm_close();
    }

    tcp_listener peer = listen_loopback();
    std::string name = "tcp:127.0.0.1:" + std::to_string(peer.port);
    ASSERT_TRUE(comm_open(name.c_str(), 1024, 1024));
    int far_end = accept_within(peer, WAIT_MS);
    ASSERT_GE(far_end, 0);
    EXPECT_TRUE(comm_buffered());
    temp_dir dir;
    dos_stream *s = file_open_held(dir.file("cap").c_str(), "a+b");
    ASSERT_NE(s, nullptr);
    for (int i = 0; i < 3 * DOS_STREAM_BUFFER; ++i)
        capture_put('a', s); // write-outs on the way
    file_close_held(s);
    line_hold();
    line_release();
    EXPECT_EQ(read_fd(far_end, 1 << 20, 200), "");
    comm_close();
    close(far_end);
    close_listener(peer);
}

// The user's Xoff (SHIFT+F1) on a pty stops reading the program's output, so that the
// program waits; nothing is written into its input, and its output is all there after the
// Xon, whatever its terminal's modes. An Xon restarts only what an Xoff stopped.
TEST(PtyXoff, StopsTheProgramWhateverItsModesAndTypesNothing) {
    const char *ixon_cases[] = {"ixon", "-ixon"};
    for (const char *ixon : ixon_cases) {
        std::string cmd =
            std::string("pty:stty raw -echo ") + ixon + "; echo ready; head -c 3 | od -An -tx1";
        ASSERT_TRUE(comm_open(cmd.c_str(), 1024, 1024));
        ASSERT_NE(comm_read_until("ready", WAIT_MS).find("ready"), std::string::npos);
        comm_send_xon(); // no Xoff in force: nothing to restart
        comm_send_xoff();
        EXPECT_TRUE(comm_xoff_sent()) << ixon;
        for (char b : std::string("abc"))
            comm_put_char(uint8_t(b));
        EXPECT_EQ(comm_read_until_quiet(500, 3000), "") << ixon << ": the output waits";
        comm_send_xon();
        EXPECT_FALSE(comm_xoff_sent());
        std::string got = comm_read_until("63", WAIT_MS);
        EXPECT_NE(got.find(" 61 62 63"), std::string::npos) << ixon << ": " << got;
        uint16_t xoffs, xons;
        flow_counts(&xoffs, &xons);
        EXPECT_EQ(xoffs, 1) << ixon;
        EXPECT_EQ(xons, 1) << ixon;
        comm_close();
    }
}

// A program that writes through its terminal's output processing (ONLCR, as cat in a shell
// does) loses no byte however often the user stops and restarts it.
TEST(PtyXoff, NothingIsLostAcrossStopsAndStarts) {
    ASSERT_TRUE(comm_open("pty:stty -echo; echo ready; seq 1 100000; echo done", 1024, 1024));
    std::string got = comm_read_until("ready", WAIT_MS);
    ASSERT_NE(got.find("ready"), std::string::npos);
    std::string want;
    for (int i = 1; i <= 100000; ++i)
        want += std::to_string(i) + "\r\n";
    want += "done\r\n";
    int64_t turns = 0;
    while (got.size() < want.size() + 2 && turns < 2000000) {
        ++turns;
        if (turns % 7 == 0) comm_send_xoff();
        if (turns % 7 == 3) comm_send_xon();
        uint16_t n = comm_read_block();
        got.append(reinterpret_cast<const char *>(rx_block), n);
        if (n == 0 && got.find("done\r\n") != std::string::npos) break;
        if (n == 0) serve_lines(1);
    }
    comm_send_xon();
    got += comm_read_until_quiet(200, 2000);
    size_t start = got.find("\r\n1\r\n");
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(got.substr(start + 2, want.size()), want);
    uint16_t xoffs, xons;
    flow_counts(&xoffs, &xons);
    EXPECT_GT(xoffs, 10) << "the output was stopped again and again";
    comm_close();
}
