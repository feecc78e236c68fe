// Calls over the emulated modem under a set clock: F10 dials and logs in, the host ends
// the call, and the status field and the call log show it byte for byte. The ends of calls
// on the other lines: the far end going away, F1, the user's own shell ending; and the
// clock's line holds on a program's terminal.
#include "tests/app/line_peer.h"
#include "tests/e2e/session.h"

#include <gtest/gtest.h>

#include <glob.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <set>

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
// A call's clock on the status line; an ended call leaves "(__:__-__:__)" behind.
bool in_call(const std::string &status) {
    return status[6] == '(' && status[7] != '_';
}

TEST(Call, DialledWithF10EndedByTheHost) {
    modem_call c("1997-03-14 22:58:10");
    c.dial();
    std::string s = c.status_when(in_call);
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
    c.status_when(in_call);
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
    c.status_when(in_call);
    c.host.hang_up();
    std::string s = c.status_when([](const std::string &s) { return begins(s.substr(6), "(__:__"); });
    EXPECT_EQ(s, "   [j](__:__-__:__){\\   0}              ");
    // kob goes on: a second call is timed and charged afresh.
    c.dial();
    s = c.status_when(in_call);
    EXPECT_EQ(s.substr(19, 7), "{\\  10}");
    c.k.keys("F1");
    EXPECT_EQ(c.k.exit_status(), 0);
    EXPECT_FALSE(file_exists(c.k.path("no")));
}

// kob with its banner drawn.
bool banner_drawn(const vram_image &v) {
    for (int r = 1; r < v.rows; ++r)
        if (v.row_text(r).rfind("# KOB V.", 0) == 0) return true;
    return false;
}
bool no_call(const std::string &status) {
    return begins(status.substr(6), "(__:__-__:__)");
}
// Waits until the status field shows a call in progress.
bool call_shown(const kob_session &k) {
    vram_image v = k.vram_until([](const vram_image &v) { return in_call(v.status()); });
    return v.ok() && in_call(v.status());
}

// True when line is one call record of under ten minutes and one unit: the year (years
// since 1900, two or three digits), then the shape, where 'd' stands for a digit.
bool is_short_call_record(const std::string &line) {
    size_t slash = line.find('/');
    if (slash < 2 || slash > 3) return false; // npos included
    const std::string shape = "/dd/dd  (dd:dd)-(dd:dd)  [00:0d]  {\\  10}\r";
    std::string rest = line.substr(slash);
    if (rest.size() != shape.size()) return false;
    for (size_t i = 0; i < slash; ++i)
        if (!std::isdigit(uint8_t(line[i]))) return false;
    for (size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == 'd' ? !std::isdigit(uint8_t(rest[i])) : rest[i] != shape[i]) return false;
    return true;
}

// The number of the log's call records, once the log is the header and `count` records
// (-1 when it did not come to that).
int log_records(const kob_session &k, int count) {
    std::string log;
    bool done = wait_until(
        [&] {
            log = read_file(k.path("kob.log"));
            return std::count(log.begin(), log.end(), '\n') == 2 + count;
        },
        10000);
    if (!done || log.rfind(HEADER, 0) != 0) return -1;
    std::istringstream records(log.substr(std::string(HEADER).size()));
    int n = 0;
    for (std::string line; std::getline(records, line); ++n)
        if (!is_short_call_record(line)) return -1;
    return n;
}

// The terminal area's rows as text, one per line.
std::string area_text(const vram_image &v) {
    std::string t;
    for (int r = 1; r < v.rows; ++r)
        t += v.row_text(r) + "\n";
    return t;
}

TEST(CallEnd, ThePtyProgramEndingSaysNoCarrierAndLogsTheCall) {
    kob_session k;
    k.start({"pty:"}, {"SHELL=/bin/sh"});
    ASSERT_TRUE(call_shown(k));
    k.literal("echo the-shell-ran; exit");
    k.keys("Enter");
    vram_image v = k.vram_until([](const vram_image &v) {
        return no_call(v.status()) && area_text(v).find("NO CARRIER") != std::string::npos;
    });
    std::string area = area_text(v);
    // Told once, on a line of its own (CR LF before and after), after all the shell wrote.
    EXPECT_NE(area.find("the-shell-ran\n\nNO CARRIER\n"), std::string::npos) << area;
    EXPECT_EQ(area.find("NO CARRIER"), area.rfind("NO CARRIER")) << area;
    EXPECT_TRUE(k.running());
    EXPECT_EQ(log_records(k, 1), 1);
    k.keys("F1"); // no call is in progress any more: nothing more goes into the log
    EXPECT_EQ(k.exit_status(), 0);
    EXPECT_EQ(log_records(k, 1), 1);
}

TEST(CallEnd, TheTcpHostClosingSaysNoCarrier) {
    line_peer host;
    kob_session k;
    k.start({host.name()});
    ASSERT_TRUE(host.accept_line());
    ASSERT_TRUE(k.vram_until(banner_drawn).ok());
    host.send_bytes("\r\ngood-bye from the host");
    host.hang_up();
    vram_image v = k.vram_until([](const vram_image &v) {
        return no_call(v.status()) && area_text(v).find("NO CARRIER") != std::string::npos;
    });
    EXPECT_NE(area_text(v).find("good-bye from the host\nNO CARRIER\n"), std::string::npos)
        << area_text(v);
    EXPECT_EQ(log_records(k, 1), 1);
    k.keys("F1");
    EXPECT_EQ(k.exit_status(), 0);
}

