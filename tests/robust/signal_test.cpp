// Signals: a quit signal during a capture ends kob the ordinary way, with the capture closed
// and every received byte on the disk, also while the host never stops sending; a crash
// signal ends it at once. Either way the user's terminal gets back its modes and its screen.
#include "tests/robust/robust.h"

#include <dirent.h>
#include <signal.h>

#include <atomic>
#include <thread>

namespace {

// The date-named capture file in the session's folder ("" when there is none).
std::string capture_file(const kob_session &k) {
    std::string found;
    if (DIR *d = opendir(k.dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() == 10 && n.compare(6, 4, ".msg") == 0) found = k.path(n);
        }
        closedir(d);
    }
    return found;
}

// SHIFT+F5 starts a capture into the date-named file; the status field shows its name.
void start_capture(on_tcp_line &t) {
    t.k.keys("S-F5");
    vram_image v = t.k.vram_until([](const vram_image &v) { return v.status()[26] == '['; });
    ASSERT_EQ(status_of(v)[26], '[');
    ASSERT_NE(capture_file(t.k), "");
}

// The user's terminal once kob has gone: the modes of before, the main screen with what the
// pane showed before kob, and the cursor shown.
void expect_terminal_back(const kob_session &k, const char *what) {
    EXPECT_EQ(read_file(k.path("stty.after")), read_file(k.path("stty.before"))) << what;
    EXPECT_TRUE(k.shows("BEFORE-KOB")) << what;
    EXPECT_EQ(tmux_query(k, "#{alternate_on}|#{cursor_flag}|#{insert_flag}|#{keypad_flag}"),
              "0|1|0|0")
        << what;
}

// Lines of text with their numbers; the last one a mark of its own.
std::string numbered_lines(size_t bytes, const char *mark) {
    std::string s;
    for (int i = 0; s.size() < bytes; ++i)
        s += "line " + std::to_string(i) + " of the host's text, captured as it came\r\n";
    return s + mark;
}

class QuitSignal : public ::testing::TestWithParam<int> {};

TEST_P(QuitSignal, DuringACaptureEndsTheOrdinaryWayWithEveryByteOnTheDisk) {
    int sig = GetParam();
    on_tcp_line t({});
    start_capture(t);
    std::string sent = numbered_lines(256 * 1024, "END-OF-THE-HOST-TEXT");
    t.peer.send_bytes(sent);
    auto at_end = [](const vram_image &v) {
        return v.ok() && v.row_text(v.cursor_row).find("END-OF-THE-HOST-TEXT") != std::string::npos;
    };
    ASSERT_TRUE(at_end(t.k.vram_until(at_end)));
    kill(t.k.pid(), sig);
    EXPECT_EQ(t.k.exit_status(), 0);
    EXPECT_EQ(read_file(capture_file(t.k)), sent);
    expect_terminal_back(t.k, strsignal(sig));
}

TEST_P(QuitSignal, WhileTheHostNeverStopsSendingStillEndsWithTheCaptureWhole) {
    int sig = GetParam();
    on_tcp_line t({});
    start_capture(t);
    // The host sends without a pause until kob has gone.
    std::string chunk = numbered_lines(64 * 1024, "");
    std::atomic<bool> stop{false};
    std::atomic<size_t> sent_chunks{0};
    std::thread host([&] {
        while (!stop) {
            size_t off = 0;
            while (off < chunk.size() && !stop) {
                pollfd p{t.peer.conn, POLLOUT, 0};
                if (poll(&p, 1, 100) <= 0) continue;
                ssize_t n = send(t.peer.conn, chunk.data() + off, chunk.size() - off,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n < 0 && errno != EAGAIN) return;
                if (n > 0) off += size_t(n);
            }
            ++sent_chunks;
        }
    });
    ASSERT_TRUE(wait_until([&] { return sent_chunks > 16; }));
    kill(t.k.pid(), sig);
    int status = t.k.exit_status(20000);
    stop = true;
    host.join();
    EXPECT_EQ(status, 0) << "kob did not end the ordinary way within 20 s";
    // What reached the disk is the host's text from its start, nothing lost in between and
    // nothing made up: whole chunks, then the start of one.
    std::string got = read_file(capture_file(t.k));
    EXPECT_GT(got.size(), chunk.size()); // some of it may still have been on its way
    for (size_t off = 0; off < got.size(); off += chunk.size()) {
        size_t n = std::min(chunk.size(), got.size() - off);
        ASSERT_EQ(got.compare(off, n, chunk, 0, n), 0) << "at byte " << off;
    }
    expect_terminal_back(t.k, strsignal(sig));
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignal, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const auto &info) { return std::string(sigabbrev_np(info.param)); });

class CrashSignal : public ::testing::TestWithParam<int> {};

TEST_P(CrashSignal, EndsKobAndGivesTheTerminalBack) {
    int sig = GetParam();
    on_tcp_line t({});
    start_capture(t);
    t.peer.send_bytes("\x1b[7mreverse text on the screen\x1b[4h");
    ASSERT_TRUE(t.k.shows("reverse text on the screen"));
    kill(t.k.pid(), sig);
    EXPECT_EQ(t.k.exit_status(), 128 + sig);
    expect_terminal_back(t.k, strsignal(sig));
    EXPECT_EQ(t.k.text().find("reverse text"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashSignal, ::testing::Values(SIGSEGV, SIGABRT, SIGBUS, SIGQUIT),
                         [](const auto &info) { return std::string(sigabbrev_np(info.param)); });

} // namespace
