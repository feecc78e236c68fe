// Start-up and the end: the banner and key list, -h, an invalid option, a line that cannot
// be opened, memory that is short, and F1 giving the user's terminal back as it was.
#include "tests/app/line_peer.h"
#include "tests/e2e/session.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

namespace {

const char *const STATUS_AT_START = "   [j](__:__-__:__){\\   0}              ";

// The banner as it stands from row 1 on.
const std::vector<std::string> BANNER = {
    "",
    "# KOB V.3.21 (Oct.25,1996) --- vt200 & ansi terminal emulator with vek",
    "  Free software, provided as is, without any warranty.",
    "",
};
const std::vector<std::string> USAGE = {
    "Available character set:",
    "  ASCII, JIS X0201, JIS X0208, JIS X0212(subset only for 98)",
    "",
    "Environment variables are:",
    "  `-p<phone_number>' or `KOBPHONE' is your site's phone number.",
    "  `-n<logname>' or `KOBLOGNAME' is your unix logname.",
    "  `-l<logfile>' or `KOBLOGFILE' is your logging file name.",
    "  `-f<filer>' or `FILER' is your favorite filer.",
    "  e.g. KOBPHONE=123-4567, KOBLOGNAME=dabu",
    "",
    "Command options are:",
    "  Coding system: -e, -m ; euc-japan, ms-kanji ; default junet",
    "  Send CR with LF when uploading: -c",
    "  Print LF with CR whenever to display: -a",
    "  Insert wait when uploading: -w<count> ; default zero",
    "  Receive buffer size: -r<bytes> ; default 1024",
    "  Send buffer size: -s<bytes> ; default 1024",
    "  Vek file: aux, aux1, ... ; default aux",
    "  e.g. % kob -e -r64 -s16 aux2",
};
const std::vector<std::string> KEY_LIST = {
    "More information: kob -h",
    "",
    "Function key bindings are:",
    "  F1: TERMINATE kob",
    "  F2: Toggle key-pad on/off",
    "  F3: Re/Set coding system: junet, euc-japan, ms-kanji",
    "  F4: Xmodem receive (128bytes/block)",
    "  F5: Download (Download as Date with Shift key)",
    "",
    "  F6: Upload",
    "  F7: Xmodem send (128bytes/block)",
    "  F8: Transcript service",
    "  F9: Call `FILER' or \"vf.exe\"",
    "  F10: Connect to your site and/or login",
};

// Rows from `first` on hold the lines.
void expect_rows(const vram_image &v, int first, const std::vector<std::string> &lines) {
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(v.row_text(first + int(i)), lines[i]) << "row " << first + int(i);
}

// The texts that ask for a key: banner and usage on a blank screen, the question on row
// 24 with the cursor behind it, the status row blank; a key ends kob with status 0 and
// the user's terminal as it was.
void expect_question_then_end(kob_session &k, const std::string &question) {
    // The pane's text has no trailing blanks.
    ASSERT_TRUE(k.shows(question.substr(0, question.size() - 1)));
    // Row 24 holds the question, its trailing blank included, and blank cells after it.
    std::string row24 = question + std::string(80 - question.size(), '\0');
    vram_image v = k.vram_until([&](const vram_image &v) { return v.row_codes(24) == row24; });
    ASSERT_TRUE(v.ok());
    // The usage text's last empty line scrolls the banner's first one off.
    expect_rows(v, 1, std::vector<std::string>(BANNER.begin() + 1, BANNER.end()));
    expect_rows(v, 4, USAGE);
    EXPECT_EQ(v.row_text(23), "");
    EXPECT_EQ(v.row_codes(24), row24);
    EXPECT_EQ(v.cursor_row, 24);
    EXPECT_EQ(v.cursor_col, int(question.size()));
    EXPECT_EQ(v.row_codes(0), std::string(80, '\0'));
    k.keys("x");
    EXPECT_EQ(k.exit_status(), 0);
    EXPECT_EQ(read_file(k.path("stty.after")), read_file(k.path("stty.before")));
    EXPECT_TRUE(k.shows("BEFORE-KOB"));
    EXPECT_EQ(k.text().find("KOB V.3.21"), std::string::npos);
}

TEST(Start, BannerKeyListStatusAndF1) {
    kob_session k;
    k.start({"modem:"}); // no carrier until it dials, so no call on the status line
    vram_image v = k.vram_until([](const vram_image &v) { return v.row_text(18).size() > 0; });
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v.cols, 80);
    EXPECT_EQ(v.rows, 25);
    EXPECT_EQ(v.status(), STATUS_AT_START);
    expect_rows(v, 1, BANNER);
    expect_rows(v, 5, KEY_LIST);
    EXPECT_EQ(v.row_text(19), "");
    EXPECT_EQ(v.cursor_row, 20);
    EXPECT_EQ(v.cursor_col, 0);
    EXPECT_TRUE(k.shows("F10: Connect to your site and/or login"));
    k.keys("F1");
    EXPECT_EQ(k.exit_status(), 0);
    EXPECT_EQ(read_file(k.path("stty.after")), read_file(k.path("stty.before")));
    EXPECT_TRUE(k.shows("BEFORE-KOB"));
    EXPECT_EQ(k.text().find("KOB V.3.21"), std::string::npos);
}

TEST(Start, HelpWaitsForAKey) {
    kob_session k;
    k.start({"-h", "-q"});
    expect_question_then_end(k, "Push any key to confirm: ");
}

TEST(Start, InvalidOptionIsShownWhole) {
    kob_session k;
    k.start({"-e", "-Ex", "-h"});
    expect_question_then_end(k, "Invalid option: -Ex, push any key to confirm: ");
}

TEST(Start, LineThatCannotBeOpened) {
    int port;
    {
        line_peer closed; // a port that nobody listens on once it is gone
        port = closed.port;
    }
    kob_session k;
    k.start({"tcp:127.0.0.1:" + std::to_string(port)});
    expect_question_then_end(k, "Sorry, cannot open vek, push any key to confirm: ");
}

TEST(Start, MemoryShort) {
    std::string cmd = "KOBFARMEM=1000 " + std::string(KOB_BINARY_DIR) + "/kob -h </dev/null 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    int status = pclose(p);
    EXPECT_EQ(out, "Sorry, cannot allocate enough memory\n");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
}

} // namespace
