// kob on a telnet: line to the system's telnetd (inetutils), as a user works there: the shell
// it logs into shows exactly what the system's telnet client shows, its terminal has the
// size of kob's terminal area also after the user's terminal changed size, and XMODEM with
// lrzsz on the host carries a random megabyte both ways byte for byte.
#include "tests/e2e/far_daemon.h"
#include "tests/e2e/session.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// telnetd under socat on a loopback port, one telnetd a connection, logging into a shell (its
// prompt "HOST$ ") in the folder given: straight away, or after a "login: " prompt that
// greets the name typed.
struct telnet_host {
    std::string dir;
    int port = 0;
    explicit telnet_host(const std::string &folder, bool asks_name = false) : dir(folder) {
        std::ofstream login(dir + "/login.sh");
        // The host has kob's terminfo entry, as a user installs it there.
        login << "#!/bin/sh\ncd " << sh_quote(dir)
              << "\nexport TERMINFO=" << sh_quote(std::string(KOB_BINARY_DIR) + "/terminfo")
              << "\n";
        if (asks_name) login << "printf 'login: '; read name; echo \"Welcome, $name.\"\n";
        login << "PS1='HOST$ ' exec /bin/sh -i\n";
        login.close();
        chmod((dir + "/login.sh").c_str(), 0755);
        for (int attempt = 0; attempt < 20 && port == 0; ++attempt) {
            int p = random_port();
            std::string cmd = "socat TCP-LISTEN:" + std::to_string(p) +
                              ",bind=127.0.0.1,reuseaddr,fork EXEC:" +
                              sh_quote("/usr/sbin/telnetd -h -E " + dir + "/login.sh") + ",nofork";
            if (start_listener(cmd, dir + "/socat.pid", p)) port = p;
        }
    }
    void stop() { stop_daemon(dir + "/socat.pid"); }
    ~telnet_host() { stop(); }
    std::string line() const { return "telnet:127.0.0.1:" + std::to_string(port); }
};

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    while (!out.empty() && out.back().empty())
        out.pop_back();
    return out;
}

// The pane's lines from the first shell prompt on.
std::vector<std::string> from_prompt(const std::string &text) {
    std::vector<std::string> all = lines_of(text), out;
    for (const std::string &l : all)
        if (!out.empty() || l.rfind("HOST$", 0) == 0) out.push_back(l);
    return out;
}

// kob on the host, the shell's prompt shown.
void log_in(kob_session &k, const telnet_host &host) {
    ASSERT_NE(host.port, 0) << "telnetd did not start";
    k.start({host.line()});
    ASSERT_TRUE(k.shows("HOST$")) << k.text();
}

} // namespace

TEST(TelnetHost, TheShellShowsWhatTheSystemsTelnetShowsAndNoNegotiation) {
    kob_session k;
    telnet_host host(k.dir);
    ASSERT_NO_FATAL_FAILURE(log_in(k, host));
    const std::string commands = "stty size; echo 'one two'; printf 'a\\tb\\n'";
    k.literal(commands);
    k.keys("Enter");
    ASSERT_TRUE(k.shows("a       b")) << k.text();

    // The same commands through the system's telnet client, in a pane of kob's terminal
    // area (80 x 24).
    std::string sock = k.dir + "/telnet.sock";
    auto tmux = [&](const std::string &args) {
        return std::system(("tmux -S " + sh_quote(sock) + " " + args + " >/dev/null 2>&1").c_str());
    };
    tmux("-f /dev/null new-session -d -x 80 -y 24 -s t " +
         sh_quote("TERM=vt100 telnet 127.0.0.1 " + std::to_string(host.port) + "; sleep 900"));
    auto telnet_text = [&] {
        std::string out = k.dir + "/telnet.txt";
        std::system(
            ("tmux -S " + sh_quote(sock) + " capture-pane -p -t t > " + sh_quote(out)).c_str());
        return read_file(out);
    };
    EXPECT_TRUE(wait_until([&] { return telnet_text().find("HOST$") != std::string::npos; }));
    tmux("send-keys -t t -l " + sh_quote(commands));
    tmux("send-keys -t t Enter");
    EXPECT_TRUE(wait_until([&] { return telnet_text().find("a       b") != std::string::npos; }));
    std::vector<std::string> by_kob = from_prompt(k.text()), by_telnet = from_prompt(telnet_text());
    tmux("kill-server");

    const std::vector<std::string> want = {"HOST$ " + commands, "24 80", "one two", "a       b",
                                           "HOST$"};
    EXPECT_EQ(by_kob, want) << k.text();
    EXPECT_EQ(by_telnet, want);
    // Above the prompt, below the status row (whose yen sign is no ASCII): kob's banner and
    // key list, and not one byte of negotiation.
    std::vector<std::string> all = lines_of(k.text());
    for (size_t i = 1; i < all.size(); ++i)
        for (char c : all[i])
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "row: " << all[i];

    k.literal("echo TERM=$TERM");
    k.keys("Enter");
    EXPECT_TRUE(k.shows("TERM=kob")) << k.text();
    k.keys("F1");
    EXPECT_EQ(k.exit_status(), 0);
}

