// The line hold around disk access, and the capture's write-out inside it.
#include <gtest/gtest.h>

#include <cerrno>

#include "app/settings.h"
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
        settings.lf_after_cr = on;
        std::string name = dir.file(on ? "on" : "off");
        dos_stream *s = file_open_held(name.c_str(), "a+b");
        ASSERT_NE(s, nullptr);
        for (char c : std::string("a\r\nb\r")) capture_put(uint8_t(c), s);
        file_close_held(s);
        EXPECT_EQ(file_bytes(name), on ? "a\r\n\nb\r\n" : "a\r\nb\r");
    }
    settings.lf_after_cr = false;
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
