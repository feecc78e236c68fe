// Calls over the emulated modem under a set clock: F10 dials and logs in, the host ends
// the call, and the status field and the call log show it byte for byte.
#include "tests/app/line_peer.h"
#include "tests/e2e/session.h"

#include <gtest/gtest.h>

#include <glob.h>

namespace {

const char *const HEADER = "  Date     Begin    End     Total    Charge\r\n"
                           "--------  ------- -------  -------  --------\r\n";

// libfaketime, preloaded into kob itself (the faketime program would run it as its child,
// out of reach of the snapshot's signal).
std::string libfaketime() {
    glob_t g;
    std::string found;
    if (glob("/usr/lib/*/faketime/libfaketime.so.1", 0, nullptr, &g) == 0 && g.gl_pathc > 0)
        found = g.gl_pathv[0];
    else if (glob("/usr/lib/faketime/libfaketime.so.1", 0, nullptr, &g) == 0 && g.gl_pathc > 0)
        found = g.gl_pathv[0];
    globfree(&g);
    return found;
}

// kob on modem: with the clock starting at `when` (Japan time), dialling the test's host.
struct modem_call {
    line_peer host;
    kob_session k;
    modem_call(const std::string &when, std::vector<std::string> words = {}) {
        words.push_back("modem:");
        std::string lib = libfaketime();
        EXPECT_FALSE(lib.empty()) << "libfaketime is not installed";
        k.start(words,
                {"TZ=JST-9", "KOBPHONE=" + host.address(), "KOBLOGNAME=dabu",
                 "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"},
                "env " + sh_quote("LD_PRELOAD=" + lib) + " " + sh_quote("FAKETIME=@" + when));
        EXPECT_TRUE(k.vram_until([](const vram_image &v) { return v.cursor_row == 20; }).ok());
    }
    // F10 without carrier dials; the host answers.
    void dial() {
        k.keys("F10");
        ASSERT_TRUE(host.accept_line());
    }
    std::string status_when(const std::function<bool(const std::string &)> &done,
                            int timeout_ms = 30000) {
        return k.vram_until([&](const vram_image &v) { return done(v.status()); }, timeout_ms)
            .status();
    }
};

bool begins(const std::string &s, const std::string &head) { return s.rfind(head, 0) == 0; }

TEST(Call, DialledWithF10EndedByTheHost) {
    modem_call c("1997-03-14 22:58:10");
    c.dial();
    std::string s = c.status_when([](const std::string &s) { return s[6] == '('; });
    EXPECT_EQ(s.substr(0, 26), "   [j](22:58-22:58){\\  10}");
    // F10 during the first 30 seconds sends the login name.
    c.k.keys("F10");
    EXPECT_EQ(c.host.read_data(5), "dabu\r");
    c.host.hang_up();
    s = c.status_when([](const std::string &s) { return begins(s.substr(6), "(__:__"); });
    EXPECT_EQ(s, "   [j](__:__-__:__){\\   0}              ");
    EXPECT_TRUE(wait_until([&] { return read_file(c.k.path("kob.log")).size() > 100; }));
    EXPECT_EQ(read_file(c.k.path("kob.log")),
              std::string(HEADER) + "97/03/14  (22:58)-(22:58)  [00:00]  {\\  10}\r\n");
    c.k.keys("F1");
    EXPECT_EQ(c.k.exit_status(), 0);
}

TEST(Call, LoginOnlyInTheFirstThirtySeconds) {
    modem_call c("1997-03-14 10:00:00 x10"); // ten seconds a second
    c.dial();
    c.status_when([](const std::string &s) { return s[6] == '('; });
    // The clock runs ten times as fast: 40 seconds of the call have passed after 4.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    c.k.keys("F10");
    c.k.keys("F3"); // a key after F10, to know that F10 has been taken
    c.status_when([](const std::string &s) { return s[4] == 'e'; });
    EXPECT_EQ(c.host.read_data(0, 500), "");
    c.host.hang_up();
    c.status_when([](const std::string &s) { return begins(s.substr(6), "(__:__"); });
    c.k.keys("F1");
    EXPECT_EQ(c.k.exit_status(), 0);
}

TEST(Call, AcrossMidnightLogsTheBeginDate) {
    modem_call c("1997-03-14 23:59:45");
    c.dial();
    c.status_when([](const std::string &s) { return begins(s.substr(6), "(23:59-23:59)"); });
    // The refresh brings the clock past midnight on the status line.
    std::string s = c.status_when(
        [](const std::string &s) { return begins(s.substr(6), "(23:59-00:00)"); }, 60000);
    EXPECT_EQ(s.substr(0, 26), "   [j](23:59-00:00){\\  10}");
    c.host.hang_up();
    EXPECT_TRUE(wait_until([&] { return read_file(c.k.path("kob.log")).size() > 100; }, 60000));
    EXPECT_EQ(read_file(c.k.path("kob.log")),
              std::string(HEADER) + "97/03/14  (23:59)-(00:00)  [00:00]  {\\  10}\r\n");
    c.k.keys("F1");
    EXPECT_EQ(c.k.exit_status(), 0);
}

TEST(Call, LogInAFolderThatDoesNotExist) {
    modem_call c("1997-03-14 12:00:00", {"-lno/such/folder/kob.log"});
    c.dial();
    c.status_when([](const std::string &s) { return s[6] == '('; });
    c.host.hang_up();
    std::string s = c.status_when([](const std::string &s) { return begins(s.substr(6), "(__:__"); });
    EXPECT_EQ(s, "   [j](__:__-__:__){\\   0}              ");
    // kob goes on: a second call is timed and charged afresh.
    c.dial();
    s = c.status_when([](const std::string &s) { return s[6] == '('; });
    EXPECT_EQ(s.substr(19, 7), "{\\  10}");
    c.k.keys("F1");
    EXPECT_EQ(c.k.exit_status(), 0);
    EXPECT_FALSE(file_exists(c.k.path("no")));
}

} // namespace
