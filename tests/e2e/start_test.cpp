// Start-up and the end: the banner and key list, -h, an invalid option, a line that cannot
// be opened, memory that is short, F1 giving the user's terminal back as it was; the exit
// statuses and the reasons on the error stream; kob without a terminal it can draw in; a
// locale without kanji; a filer that fails.
#include "tests/app/line_peer.h"
#include "tests/e2e/session.h"

#include <gtest/gtest.h>

#include <chrono>

#include <thread>

#include <netdb.h>
#include <poll.h>
#include <pty.h>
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
    "  Coding system: -e, -m, -u ; euc-japan, ms-kanji, utf-8 ; default junet",
    "  Colours of the host: -C ; no ZMODEM started by the host: -z",
    "  Send CR with LF when uploading: -c",
    "  Print LF with CR whenever to display: -a",
    "  Insert wait when uploading: -w<count> ; default zero",
    "  Receive, send buffer size: -r<bytes>, -s<bytes> ; default 1024",
    "  Vek file: aux, aux1, ... ; default aux, your shell in its locale's coding",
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

// The help as plain text: banner and usage, one line each.
std::string help_text() {
    std::string s;
    for (auto &l : BANNER)
        s += l + "\n";
    for (auto &l : USAGE)
        s += l + "\n";
    return s + "\n";
}

// The user's terminal after kob has gone: the pane shows what it showed before kob, then
// the lines kob wrote on its error stream once the terminal was back, and nothing more.
void expect_pane_after(const kob_session &k, const std::vector<std::string> &error_lines) {
    std::string want = "BEFORE-KOB";
    for (auto &l : error_lines)
        want += "\n" + l;
    auto pane = [&] {
        std::string p = k.text();
        return p.substr(0, p.find_last_not_of('\n') + 1);
    };
    wait_until([&] { return pane() == want; }, 5000);
    EXPECT_EQ(pane(), want);
}

// The texts that ask for a key: banner and usage whole on a blank screen, the question on
// the terminal area's last row (24 of the PC-9801, 23 of the FM-R above its status row) with
// the cursor behind it, the status row blank; a key ends kob with the status and the user's
// terminal as it was, and then the reason (when there is one) on its own line.
void expect_question_then_end(kob_session &k, const std::string &question, int status,
                              const std::string &reason) {
    bool fmr = k.program == "kob-fmr";
    int top = fmr ? 0 : 1, status_row = fmr ? 24 : 0, last = top + 23;
    // The pane's text has no trailing blanks.
    ASSERT_TRUE(k.shows(question.substr(0, question.size() - 1)));
    vram_image v = k.vram_until([&](const vram_image &v) {
        return v.row_text(last) == question.substr(0, question.size() - 1);
    });
    ASSERT_TRUE(v.ok());
    expect_rows(v, top, BANNER);
    expect_rows(v, top + int(BANNER.size()), USAGE);
    EXPECT_EQ(int(BANNER.size() + USAGE.size()), 23); // the question's row is the last
    if (!fmr) { // the PC-9801's blank cells hold code 0; the trailing blank is the question's
        EXPECT_EQ(v.row_codes(last), question + std::string(80 - question.size(), '\0'));
    }
    EXPECT_EQ(v.cursor_row, last);
    EXPECT_EQ(v.cursor_col, int(question.size()));
    EXPECT_EQ(v.row_text(status_row), "");
    // The user's terminal shows the banner's name line at the top of the area.
    std::string pane = k.text();
    EXPECT_NE(pane.find("# KOB V.3.21 (Oct.25,1996)"), std::string::npos) << pane;
    // Nothing is said before the key: the screen is still kob's.
    EXPECT_EQ(pane.find("kob: "), std::string::npos);
    k.keys("x");
    EXPECT_EQ(k.exit_status(), status);
    EXPECT_EQ(read_file(k.path("stty.after")), read_file(k.path("stty.before")));
    EXPECT_EQ(k.text().find("KOB V.3.21"), std::string::npos);
    expect_pane_after(k, reason.empty() ? std::vector<std::string>{}
                                        : std::vector<std::string>{reason});
}

// The resolver's own words for a name it cannot resolve.
std::string resolver_says(const char *host) {
    addrinfo *list = nullptr;
    int rc = getaddrinfo(host, "23", nullptr, &list);
    if (rc == 0) freeaddrinfo(list);
    return rc == 0 ? "(resolved)" : gai_strerror(rc);
}

// A locale with kanji, so that nothing is said about it; the tests of the locale set theirs.
const std::string UTF8 = "LC_ALL=C.UTF-8";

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