// The PC-9801's area is 80 x 24; the FM-R's has the rows of the terminal kob started in,
// less the status row.
TEST(TelnetHost, TheHostsTerminalIsTheAreaAlsoAfterAResize) {
    struct build {
        std::string program;
        int rows;
        std::string size;
    } builds[] = {{"kob", 25, "24 80"}, {"kob-fmr", 31, "30 80"}};
    for (const build &b : builds) {
        SCOPED_TRACE(b.program);
        kob_session k;
        k.program = b.program;
        k.rows = b.rows;
        telnet_host host(k.dir);
        ASSERT_NO_FATAL_FAILURE(log_in(k, host));
        struct step {
            int cols, rows; // the user's terminal
        } steps[] = {{80, b.rows}, {120, 40}, {100, b.rows + 5}, {80, b.rows}};
        int n = 0;
        for (const step &s : steps) {
            SCOPED_TRACE(std::to_string(s.cols) + "x" + std::to_string(s.rows));
            k.tmux("resize-window -t kob -x " + std::to_string(s.cols) + " -y " +
                   std::to_string(s.rows));
            std::string mark = "SIZE" + std::to_string(++n);
            k.literal("echo " + mark + " $(stty size)");
            k.keys("Enter");
            // The typed command shows "$(stty size)"; only the answer shows the numbers.
            EXPECT_TRUE(k.shows(mark + " " + b.size)) << k.text();
        }
        k.keys("F1");
        EXPECT_EQ(k.exit_status(), 0);
    }
}

TEST(TelnetHost, XmodemCarriesARandomMegabyteBothWays) {
    kob_session k;
    telnet_host host(k.dir);
    // Every byte value, 0xFF (IAC) and CR among them, many times over.
    std::string data = random_file(k.path("up.bin"), 1 << 20, 26);
    random_file(k.path("down.bin"), 1 << 20, 62);
    ASSERT_NO_FATAL_FAILURE(log_in(k, host));

    // Up: rx on the host first, then F7.
    k.literal("rx host.bin; echo RX-DONE-$?");
    k.keys("Enter");
    ASSERT_TRUE(k.shows("ready to receive")) << k.text();
    k.keys("F7");
    k.literal("up.bin");
    k.keys("Enter");
    ASSERT_TRUE(k.shows("RX-DONE-0", 600000)) << k.text();
    EXPECT_EQ(read_file(k.path("host.bin")).substr(0, data.size()), data);
    EXPECT_EQ(read_file(k.path("host.bin")).size(), block_padded(data).size());

    // Down: sx on the host, then F4.
    std::string down = read_file(k.path("down.bin"));
    k.literal("sx down.bin; echo SX-DONE-$?");
    k.keys("Enter");
    ASSERT_TRUE(k.shows("Give your local XMODEM receive command now")) << k.text();
    k.keys("F4");
    k.literal("got.bin");
    k.keys("Enter");
    ASSERT_TRUE(k.shows("SX-DONE-0", 600000)) << k.text();
    ASSERT_TRUE(wait_until([&] { return read_file(k.path("got.bin")).size() >= down.size(); }));
    EXPECT_EQ(read_file(k.path("got.bin")), block_padded(down));
    k.keys("F1");
    EXPECT_EQ(k.exit_status(), 0);
}

// F10 in the first seconds of the call sends the login name after the host's prompt.
TEST(TelnetHost, F10SendsTheLoginNameAtTheHostsPrompt) {
    kob_session k;
    telnet_host host(k.dir, true);
    ASSERT_NE(host.port, 0) << "telnetd did not start";
    k.start({"-ndabu", host.line()});
    ASSERT_TRUE(k.shows("login:")) << k.text();
    k.keys("F10");
    EXPECT_TRUE(k.shows("Welcome, dabu.")) << k.text();
    EXPECT_TRUE(k.shows("HOST$")) << k.text();
    k.keys("F1");
    EXPECT_EQ(k.exit_status(), 0);
}

// A full-screen program on the host, through the terminal type the line announced.
TEST(TelnetHost, VimOnTheHostEditsAFile) {
    kob_session k;
    telnet_host host(k.dir);
    std::ofstream(k.path("notes.txt")) << "first line\nsecond line\n";
    ASSERT_NO_FATAL_FAILURE(log_in(k, host));
    k.literal("vim -n -u NONE -N notes.txt");
    k.keys("Enter");
    vram_image v = k.vram_until([](const vram_image &v) {
        return v.row_text(1) == "first line" && v.row_text(2) == "second line" &&
               v.row_text(3) == "~";
    });
    ASSERT_TRUE(v.ok()) << k.text();
    k.literal("jddonew");
    k.keys("Escape");
    k.literal(":wq");
    k.keys("Enter");
    EXPECT_TRUE(wait_until([&] { return read_file(k.path("notes.txt")) == "first line\nnew\n"; }))
        << read_file(k.path("notes.txt"));
    EXPECT_TRUE(k.shows("HOST$"));
    k.keys("F1");
    EXPECT_EQ(k.exit_status(), 0);
}