// The default line is the user's own shell: its end is kob's, as closing a terminal window.
TEST(CallEnd, TheUsersOwnShellEndingEndsKob) {
    kob_session k;
    k.start({}, {"SHELL=/bin/sh"}, "env -u KOBAUX");
    ASSERT_TRUE(call_shown(k));
    k.literal("exit");
    k.keys("Enter");
    EXPECT_EQ(k.exit_status(), 0);
    EXPECT_EQ(read_file(k.path("stty.after")), read_file(k.path("stty.before")));
    EXPECT_TRUE(k.shows("BEFORE-KOB")); // the screen kob found is back
    EXPECT_EQ(log_records(k, 1), 1);
}

// F1 on a line that ends with kob hangs up and logs the call.
TEST(CallEnd, F1DuringACallLogsItWhereTheLineHangsUp) {
    enum kind { PTY, TCP, MODEM };
    for (kind line : {PTY, TCP, MODEM}) {
        SCOPED_TRACE(line == PTY ? "pty" : line == TCP ? "tcp" : "modem");
        line_peer host;
        kob_session k;
        std::string word = line == PTY   ? "pty:exec sleep 1000"
                           : line == TCP ? host.name()
                                         : "modem:";
        k.start({word}, {"KOBPHONE=" + host.address()});
        if (line == TCP) {
            ASSERT_TRUE(host.accept_line());
        }
        ASSERT_TRUE(k.vram_until(banner_drawn).ok());
        if (line == MODEM) {
            k.keys("F10");
            ASSERT_TRUE(host.accept_line());
        }
        ASSERT_TRUE(call_shown(k));
        k.keys("F1");
        EXPECT_EQ(k.exit_status(), 0);
        EXPECT_EQ(log_records(k, 1), 1);
        if (line != PTY) {
            EXPECT_EQ(host.read_data(0), ""); // and the host saw the line close
        }
    }
}

// A serial port's modem may stay on line after kob has gone: F1 writes no record.
TEST(CallEnd, F1OnASerialLineLogsNothing) {
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    char port[64];
    ptsname_r(master, port, sizeof port);
    kob_session k;
    k.start({port});
    ASSERT_TRUE(call_shown(k));
    k.keys("F1");
    EXPECT_EQ(k.exit_status(), 0);
    EXPECT_FALSE(file_exists(k.path("kob.log")));
    close(master);
    close(slave);
}

// vim turns IXON off on its terminal: the Xoff and Xon of the clock's line holds would
// reach it as CTRL+S and CTRL+Q, and CTRL+Q starts a visual block. The clock runs sixty
// times as fast (its waits too, so the refresh comes often); vim must stay as it was, on a
// pty: line and behind a TCP host (socat running it on a pty of its own).
TEST(CallEnd, TheClocksLineHoldsDoNotTypeIntoVim) {
    const char *lines[] = {"pty", "tcp"};
    for (const char *line : lines) {
        SCOPED_TRACE(line);
        kob_session k;
        const std::string text = "first line\nsecond line\n";
        {
            std::ofstream f(k.path("notes.txt"));
            f << text;
        }
        std::string lib = libfaketime();
        ASSERT_FALSE(lib.empty()) << "libfaketime is not installed";
        std::string vim = "vim -n -u NONE -N " + k.path("notes.txt");
        socat_host host("EXEC:" + vim + ",pty,setsid,ctty,stderr",
                        {"TERM=kob", "TERMINFO=" + std::string(KOB_BINARY_DIR) + "/terminfo"});
        std::string word = std::string(line) == "pty" ? "pty:exec " + vim : host.line();
        k.start({word}, {"ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"},
                "env " + sh_quote("LD_PRELOAD=" + lib) + " " +
                    sh_quote("FAKETIME=@1997-03-14 10:00:00 x60"));
        ASSERT_TRUE(
            k.vram_until([](const vram_image &v) { return v.row_text(2) == "second line"; }).ok());
        // Every refresh moves the end time of the call; several go by, and at none of them
        // does vim leave normal mode.
        std::set<std::string> end_times;
        std::string screen_seen;
        wait_until(
            [&] {
                vram_image v = k.vram();
                if (!v.ok()) return false;
                if (area_text(v).find("VISUAL") != std::string::npos) screen_seen = area_text(v);
                end_times.insert(v.status().substr(13, 5));
                return end_times.size() >= 4 || !screen_seen.empty();
            },
            60000);
        EXPECT_GE(end_times.size(), 4u);
        EXPECT_EQ(screen_seen, "");
        k.literal(":wq");
        k.keys("Enter");
        // vim took the command: it has ended, and the file is as it was.
        EXPECT_TRUE(k.vram_until([](const vram_image &v) {
                         return area_text(v).find("NO CARRIER") != std::string::npos;
                     }).ok());
        EXPECT_EQ(read_file(k.path("notes.txt")), text);
        k.keys("F1");
        EXPECT_EQ(k.exit_status(), 0);
    }
}

} // namespace