// -h and --help alike, in both builds.
TEST(Start, HelpWaitsForAKey) {
    struct {
        const char *program;
        std::vector<std::string> words;
    } cases[] = {
        {"kob", {"-h", "-q"}},
        {"kob", {"--help"}},
        {"kob-fmr", {"-h"}},
        {"kob-fmr", {"--help", "-q"}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.words[0]);
        kob_session k;
        k.program = c.program;
        k.start(c.words, {UTF8});
        expect_question_then_end(k, "Push any key to confirm: ", 0, "");
    }
}

TEST(Start, InvalidOptionIsShownWhole) {
    struct {
        const char *program;
        std::vector<std::string> words;
        const char *word;
    } cases[] = {
        {"kob", {"-e", "-Ex", "-h"}, "-Ex"},
        {"kob", {"--helpx"}, "--helpx"},
        {"kob-fmr", {"-q"}, "-q"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.word);
        kob_session k;
        k.program = c.program;
        k.start(c.words, {UTF8});
        expect_question_then_end(k, "Invalid option: " + std::string(c.word) +
                                        ", push any key to confirm: ",
                                 2, std::string(c.program) + ": invalid option: " + c.word);
    }
}

// --version: one line on the standard output, at once, whatever the standard streams are;
// on a terminal it is there after kob has given the terminal back.
TEST(Start, VersionIsOneLine) {
    for (const char *program : {"kob", "kob-fmr"}) {
        SCOPED_TRACE(program);
        kob_session k;
        k.program = program;
        k.start({"--version", "-q"}, {UTF8});
        EXPECT_EQ(k.exit_status(), 0);
        EXPECT_EQ(read_file(k.path("stty.after")), read_file(k.path("stty.before")));
        expect_pane_after(k, {std::string(program) + " 3.21 (Oct.25,1996)"});
    }
}

TEST(Start, LineThatCannotBeOpenedSaysWhy) {
    int port;
    {
        line_peer closed; // a port that nobody listens on once it is gone
        port = closed.port;
    }
    std::string tcp = "tcp:127.0.0.1:" + std::to_string(port);
    struct {
        std::string line;
        std::string reason;
    } cases[] = {
        {tcp, "kob: cannot open " + tcp + ": Connection refused"},
        {"aux1", "kob: cannot open aux1: KOBAUX1 is not set, or names another aux line"},
        {"tcp:127.0.0.1", "kob: cannot open tcp:127.0.0.1: not HOST:PORT: 127.0.0.1"},
        {"tcp:no-such-host.invalid:23",
         "kob: cannot open tcp:no-such-host.invalid:23: " + resolver_says("no-such-host.invalid")},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.line);
        kob_session k;
        k.start({c.line}, {UTF8, "KOBAUX1="});
        expect_question_then_end(k, "Sorry, cannot open vek, push any key to confirm: ", 3,
                                 c.reason);
    }
}

// A connect that the host does not answer at once (its queue of connections is full) goes
// on in the platform's wait: keys typed meanwhile reach the host once it has answered, and
// a host that never answers fails the open with the time-out's reason.
TEST(Start, AConnectThatWaitsKeepsTheKeysAndTimesOut) {
    for (bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "answered late" : "never answered");
        line_peer host;
        ASSERT_EQ(listen(host.listener, 0), 0); // room for one waiting connection
        int filler = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(host.port));
        ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        kob_session k;
        k.start({host.name()}, {UTF8});
        if (answered) {
            k.keys("h e l l o");
            std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the keys are in
            int waiting = accept(host.listener, nullptr, nullptr); // the filler: room again
            ASSERT_TRUE(host.accept_line()) << "kob's connect is answered at its next try";
            EXPECT_EQ(host.read_data(5), "hello");
            ASSERT_TRUE(k.shows("F10: Connect to your site and/or login"));
            k.keys("F1");
            EXPECT_EQ(k.exit_status(), 0);
            close(waiting);
        } else {
            expect_question_then_end(k, "Sorry, cannot open vek, push any key to confirm: ", 3,
                                     "kob: cannot open " + host.name() + ": Connection timed out");
        }
        close(filler);
    }
}

TEST(Start, MemoryShort) {
    std::string cmd = "KOBFARMEM=1000 " + std::string(KOB_BINARY_DIR) + "/kob -h </dev/null 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    int status = pclose(p);
    EXPECT_EQ(out, "Sorry, cannot allocate enough memory\n");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
}

// On a terminal the same line comes after kob has given the terminal back, so that it stays.
TEST(Start, MemoryShortOnATerminalIsSaidAfterTheScreen) {
    kob_session k;
    k.start({"modem:"}, {UTF8, "KOBFARMEM=1000"});
    EXPECT_EQ(k.exit_status(), 255);
    EXPECT_EQ(read_file(k.path("stty.after")), read_file(k.path("stty.before")));
    expect_pane_after(k, {"Sorry, cannot allocate enough memory"});
}

