// Capture under load: megabytes from the host as fast as a pty carries them, through the
// main loop's receive path (capture first, then the screen), with a date-named capture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "comm/comm.h"
#include "comm/hold.h"
#include "platform/pc98/pc98.h"
#include "term/keyboard.h"
#include "term/term.h"
#include "tests/xfer/peer.h"
#include "xfer/xfer.h"

namespace {

constexpr int LINES = 60000; // about 4.3 MB

std::string host_text() {
    std::string s;
    char line[96];
    for (int i = 0; i < LINES; i++) {
        snprintf(line, sizeof line, "line %06d the quick brown fox jumps over the lazy dog 0123456789\r\n", i);
        s += line;
    }
    return s;
}

std::string screen_row(int row) {
    std::string s;
    for (int col = 0; col < PC98_COLS; col++)
        s += char(pc98_text_code[pc98_row_offset(row) + col * 2]); // as shown
    return s;
}

class CaptureLoad : public ::testing::TestWithParam<bool> {
  protected:
    void TearDown() override {
        comm_close();
        term_lf_after_cr = capture_lf_after_cr = false;
        unsetenv("KOBMSG");
    }
};

TEST_P(CaptureLoad, FileHoldsExactlyWhatCame) {
    bool lf_after_cr = GetParam();
    term_lf_after_cr = capture_lf_after_cr = lf_after_cr;
    // A short folder: KOBMSG and the date name must fit the 80-byte name.
    std::string dir = std::filesystem::temp_directory_path().string() + "/kob_capture_" +
                      std::to_string(getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::string text = host_text();
    FILE *f = fopen((dir + "/host.txt").c_str(), "wb");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    ASSERT_TRUE(term_init());
    setenv("KOBMSG", dir.c_str(), 1);
    ASSERT_TRUE(line_open(dir, "sh -c 'stty raw -echo && exec cat host.txt'"));
    capture_command(false);
    ASSERT_TRUE(capture_on);
    // The main loop's receive path, until the host has ended and its bytes are all read; a
    // pass that reads nothing senses the keyboard, whose wait serves the line.
    bool gone = false;
    for (;;) {
        uint16_t n = comm_read_block();
        for (uint16_t i = 0; i < n; i++) {
            if (capture_on)
                capture_put(rx_block[i], capture_stream);
            term_show_byte(rx_block[i]);
        }
        if (n == 0 && gone)
            break;
        if (n == 0) {
            gone = !comm_carrier();
            key_available();
        }
    }
    std::string name = capture_name;
    capture_command(false);
    EXPECT_FALSE(capture_on);
    auto got = read_file(dir + "/" + name);
    // What the host sent, then the line's word that it has gone.
    const std::string came = text + "\r\nNO CARRIER\r\n";
    std::string want = came;
    if (lf_after_cr) {
        want.clear();
        for (char c : came) {
            want += c;
            if (c == '\r')
                want += '\n';
        }
    }
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
    // The screen followed to the end: the host's last line stands above the cursor's line.
    bool last_shown = false;
    char last[32];
    snprintf(last, sizeof last, "line %06d", LINES - 1);
    for (int row = 1; row < PC98_ROWS; row++)
        last_shown |= screen_row(row).rfind(last, 0) == 0;
    EXPECT_TRUE(last_shown);
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(LfAfterCr, CaptureLoad, ::testing::Values(false, true));

} // namespace
