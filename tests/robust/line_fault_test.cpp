// The line failing under kob: the program on a pty killed, the TCP peer resetting the
// connection, a serial port that disappears (the far end of a pty pair closed). Each time
// the carrier drops, the call is logged, the capture and the screen go on, nothing crashes.
#include "tests/robust/robust.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <thread>

namespace {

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

bool in_call(const vram_image &v) {
    return status_of(v)[7] >= '0' && status_of(v)[7] <= '9';
}

// kob with local echo, a call in progress and a capture running; `text` has come from the
// line and is on the screen. Then `fault` breaks the line, and every check follows.
void line_fails_under_kob(kob_session &k, const std::string &device, const std::string &text,
                          const std::function<void(const std::string &)> &send,
                          const std::function<void()> &fault) {
    k.start({"-b", device});
    ASSERT_TRUE(in_call(k.vram_until(in_call))) << "no carrier at start";
    k.keys("S-F5");
    ASSERT_EQ(
        status_of(k.vram_until([](const vram_image &v) { return v.status()[26] == '['; }))[26],
        '[');
    send(text);
    ASSERT_TRUE(k.shows(text));
    fault();
    // The carrier drops: the times and the charge go, the capture stays.
    const char *no_call = "(__:__-__:__){\\   0}";
    vram_image v =
        k.vram_until([&](const vram_image &v) { return v.status().substr(6, 20) == no_call; });
    ASSERT_EQ(status_of(v).substr(6, 20), no_call);
    EXPECT_EQ(status_of(v)[26], '[');
    // The call is in the log: the two header lines and one record.
    EXPECT_TRUE(wait_until([&] {
        std::string log = read_file(k.path("kob.log"));
        return std::count(log.begin(), log.end(), '\n') == 3;
    })) << read_file(k.path("kob.log"));
    // The screen goes on: a typed key is echoed where the cursor is.
    k.literal("typed-after-the-fault");
    EXPECT_TRUE(k.shows("typed-after-the-fault"));
    EXPECT_TRUE(k.vram().ok());
    // F1 ends kob the ordinary way; the capture holds what came before the fault.
    k.keys("F1");
    EXPECT_EQ(k.exit_status(), 0);
    EXPECT_EQ(read_file(k.path("stty.after")), read_file(k.path("stty.before")));
    EXPECT_NE(read_file(capture_file(k)).find(text), std::string::npos);
}

const char *const TEXT = "words-from-the-line-before-the-fault";

TEST(LineFault, ThePtyProgramKilled) {
    kob_session k;
    line_fails_under_kob(
        k, std::string("pty:echo $$ > child.pid; read x; printf ") + TEXT + "; exec sleep 1000",
        TEXT, [&](const std::string &) { k.keys("Enter"); },
        [&] { kill(std::atoi(read_file(k.path("child.pid")).c_str()), SIGKILL); });
}

TEST(LineFault, TheTcpPeerResets) {
    kob_session k;
    line_peer peer;
    std::thread accept_it([&] { peer.accept_line(); });
    line_fails_under_kob(
        k, peer.name(), TEXT,
        [&](const std::string &text) {
            accept_it.join();
            peer.send_bytes(text);
        },
        [&] {
            linger l{1, 0}; // close with a reset, not an orderly end
            setsockopt(peer.conn, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            peer.hang_up();
        });
    if (accept_it.joinable()) accept_it.join();
}

TEST(LineFault, TheSerialPortDisappears) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC); // tmux must not keep it open
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string port = ptsname(master);
    kob_session k;
    line_fails_under_kob(
        k, port, TEXT,
        [&](const std::string &text) {
            ASSERT_EQ(write(master, text.data(), text.size()), ssize_t(text.size()));
        },
        [&] {
            close(master); // the adapter is pulled
            master = -1;
        });
    if (master >= 0) close(master);
}

} // namespace
