// The host layer in a real terminal: the harness (harness.cpp) runs in a detached tmux
// session of 100 x 30 on a private socket; the tests read the screen with capture-pane and
// type with send-keys.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
constexpr auto WAIT = 30s; // generous: a loaded CI machine

// Gives back only what cmd writes to standard output; the exit status is dropped, so callers judge
// by the text. A popen that fails gives an empty string.
std::string run(const std::string &cmd) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// A file that isn't there yet reads as empty, which the waits below take as "not written yet".
std::string read_file(const std::string &path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Trailing blanks go, since the pane pads its rows; leading blanks and empty rows stay, so that
// the index of a line is its screen row.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    std::string line;
    while (std::getline(s, line)) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Each test has a temporary directory of its own, which holds the tmux socket and the files the
// shell and the harness write. Every tmux call goes through a shell with the prefix in tmux, so
// arguments need shell quoting.
class Tmux : public ::testing::Test {
  protected:
    void SetUp() override {
        if (system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
        char tmpl[] = "/tmp/kob-tmux-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // Set only once mkdtemp has succeeded: TearDown takes an empty dir as "nothing was set
        // up", as after a skip, and doesn't reach rm -rf.
        dir = tmpl;
        // -f /dev/null keeps the user's tmux configuration from changing keys or window numbers.
        // The blank at the end lets callers append the subcommand directly.
        tmux = "LC_ALL=C.UTF-8 tmux -S " + dir + "/sock -f /dev/null ";
    }
    void TearDown() override {
        if (dir.empty()) return;
        run(tmux + "kill-server 2>/dev/null");
        run("rm -rf " + dir);
    }

    // Starts the harness inside a shell that records the terminal's modes before and after.
    void start(const std::string &env = "") {
        // The whole script goes to tmux between single quotes, so $? is expanded by the shell in
        // the pane, and a single quote in env must be written '"'"'. The final sleep keeps the
        // pane open after the harness has ended, so that its screen and modes can still be read.
        std::string inner = "stty -g > " + dir + "/before; echo BEFORE-MARK; env LC_ALL=C.UTF-8 " + env + " " +
                            HOST_HARNESS + " " + dir + "/pid; echo AFTER-MARK rc=$?; stty -g > " + dir +
                            "/after; exec sleep 600";
        run(tmux + "new-session -d -x 100 -y 30 '" + inner + "'");
        ASSERT_TRUE(wait_screen("STATUS")) << capture();
    }
    std::string capture(bool escapes = false) {
        // With -e the capture keeps the escape sequences of colours and attributes; without it the
        // text can be compared plainly.
        return run(tmux + "capture-pane -t :0 -p" + (escapes ? " -e" : "") + " 2>/dev/null");
    }
    // display-message ends its output with a newline, so the expected values carry one too.
    std::string format(const std::string &f) { return run(tmux + "display-message -t :0 -p '" + f + "'"); }
    void keys(const std::string &args) { run(tmux + "send-keys -t :0 " + args); }
    // -l sends the text as characters, where keys() would take a word such as Up as a key name.
    // The text must hold no single quote.
    void literal(const std::string &text) { run(tmux + "send-keys -t :0 -l '" + text + "'"); }
    void command(char letter) { keys(std::string("C-] ") + letter); }

    template <typename Pred> bool wait_until(Pred pred) {
        auto end = std::chrono::steady_clock::now() + WAIT;
        while (std::chrono::steady_clock::now() < end) {
            if (pred()) return true;
            std::this_thread::sleep_for(20ms);
        }
        // One more try after the deadline, for a condition that came true during the last sleep.
        return pred();
    }
    bool wait_screen(const std::string &text) {
        return wait_until([&] { return capture().find(text) != std::string::npos; });
    }
    // The key codes on the screen, rows KEY_ROW on.
    std::vector<std::string> codes() {
        std::vector<std::string> lines = lines_of(capture()), out;
        // Any word in rows 8 to 19 counts as a code, so those rows must be cleared before the next
        // comparison.
        for (size_t r = 8; r < lines.size() && r < 20; ++r) {
            std::stringstream s(lines[r]);
            std::string w;
            while (s >> w) out.push_back(w);
        }
        return out;
    }
    // The whole list must match, so a code too many fails as well as one missing. Afterwards the
    // codes are cleared and the empty rows waited for; otherwise the next call could still see
    // these.
    void expect_codes(const std::vector<std::string> &want) {
        bool ok = wait_until([&] { return codes() == want; });
        EXPECT_TRUE(ok) << "codes on screen: " << testing::PrintToString(codes());
        command('x');
        ASSERT_TRUE(wait_until([&] { return codes().empty(); }));
    }
    pid_t harness_pid() { return pid_t(atoi(read_file(dir + "/pid").c_str())); }
    // Waits for the harness to end; its exit status as the shell saw it.
    int wait_exit() {
        std::string s;
        bool ended = wait_until([&] {
            // The mark comes before the second stty runs, so the file is waited for too;
            // expect_terminal_back compares it.
            s = capture();
            return s.find("AFTER-MARK rc=") != std::string::npos && !read_file(dir + "/after").empty();
        });
        if (!ended) return -1;
        // 14 is the length of "AFTER-MARK rc="; atoi stops at the line's end, so "AFTER-MARK
        // rc=139" gives 139.
        return atoi(s.c_str() + s.find("AFTER-MARK rc=") + 14);
    }
    // After the harness: the shell's screen and modes are back.
    void expect_terminal_back() {
        std::string screen = capture();
        EXPECT_NE(screen.find("BEFORE-MARK"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("STATUS"), std::string::npos) << screen;
        EXPECT_EQ(read_file(dir + "/before"), read_file(dir + "/after"));
        // In order: the alternate screen is left, the cursor is visible, and the application modes
        // of keypad and cursor keys are off.
        EXPECT_EQ(format("#{alternate_on} #{cursor_flag} #{keypad_flag} #{keypad_cursor_flag}"), "0 1 0 0\n");
    }

    std::string dir, tmux;
};

TEST_F(Tmux, ScreenShowsThePc98Glyphs) {
    start();
    std::vector<std::string> l = lines_of(capture());
    ASSERT_GE(l.size(), 8u);
    EXPECT_EQ(l[0], std::string(40, ' ') + "STATUS");
    EXPECT_EQ(l[1], "日本語 ｶﾀｶﾅ yen:¥ bs:\\ tilde:~");
    EXPECT_EQ(l[2], "┌─────┐");
    EXPECT_EQ(l[3], "│     │");
    EXPECT_EQ(l[4], "└─────┘");
    EXPECT_EQ(l[5], "丨〓 green");
    EXPECT_EQ(l[6], "REV UND [      ] BLUE RED");
    // Renditions: reverse cyan status, green text, underline, blue and red.
    std::string e = capture(true);
    EXPECT_NE(e.find("\x1b[7m"), std::string::npos) << e;
    EXPECT_NE(e.find("\x1b[4m"), std::string::npos) << e;
    EXPECT_NE(e.find("36"), std::string::npos) << e;
    EXPECT_NE(e.find("32"), std::string::npos) << e;
    EXPECT_NE(e.find("34"), std::string::npos) << e;
    EXPECT_NE(e.find("31"), std::string::npos) << e;
    EXPECT_EQ(e.find("HIDDEN"), std::string::npos);
    // The visible cursor is where the keyboard poll put it: row 8, column 0.
    EXPECT_EQ(format("#{cursor_x} #{cursor_y} #{cursor_flag}"), "0 8 1\n");
    command('v');
    EXPECT_TRUE(wait_until([&] { return format("#{cursor_flag}") == "0\n"; }));
}

TEST_F(Tmux, TypedKeysArriveAsKeyCodes) {
    start();
    literal("aZ~\\@ ");
    expect_codes({"0061", "005a", "007e", "005c", "0040", "0020"});
    keys("C-a C-z Escape BSpace Tab Enter");
    expect_codes({"0001", "001a", "001b", "0008", "0009", "000d"});
    keys("F1 F2 F5 F10 S-F1 S-F5 S-F6 S-F10");
    // Function key codes count down: F1 is ffaf, so F10 is ffaf - 9 = ffa6; SHIFT+F1 goes on at
    // ffa5, down to ff9c for SHIFT+F10.
    expect_codes({"ffaf", "ffae", "ffab", "ffa6", "ffa5", "ffa1", "ffa0", "ff9c"});
    keys("Up Down Left Right Home IC DC PPage NPage");
    // Page Up shares its code with Down (000e) and Page Down with Up (0010); Insert gives ffff, no
    // key.
    expect_codes({"0010", "000e", "0002", "0006", "000c", "ffff", "007f", "000e", "0010"});
    command('k');
    ASSERT_TRUE(wait_screen("keypad on"));
    command('x');
    ASSERT_TRUE(wait_until([&] { return codes().empty(); }));
    keys("Up PPage KP5 KP0");
    // In key-pad mode a key gives the bytes of its sequence, then ffff: Up is ESC O A, so 001b
    // 004f 0041 ffff.
    expect_codes({"001b", "004f", "0041", "ffff", "001b", "005b", "0035", "007e", "ffff",
                  "001b", "004f", "0075", "ffff", "001b", "004f", "0070", "ffff"});
}

TEST_F(Tmux, EveryWayOutGivesTheTerminalBack) {
    // Each row sets either signal or command. The shell reports a death by signal as 128 plus its
    // number, while the quit signals must end in status 0, as the ordinary end does.
    struct way {
        const char *what;
        int signal;   // sent to the harness, or 0
        char command; // typed after CTRL+], or 0
        int status;
    };
    const way ways[] = {
        {"the ordinary end", 0, 'q', 0},   {"SIGTERM", SIGTERM, 0, 0}, {"SIGHUP", SIGHUP, 0, 0},
        {"SIGINT", SIGINT, 0, 0},          {"abort", 0, 'a', 128 + SIGABRT},
        {"segmentation fault", 0, 's', 128 + SIGSEGV},
    };
    int n = 0;
    for (const way &w : ways) {
        SCOPED_TRACE(w.what);
        // A server of its own for each way: a new session on a socket whose server is still
        // going away would fail.
        run(tmux + "kill-server 2>/dev/null");
        tmux = "LC_ALL=C.UTF-8 tmux -S " + dir + "/sock" + std::to_string(++n) + " -f /dev/null ";
        // Files left from the way before would satisfy the waits at once, with the pid of a
        // process that has ended.
        run("rm -f " + dir + "/pid " + dir + "/after");
        start();
        // A missing or empty pid file reads as 0, and kill with pid 0 would signal the test's own
        // process group.
        ASSERT_TRUE(wait_until([&] { return harness_pid() > 0; }));
        if (w.signal) kill(harness_pid(), w.signal);
        else command(w.command);
        EXPECT_EQ(wait_exit(), w.status);
        expect_terminal_back();
    }
}

TEST_F(Tmux, SmallTerminalGetsAMessageAndResizeRedraws) {
    start();
    run(tmux + "resize-window -x 70 -y 20");
    ASSERT_TRUE(wait_screen("kob needs a terminal of at least 80 x 25")) << capture();
    EXPECT_EQ(capture().find("日本語"), std::string::npos);
    run(tmux + "resize-window -x 100 -y 30");
    ASSERT_TRUE(wait_screen("日本語")) << capture();
    // A key after the resizing must give its one code and nothing else, so the resizes themselves
    // may not show up as keys.
    literal("z");
    expect_codes({"007a"});
}

TEST_F(Tmux, ChildGetsANormalTerminalAndTheScreenComesBack) {
    // The quotes close and reopen the single-quoted script in start(), so the pane's shell sees
    // HARNESS_CHILD='echo ...; read x'. The read holds the child until Enter comes.
    start("HARNESS_CHILD='\"'\"'echo CHILD-SAYS-HI; stty -g > " + dir + "/child; read x'\"'\"'");
    command('c');
    ASSERT_TRUE(wait_screen("CHILD-SAYS-HI")) << capture();
    // The greeting is printed before stty writes its file, so seeing it isn't enough.
    EXPECT_TRUE(wait_until([&] { return !read_file(dir + "/child").empty(); }));
    EXPECT_EQ(read_file(dir + "/child"), read_file(dir + "/before"));
    EXPECT_EQ(format("#{alternate_on}"), "0\n");
    keys("Enter");
    ASSERT_TRUE(wait_screen("日本語")) << capture();
    EXPECT_EQ(capture().find("CHILD-SAYS-HI"), std::string::npos);
    command('x');
    ASSERT_TRUE(wait_until([&] { return codes().empty(); }));
    literal("z");
    expect_codes({"007a"});
}

TEST_F(Tmux, OutputShowsDuringABurstWithoutKeyPolls) {
    start("HARNESS_STOP=" + dir + "/stop");
    command('l');
    // Two different counts on the screen while the burst runs: it is drawn as it goes.
    std::string first, second;
    // rfind with position 0 tests for a prefix: only lines that begin with "burst " count.
    ASSERT_TRUE(wait_until([&] {
        for (const std::string &l : lines_of(capture()))
            if (l.rfind("burst ", 0) == 0) first = l;
        return !first.empty();
    }));
    ASSERT_TRUE(wait_until([&] {
        for (const std::string &l : lines_of(capture()))
            if (l.rfind("burst ", 0) == 0) second = l;
        return !second.empty() && second != first;
    }));
    run("touch " + dir + "/stop");
    ASSERT_TRUE(wait_screen("burst over"));
}

TEST_F(Tmux, BellRingsInTheTerminal) {
    start();
    run(tmux + "new-window -d 'sleep 600'"); // the bell shows on a window that is not current
    run(tmux + "select-window -t :1");
    // Keys go to window 0 by number, so the harness gets this although window 1 is current.
    command('b');
    EXPECT_TRUE(wait_until([&] { return format("#{window_bell_flag}") == "1\n"; }));
}

} // namespace
