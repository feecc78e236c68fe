// The line hold around disk access, and the capture's write-out inside it.
#include <gtest/gtest.h>

#include <cerrno>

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

class Hold : public TcpComm {
  protected:
    void SetUp() override { ASSERT_TRUE(open_line()); }
    // Runs one held disk access; returns what the far end saw of it.
    template <typename F> std::string held(F access) {
        drv_calls_clear();
        access();
        return far_end_quiet();
    }
    temp_dir dir;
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

// On a program's pseudo-terminal the hold's Xoff and Xon mean something only while the
// terminal has IXON on; with IXON off they would reach the program as typed keys. Either
// way, the program reads only what is typed.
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

TEST(PtyHold, TheHoldStopsTheProgramOnlyWithIxonOnAndTypesNothing) {
    struct flow_case {
        const char *ixon;
        bool held; // the terminal stops its output for the hold
    };
    const flow_case cases[] = {{"ixon", true}, {"-ixon", false}};
    for (const flow_case &c : cases) {
        // The program shows in hex each byte it reads.
        std::string cmd =
            std::string("pty:stty raw -echo ") + c.ixon + "; echo ready; head -c 3 | od -An -tx1";
        ASSERT_TRUE(comm_open(cmd.c_str(), 1024, 1024));
        ASSERT_NE(comm_read_until("ready", WAIT_MS).find("ready"), std::string::npos);
        line_hold();
        EXPECT_EQ(comm_xoff_sent(), c.held) << c.ixon;
        for (char b : std::string("abc"))
            comm_put_char(uint8_t(b));
        std::string during = comm_read_until_quiet(500, 3000);
        line_release();
        EXPECT_FALSE(comm_xoff_sent());
        std::string got = during;
        if (got.find("63") == std::string::npos) got += comm_read_until("63", WAIT_MS);
        // Held, the answer waits for the release; unheld, it comes at once.
        if (c.held)
            EXPECT_EQ(during, "");
        else
            EXPECT_NE(during.find(" 61 62 63"), std::string::npos) << during;
        // The program's first three bytes are the typed ones: no 13 or 11 came before.
        EXPECT_NE(got.find(" 61 62 63"), std::string::npos) << c.ixon << ": " << got;
        uint16_t xoffs, xons;
        flow_counts(&xoffs, &xons);
        EXPECT_EQ(xoffs, c.held ? 1 : 0) << c.ixon;
        EXPECT_EQ(xons, c.held ? 1 : 0) << c.ixon;
        comm_close();
    }
}

TEST(PtyHold, AnXonFollowsOnlyItsXoff) {
    // The program changes IXON after it has read two bytes, then says so.
    struct change_case {
        const char *before, *after;
        bool user_xoff;  // SHIFT+F1 before the change, SHIFT+F2 after; else a line hold
        bool xoff_after; // an Xoff in force once the program has changed IXON
    };
    const change_case cases[] = {
        // Nothing happened at the hold, so its release does nothing either.
        {"-ixon", "ixon", false, false},
        // The output stays stopped when IXON goes off, until the user's Xon.
        {"ixon", "-ixon", true, true},
    };
    for (const change_case &c : cases) {
        std::string cmd = std::string("pty:stty -echo ") + c.before +
                          "; echo ready; head -c 2 >/dev/null; stty " + c.after +
                          "; echo changed; exec sleep 5";
        ASSERT_TRUE(comm_open(cmd.c_str(), 1024, 1024));
        ASSERT_NE(comm_read_until("ready", WAIT_MS).find("ready"), std::string::npos);
        if (c.user_xoff)
            comm_send_xoff();
        else
            line_hold();
        comm_put_char('x');
        comm_put_char('\n');
        std::string got = comm_read_until("changed", c.xoff_after ? 1000 : WAIT_MS);
        EXPECT_EQ(got.find("changed") == std::string::npos, c.xoff_after) << c.before;
        EXPECT_EQ(comm_xoff_sent(), c.xoff_after) << c.before;
        if (c.user_xoff)
            comm_send_xon();
        else
            line_release();
        if (c.xoff_after) {
            EXPECT_NE(comm_read_until("changed", WAIT_MS).find("changed"), std::string::npos);
        }
        uint16_t xoffs, xons;
        flow_counts(&xoffs, &xons);
        EXPECT_EQ(xoffs, c.xoff_after ? 1 : 0) << c.before;
        EXPECT_EQ(xons, c.xoff_after ? 1 : 0) << c.before;
        EXPECT_FALSE(comm_xoff_sent());
        comm_close();
    }
}
