// The driver's lines of a pseudo-terminal and of TCP, and the aux names.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

#include "comm/comm.h"
#include "platform/machine/wait.h"
#include "line_peer.h"
#include "platform/driver/driver.h"
#include "platform/host/host.h"
#include "temp_dir.h"

namespace {

std::string exe_dir() {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = '\0';
    std::string s = exe;
    return s.substr(0, s.rfind('/'));
}

void send_text(const std::string &s) {
    for (char c : s) comm_put_char(uint8_t(c));
}

} // namespace

TEST(PtyLine, OutputArrivesAndTheCarrierLastsWhileTheProgramRuns) {
    ASSERT_TRUE(comm_open("pty:read line; echo got:$line; sleep 0.2; printf bye", 1024, 1024));
    EXPECT_TRUE(comm_carrier());
    EXPECT_TRUE(comm_rts_on());
    send_text("ping\r");
    // Up to the reply's line end: reading stops at the marker, and what the test looks for
    // must lie inside it.
    std::string got = comm_read_until("got:ping\r\n", WAIT_MS);
    EXPECT_NE(got.find("ping\r\ngot:ping\r\n"), std::string::npos) << got; // echo, then reply
    ASSERT_TRUE(wait_for([] { return !comm_carrier(); }, WAIT_MS));
    got = comm_read_until("bye", WAIT_MS); // what came before the end is still there
    EXPECT_NE(got.find("bye"), std::string::npos) << got;
    comm_close();
}

// The program's status is asked by the clock without the host, and once the host's SIGCHLD
// handler has counted an end with it; each way in a child process of its own, since the
// host's signals stay for the rest of a process. The program ends while a program it left in
// the background still holds the terminal, and after a flood.
TEST(PtyLine, TheCarrierDropsWhenTheProgramEndsAskedByTheClockOrTheSignal) {
    temp_dir dir;
    std::string holder = dir.file("holder");
    std::string held = "pty:sleep 60 & echo $! > " + holder + "; sleep 0.1";
    const char *flood = "pty:head -c 3000000 /dev/zero | tr '\\0' x";
    struct way {
        bool host;
        std::string program;
    };
    const way ways[] = {{false, held}, {true, held}, {false, flood}, {true, flood}};
    for (const way &w : ways) {
        std::remove(holder.c_str());
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            if (w.host) host_start();
            if (!comm_open(w.program.c_str(), 1024, 1024)) _exit(1);
            if (!comm_carrier()) _exit(2);
            bool dropped = wait_for(
                [] {
                    while (comm_read_block() > 0) {
                    }
                    return !comm_carrier();
                },
                WAIT_MS);
            comm_close();
            _exit(dropped ? 0 : 3);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << w.program << (w.host ? " with the host's SIGCHLD" : " by the clock") << ": "
            << status;
        if (std::string h = file_bytes(holder); !h.empty()) kill(pid_t(std::atoi(h.c_str())), SIGKILL);
    }
}