// A shell command on a pseudo-terminal of its own, the command's controlling terminal, in
// the folder dir, with $KOB and $KOBFMR naming the two builds: what the command redirects
// decides what kob finds. What the terminal showed, and whether the command ended within
// 20 s (it is killed otherwise).
struct pty_run {
    bool ended = false;
    std::string screen;
};
pty_run run_on_pty(const std::string &dir, const std::string &command) {
    pty_run out;
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) return out;
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("TERM", "xterm", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        setenv("KOB", (std::string(KOB_BINARY_DIR) + "/kob").c_str(), 1);
        setenv("KOBFMR", (std::string(KOB_BINARY_DIR) + "/kob-fmr").c_str(), 1);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0)
                out.screen.append(buf, size_t(n));
            else if (out.ended)
                break; // the terminal is closed and drained
        } else if (out.ended) {
            break;
        }
        int status;
        if (!out.ended && waitpid(pid, &status, WNOHANG) == pid) out.ended = true;
        if (!out.ended && std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
    }
    close(master);
    return out;
}

// Without a terminal kob can draw in, it neither runs silently nor waits for a key that can
// never come: it says why on the error stream and ends before the line is opened (the
// program on the line would make the file "opened"; a call log would be kob.log). -h gives
// its text wherever the standard output goes.
TEST(Start, WithoutATerminal) {
    const std::string LINE = " 'pty:touch opened' ";
    struct {
        const char *what;
        std::string command; // writes kob's status into rc, its error stream into err
        int status;
        std::string error;
        std::string output; // what went into the file out
    } cases[] = {
        {"stdin /dev/null", "$KOB" + LINE + "</dev/null 2>err; echo $? >rc", 1,
         "kob: needs a terminal: standard input is not a terminal\n", ""},
        {"stdin closed", "$KOB" + LINE + "<&- 2>err; echo $? >rc", 1,
         "kob: needs a terminal: standard input is not a terminal\n", ""},
        {"stdout a pipe", "{ $KOB" + LINE + "2>err; echo $? >rc; } | cat >out", 1,
         "kob: needs a terminal: standard output is not a terminal\n", ""},
        {"stdout a file, stderr closed", "$KOB" + LINE + ">out 2>&-; echo $? >rc", 1, "", ""},
        {"TERM=dumb", "TERM=dumb $KOB" + LINE + "2>err; echo $? >rc", 1,
         "kob: needs a terminal: TERM=dumb cannot move the cursor\n", ""},
        {"kob-fmr, stdin /dev/null", "$KOBFMR" + LINE + "</dev/null 2>err; echo $? >rc", 1,
         "kob-fmr: needs a terminal: standard input is not a terminal\n", ""},
        {"invalid option, stdout a pipe", "{ $KOB -q" + LINE + "2>err; echo $? >rc; } | cat >out",
         2, "kob: invalid option: -q\n", ""},
        {"-h, stdout a pipe", "{ $KOB -h -q 2>err; echo $? >rc; } | cat >out", 0, "", help_text()},
        {"-h, stdout a file", "$KOB -h >out 2>err; echo $? >rc", 0, "", help_text()},
        {"-h, TERM=dumb", "TERM=dumb $KOB -h >out 2>err; echo $? >rc", 0, "", help_text()},
        {"-h, stdin /dev/null", "$KOBFMR -h </dev/null >out 2>err; echo $? >rc", 0, "",
         help_text()},
        {"--help, stdout a pipe", "{ $KOB --help 2>err; echo $? >rc; } | cat >out", 0, "",
         help_text()},
        {"--version, stdout a pipe", "{ $KOB --version 2>err; echo $? >rc; } | cat >out", 0,
         "", "kob 3.21 (Oct.25,1996)\n"},
        {"--version, stdin /dev/null", "$KOBFMR --version </dev/null >out 2>err; echo $? >rc",
         0, "", "kob-fmr 3.21 (Oct.25,1996)\n"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        kob_session k; // only its folder
        pty_run r = run_on_pty(k.dir, c.command);
        ASSERT_TRUE(r.ended) << "still running after 20 s; the terminal showed: " << r.screen;
        EXPECT_EQ(std::atoi(read_file(k.path("rc")).c_str()), c.status);
        EXPECT_EQ(read_file(k.path("err")), c.error);
        EXPECT_EQ(read_file(k.path("out")), c.output);
        EXPECT_FALSE(file_exists(k.path("opened")));
        EXPECT_FALSE(file_exists(k.path("kob.log")));
    }
    // -h with only the standard input missing: the text on the terminal.
    kob_session k;
    pty_run r = run_on_pty(k.dir, "$KOB -h </dev/null; echo $? >rc");
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(read_file(k.path("rc")), "0\n");
    std::string on_terminal;
    for (char ch : help_text())
        on_terminal += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_EQ(r.screen, on_terminal);
}

// A locale whose character set has no kanji: kob says so once, before its screen, so that
// the line is still there after it, and runs as ever. A UTF-8 locale says nothing (the
// other tests).
TEST(Start, LocaleWithoutKanjiIsSaidOnceAndKobRuns) {
    const char *said =
        "kob: Japanese text will not show in ANSI_X3.4-1968; a UTF-8 locale shows it";
    kob_session k;
    k.start({"modem:"}, {"LC_ALL=C", "LANG=C"});
    vram_image v = k.vram_until([](const vram_image &v) { return v.row_text(18).size() > 0; });
    ASSERT_TRUE(v.ok());
    expect_rows(v, 5, KEY_LIST);
    k.keys("F1");
    EXPECT_EQ(k.exit_status(), 0);
    EXPECT_EQ(read_file(k.path("stty.after")), read_file(k.path("stty.before")));
    expect_pane_after(k, {said});
}

// A filer that fails: its message stays on the terminal with kob's line under it until a
// key, and that key is not typed to the host; a filer that succeeds returns at once.
TEST(Start, FailingFilerWaitsForAKey) {
    struct {
        std::string filer;
        std::string filer_says; // what the filer or its shell wrote
        std::string shown;      // kob's line
    } cases[] = {
        {"/nonexistent", "/nonexistent: not found",
         "[kob: the filer ended with status 127 -- press a key to return]"},
        {"echo FILER-SAYS; exit 3", "FILER-SAYS",
         "[kob: the filer ended with status 3 -- press a key to return]"},
        {"kill -TERM $$", "",
         "[kob: the filer was ended by signal 15 (Terminated) -- press a key to return]"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.filer);
        kob_session k;
        // The emulated modem echoes what is typed to it: a key that reached the line shows.
        k.start({"modem:"}, {UTF8, "FILER=" + c.filer});
        ASSERT_TRUE(k.shows("F10: Connect to your site and/or login"));
        k.keys("F9");
        ASSERT_TRUE(k.shows(c.shown));
        std::string pane = k.text();
        EXPECT_EQ(pane.find("F10: Connect"), std::string::npos);
        EXPECT_NE(pane.find(c.filer_says), std::string::npos);
        // The line stays, and kob's screen stays away, until a key.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_NE(k.text().find(c.shown), std::string::npos);
        k.keys("x");
        ASSERT_TRUE(k.shows("F10: Connect to your site and/or login"));
        // The modem's answer to a command typed now comes after the echo of all that
        // reached it: the key that ended the wait did not.
        k.keys("A T Enter");
        vram_image v = k.vram_until([](const vram_image &v) { return v.row_text(21) == "OK"; });
        expect_rows(v, 5, KEY_LIST);
        EXPECT_EQ(v.row_text(20), "AT");
        k.keys("F1");
        EXPECT_EQ(k.exit_status(), 0);
        EXPECT_EQ(read_file(k.path("stty.after")), read_file(k.path("stty.before")));
    }
}

TEST(Start, SucceedingFilerReturnsAtOnceAndAQuitSignalEndsTheWait) {
    {
        kob_session k;
        k.start({"modem:"}, {UTF8, "FILER=echo FILER-RAN > ran"});
        ASSERT_TRUE(k.shows("F10: Connect to your site and/or login"));
        k.keys("F9");
        ASSERT_TRUE(wait_until([&] { return file_exists(k.path("ran")); }));
        ASSERT_TRUE(k.shows("F10: Connect to your site and/or login"));
        EXPECT_EQ(k.text().find("press a key"), std::string::npos);
        k.keys("F1");
        EXPECT_EQ(k.exit_status(), 0);
    }
    // SIGTERM while kob waits for the key: it ends the ordinary way.
    kob_session k;
    k.start({"modem:"}, {UTF8, "FILER=false"});
    ASSERT_TRUE(k.shows("F10: Connect to your site and/or login"));
    k.keys("F9");
    ASSERT_TRUE(k.shows("[kob: the filer ended with status 1 -- press a key to return]"));
    kill(k.pid(), SIGTERM);
    EXPECT_EQ(k.exit_status(), 0);
    EXPECT_EQ(read_file(k.path("stty.after")), read_file(k.path("stty.before")));
}

} // namespace