TEST(PtyLine, TheProgramGetsTermKobAndTheTerminfoBesideTheExecutable) {
    std::string beside = exe_dir() + "/terminfo";
    std::string share = exe_dir() + "/../share";
    struct want {
        std::string make, terminfo;
    };
    const want cases[] = {{beside, beside}, {share + "/terminfo", exe_dir() + "/../share/terminfo"}};
    for (const want &w : cases) {
        mkdir(share.c_str(), 0755);
        mkdir(w.make.c_str(), 0755); // (left over from an interrupted run is as good)
        struct stat st;
        ASSERT_TRUE(stat(w.make.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << w.make;
        ASSERT_TRUE(comm_open("pty:printf '<%s|%s>' \"$TERM\" \"$TERMINFO\"", 1024, 1024));
        std::string got = comm_read_until(">", WAIT_MS);
        EXPECT_EQ(got, "<kob|" + w.terminfo + ">");
        comm_close();
        rmdir(w.make.c_str());
        rmdir(share.c_str());
    }
}

TEST(PtyLine, XoffStopsTheProgramsOutputUntilXon) {
    ASSERT_TRUE(comm_open("pty:exec yes", 1024, 1024));
    ASSERT_NE(comm_read_until("y", WAIT_MS).find('y'), std::string::npos);
    comm_send_xoff();
    EXPECT_TRUE(comm_xoff_sent());
    // What was on its way drains; then nothing more comes.
    comm_read_until_quiet(300, WAIT_MS);
    EXPECT_EQ(comm_read_until_quiet(800, 800), "");
    comm_send_xon();
    EXPECT_FALSE(comm_xoff_sent());
    EXPECT_NE(comm_read_until("y\r\ny", WAIT_MS).find("y\r\ny"), std::string::npos);
    comm_close();
}

TEST(PtyLine, TenMegabytesArriveWhileTheReaderSleeps) {
    // seq's lines, with the terminal's LF to CR LF: about 10.5 MB.
    constexpr int LAST = 1300000;
    std::string cmd = "pty:seq 1 " + std::to_string(LAST);
    ASSERT_TRUE(comm_open(cmd.c_str(), 1024, 1024));
    std::string want;
    for (int i = 1; i <= LAST; ++i) want += std::to_string(i) + "\r\n";
    std::string got;
    got.reserve(want.size());
    constexpr size_t SLEEP_EVERY = 128 << 10;
    int64_t end = platform_now_ns() + 60'000'000'000;
    while (got.size() < want.size() && platform_now_ns() < end) {
        uint16_t n = comm_read_block();
        if ((got.size() + n) / SLEEP_EVERY != got.size() / SLEEP_EVERY)
            usleep(20000); // busy elsewhere: the kernel keeps the bytes meanwhile
        got.append(reinterpret_cast<const char *>(rx_block), n);
        if (n == 0) serve_lines(1); // returns as soon as the line brings bytes
    }
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
    comm_close();
}

TEST(TcpLine, BytesBothWaysAndTheCarrierEndsWithTheConnection) {
    tcp_listener peer = listen_loopback();
    std::string name = "tcp:127.0.0.1:" + std::to_string(peer.port);
    ASSERT_TRUE(comm_open(name.c_str(), 1024, 1024));
    int far_end = accept_within(peer, WAIT_MS);
    ASSERT_GE(far_end, 0);
    EXPECT_TRUE(comm_carrier());
    std::string all;
    for (int i = 0; i < 256; ++i) all += char(i);
    send_text(all);
    EXPECT_EQ(read_fd(far_end, all.size(), WAIT_MS), all);
    ASSERT_TRUE(write_fd(far_end, all + "bye"));
    close(far_end);
    ASSERT_TRUE(wait_for([] { return !comm_carrier(); }, WAIT_MS));
    // What came, then the end of the call in a modem's words.
    EXPECT_EQ(comm_read_until("NO CARRIER\r\n", WAIT_MS), all + "bye\r\nNO CARRIER\r\n");
    comm_put_char('x'); // the line is gone: taken and dropped, nothing hangs
    EXPECT_TRUE(comm_tx_ready());
    comm_close();
    close_listener(peer);
}

// The entries only move bytes between the program and the rings: what the far end sends
// waits in the kernel until the platform's wait serves the line, and what the program sends
// waits in the send ring until then.
TEST(TcpLine, TheEntriesMoveRingsAndTheWaitServesTheLine) {
    tcp_listener peer = listen_loopback();
    std::string name = "tcp:127.0.0.1:" + std::to_string(peer.port);
    ASSERT_TRUE(comm_open(name.c_str(), 1024, 1024));
    int far_end = accept_within(peer, WAIT_MS);
    ASSERT_GE(far_end, 0);
    auto arrived = [] {                    // in the kernel, on the driver's side
        pollfd p{driver_fd(0), POLLIN, 0}; // the only line open
        return poll(&p, 1, 0) == 1;
    };
    auto soon = [] { return platform_now_ns() + int64_t(WAIT_MS) * 1'000'000; };
    for (const char *text : {"abc", "defg"}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(write_fd(far_end, text));
        int64_t end = soon();
        while (!arrived() && platform_now_ns() < end) usleep(1000);
        ASSERT_TRUE(arrived());
        EXPECT_FALSE(comm_rx_ready()); // no entry reads the line
        EXPECT_EQ(comm_read_block(), 0);
        EXPECT_TRUE(platform_wait(soon(), WANT_RX));
        EXPECT_EQ(comm_read_block(), strlen(text));
        EXPECT_EQ(std::string(reinterpret_cast<char *>(rx_block), strlen(text)), text);

        comm_put_char(uint8_t(text[0]));
        usleep(50000);
        pollfd at_far_end{far_end, POLLIN, 0};
        EXPECT_EQ(poll(&at_far_end, 1, 0), 0); // in the send ring
        EXPECT_TRUE(platform_wait(soon(), WANT_TX_ROOM));
        EXPECT_EQ(read_fd(far_end, 1, WAIT_MS), std::string(1, text[0]));
    }
    close(far_end);
    comm_close();
    close_listener(peer);
}

TEST(TcpLine, AResetConnectionDropsTheCarrierAndKeepsWhatCame) {
    tcp_listener peer = listen_loopback();
    std::string name = "tcp:127.0.0.1:" + std::to_string(peer.port);
    ASSERT_TRUE(comm_open(name.c_str(), 1024, 1024));
    int far_end = accept_within(peer, WAIT_MS);
    ASSERT_GE(far_end, 0);
    write_fd(far_end, "before");
    ASSERT_TRUE(wait_for([] { return comm_rx_ready(); }, WAIT_MS));
    linger abort_close = {1, 0};
    setsockopt(far_end, SOL_SOCKET, SO_LINGER, &abort_close, sizeof abort_close);
    close(far_end); // a reset, not an orderly close
    ASSERT_TRUE(wait_for([] { return !comm_carrier(); }, WAIT_MS));
    EXPECT_EQ(comm_read_until("NO CARRIER\r\n", WAIT_MS), "before\r\nNO CARRIER\r\n");
    for (char c : std::string("after")) comm_put_char(uint8_t(c));
    EXPECT_EQ(comm_read_block(), 0);
    comm_close();
    close_listener(peer);
}

TEST(PtyLine, SendingWaitsForRoomAndDropsNothing) {
    // The program reads nothing until told to go; then it copies what it gets to a file.
    temp_dir dir;
    constexpr size_t TOTAL = 256 << 10;
    std::string go = dir.file("go"), out = dir.file("out");
    std::string cmd = "pty:stty raw -echo; echo ready; while [ ! -e " + go + " ]; do sleep 0.02; done; " +
                      "exec head -c " + std::to_string(TOTAL) + " > " + out;
    ASSERT_TRUE(comm_open(cmd.c_str(), 1024, 1024));
    ASSERT_NE(comm_read_until("ready", WAIT_MS).find("ready"), std::string::npos);
    std::atomic<bool> found_full = false;
    std::thread starter([&] { // waits on the flag alone: the lines are the test's thread's
        for (int i = 0; i < WAIT_MS && !found_full; ++i) usleep(1000);
        write_file(go, "");
    });
    pattern p;
    std::string sent;
    for (size_t i = 0; i < TOTAL; ++i) {
        uint8_t b = p.next();
        sent += char(b);
        if (!comm_tx_ready()) found_full = true;
        comm_put_char(b);
    }
    starter.join();
    EXPECT_TRUE(found_full);
    EXPECT_TRUE(wait_for([] { return !comm_carrier(); }, WAIT_MS));
    EXPECT_TRUE(file_bytes(out) == sent) << file_size(out);
    comm_close();
}

// A peer that empties its input right after each message (lrzsz's rx after its answer):
// exchange(message, pause, before) waits `before`, writes the message, waits `pause`,
// flushes its input and reads the answer ('-' when none comes). `exchanges` is the Python
// expression of the answers it got, which it writes back as <...>. The line that runs it.
std::string flushing_peer(temp_dir &dir, const std::string &exchanges) {
    std::string peer = dir.file("peer.py");
    write_file(peer, R"(
import os, select, termios, time, tty
tty.setraw(0)
def exchange(message, pause, before=0):
    time.sleep(before)
    os.write(1, message)
    time.sleep(pause)
    termios.tcflush(0, termios.TCIFLUSH)
    if select.select([0], [], [], 5)[0]:
        return os.read(0, 1)
    return b'-'
got = )" + exchanges + R"(
os.write(1, b'<' + got + b'>')
time.sleep(1)
)");
    return "pty:exec python3 " + peer;
}

// Such a peer drops an answer that reaches it first; once it is known to flush, the
// program's answer is held for the flush. One flush that the kernel told before a message
// waiting beside it (read late) may have come before the message or after it: it teaches
// nothing, and the next answer is still held.
TEST(PtyLine, AnAnswerWaitsForThePeersFlushAfterItsMessage) {
    temp_dir dir;
    std::string line =
        flushing_peer(dir, "exchange(b'A', 0.005) + exchange(b'B', 0) + exchange(b'C', 0.005)");
    ASSERT_TRUE(comm_open(line.c_str(), 1024, 1024));
    // A: the flush comes while the answer waits, and is seen: the peer flushes.
    std::string got = comm_read_until("A", WAIT_MS);
    ASSERT_NE(got.find('A'), std::string::npos) << got;
    comm_read_until_quiet(200, WAIT_MS);
    comm_put_char('a');
    // B: the message and its flush both wait before the line is read.
    ASSERT_TRUE(wait_for([] { return driver_tx_done(); }, WAIT_MS));
    usleep(300'000);
    got = comm_read_until("B", WAIT_MS);
    ASSERT_NE(got.find('B'), std::string::npos) << got;
    comm_put_char('b');
    // C: answered at once; held for the flush 5 ms later.
    got = comm_read_until("C", WAIT_MS);
    ASSERT_NE(got.find('C'), std::string::npos) << got;
    comm_put_char('c');
    got = comm_read_until(">", WAIT_MS);
    EXPECT_NE(got.find("<abc>"), std::string::npos) << got;
    comm_close();
}

// The same peer read late every time, as a sender that waits for each answer meets lrzsz's
// rx: each answer comes with its flush already told beside it. A run of those teaches that
// the peer flushes, so that the one answer read before its flush is held, not lost.
TEST(PtyLine, AnswersToldBehindAFlushTeachThatThePeerFlushes) {
    temp_dir dir;
    std::string line = flushing_peer(dir, "b''.join(exchange(m, 0, 0.1) for m in (b'A', b'B', b'C')) + "
                                          "exchange(b'D', 0.005, 0.1)");
    ASSERT_TRUE(comm_open(line.c_str(), 1024, 1024));
    for (char m : std::string("ABC")) {
        SCOPED_TRACE(m);
        // The message and its flush both wait before the line is read.
        ASSERT_TRUE(wait_for([] { return driver_tx_done(); }, WAIT_MS));
        usleep(300'000);
        std::string got = comm_read_until(std::string(1, m).c_str(), WAIT_MS);
        ASSERT_NE(got.find(m), std::string::npos) << got;
        comm_put_char(uint8_t(m - 'A' + 'a'));
    }
    // D: read at once, its flush 5 ms later.
    std::string got = comm_read_until("D", WAIT_MS);
    ASSERT_NE(got.find('D'), std::string::npos) << got;
    comm_put_char('d');
    got = comm_read_until(">", WAIT_MS);
    EXPECT_NE(got.find("<abcd>"), std::string::npos) << "[" << got << "]";
    comm_close();
}

TEST(AuxLine, NamesTheLineInItsVariable) {
    tcp_listener peer = listen_loopback();
    setenv("KOBAUX1", ("tcp:127.0.0.1:" + std::to_string(peer.port)).c_str(), 1);
    ASSERT_TRUE(comm_open("AUX1", 1024, 1024));
    int far_end = accept_within(peer, WAIT_MS);
    ASSERT_GE(far_end, 0);
    write_fd(far_end, "hello");
    EXPECT_EQ(comm_read_until("hello", WAIT_MS), "hello");
    comm_close();
    close(far_end);
    close_listener(peer);
    unsetenv("KOBAUX1");
}

TEST(AuxLine, AuxAloneIsTheUsersShell) {
    unsetenv("KOBAUX");
    setenv("SHELL", "/bin/sh", 1);
    ASSERT_TRUE(comm_open("aux", 1024, 1024));
    send_text("echo sum=$((40+2))\r");
    EXPECT_NE(comm_read_until("sum=42", WAIT_MS).find("sum=42"), std::string::npos);
    send_text("exit\r");
    EXPECT_TRUE(wait_for([] { return !comm_carrier(); }, WAIT_MS));
    comm_close();
}

TEST(DriverOpen, NamesThatNameNoLine) {
    unsetenv("KOBAUX3");
    setenv("KOBAUX4", "aux", 1);
    setenv("KOBAUX5", "", 1);
    std::string refused = "tcp:127.0.0.1:" + std::to_string(refused_port());
    const char *names[] = {"",       "aux3",          "aux4",          "aux5",         "aux0",
                           "com1",   "pty",           "tcp:",          "tcp:127.0.0.1", "tcp:h:x",
                           "modem",  "modem:x",       "/dev/kob-none", "auxx"};
    for (const char *n : names) EXPECT_EQ(driver_open(n), -1) << n;
    // A connection is only started by the open; a refused one fails in the platform's wait,
    // and says why.
    for (const char *kind : {"tcp:", "telnet:", "rfc2217:"}) {
        std::string name = kind + refused.substr(4);
        EXPECT_FALSE(comm_open(name.c_str(), 1024, 1024)) << name;
        EXPECT_STREQ(comm_open_reason(), "Connection refused") << name;
        EXPECT_TRUE(driver_settled()) << name;
    }
    unsetenv("KOBAUX4");
    unsetenv("KOBAUX5");
}

TEST(PtyLine, TheProgramsEndComesAfterAllItSentAndIsToldOnce) {
    // The second leaves a program in the background that still holds the terminal.
    const char *commands[] = {"pty:printf bye", "pty:sleep 3 >/dev/null & printf bye"};
    for (const char *c : commands) {
        ASSERT_TRUE(comm_open(c, 1024, 1024)) << c;
        ASSERT_TRUE(wait_for([] { return !comm_carrier(); }, WAIT_MS)) << c;
        EXPECT_EQ(comm_read_until_quiet(300, WAIT_MS), "bye\r\nNO CARRIER\r\n") << c;
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(comm_carrier());
        EXPECT_EQ(comm_read_until_quiet(200, 1000), "") << c;
        comm_close();
    }
}

// Closing a pty hangs its program up and waits for it to end; a program that ignores the
// hang-up is killed when its time is up. Either way it has gone when the close returns.
TEST(PtyLine, CloseHangsUpTheProgramAndEndsOneThatIgnoresIt) {
    temp_dir dir;
    struct row {
        const char *what, *body;
    } rows[] = {
        {"a program that ends on the hang-up", "exec sleep 900"},
        {"a program that ignores it", "trap '' HUP; sleep 900; echo never"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        std::string pid_file = dir.file("pid");
        unlink(pid_file.c_str());
        std::string line = "pty:echo $$ >" + pid_file + "; " + r.body;
        ASSERT_TRUE(comm_open(line.c_str(), 1024, 1024));
        ASSERT_TRUE(wait_for([&] { return file_bytes(pid_file).find('\n') != std::string::npos; },
                             WAIT_MS));
        pid_t pid = pid_t(std::atol(file_bytes(pid_file).c_str()));
        ASSERT_GT(pid, 0);
        ASSERT_EQ(kill(pid, 0), 0) << "the program runs before the close";
        comm_close();
        errno = 0;
        EXPECT_EQ(kill(pid, 0), -1);
        EXPECT_EQ(errno, ESRCH) << "the program has ended and been reaped";
        EXPECT_TRUE(driver_settled());
    }
}

TEST(PtyLine, TheTerminalErasesWithBs) {
    ASSERT_TRUE(comm_open("pty:read x; echo \"[$x]\"", 1024, 1024));
    send_text("abc\bd\r");
    std::string got = comm_read_until("]", WAIT_MS);
    EXPECT_NE(got.find("[abd]"), std::string::npos) << got;
    comm_close();
}

TEST(PtyLine, AShellThatCannotBeStartedSaysWhy) {
    unsetenv("KOBAUX");
    setenv("SHELL", "/nonexistent/zsh", 1);
    EXPECT_EQ(driver_open("aux"), -1);
    EXPECT_STREQ(driver_open_reason(), "cannot start /nonexistent/zsh: No such file or directory");
    setenv("SHELL", "/bin/sh", 1);
}

// Which lines end their call when closed, and which is the user's own session.
TEST(DriverStatus, LinesThatHangUpAndTheUsersOwnShell) {
    tcp_listener peer = listen_loopback();
    std::string tcp = "tcp:127.0.0.1:" + std::to_string(peer.port);
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    char port[PATH_MAX];
    ptsname_r(master, port, sizeof port);
    setenv("SHELL", "/bin/sh", 1);
    struct line_case {
        std::string name;
        const char *kobaux; // nullptr: unset
        bool hangs_up, users_session;
    };
    const line_case cases[] = {
        {"aux", nullptr, true, true},
        {"aux", "", true, true},
        {"aux", "pty:", true, false},
        {"pty:", nullptr, true, false},
        {"pty:exec sleep 5", nullptr, true, false},
        {tcp, nullptr, true, false},
        {"modem:", nullptr, true, false},
        {port, nullptr, false, false},
    };
    for (const line_case &c : cases) {
        if (c.kobaux)
            setenv("KOBAUX", c.kobaux, 1);
        else
            unsetenv("KOBAUX");
        ASSERT_TRUE(comm_open(c.name.c_str(), 1024, 1024)) << c.name;
        EXPECT_EQ(comm_hangs_up(), c.hangs_up) << c.name;
        EXPECT_EQ(comm_users_session(), c.users_session)
            << c.name << " " << (c.kobaux ? c.kobaux : "-");
        comm_close();
        int far_end = accept_within(peer, 0);
        if (far_end >= 0) close(far_end);
    }
    unsetenv("KOBAUX");
    close(master);
    close(slave);
    close_listener(peer);
}
