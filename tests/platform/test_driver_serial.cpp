// Serial ports, played by the slave side of a pseudo-terminal: the settings, the UUCP lock,
// the reasons of a failed open, and a port that goes away.
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <pty.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "comm/comm.h"
#include "line_peer.h"
#include "platform/driver/driver.h"
#include "temp_dir.h"

namespace {

// The port, and the name of its lock in the lock folder given.
struct fake_port {
    int master = -1, slave = -1;
    std::string path, lock;
    explicit fake_port(const std::string &lock_dir = "/var/lock") {
        openpty(&master, &slave, nullptr, nullptr, nullptr);
        char name[PATH_MAX];
        ptsname_r(master, name, sizeof name);
        path = name;
        std::string prefix = lock_dir + "/LCK..";
        lock = prefix + path.substr(5);
        for (size_t i = prefix.size(); i < lock.size(); ++i)
            if (lock[i] == '/') lock[i] = '_';
    }
    ~fake_port() {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
        unlink(lock.c_str());
    }
};

std::string lock_text(pid_t pid) {
    char t[16];
    std::snprintf(t, sizeof t, "%10d\n", int(pid));
    return t;
}

// A process that lives until killed: a live lock owner.
pid_t sleeper() {
    pid_t pid = fork();
    if (pid == 0) {
        pause();
        _exit(0);
    }
    return pid;
}

void reap(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace

TEST(SerialLine, RawEightBitsAtTheSpeedAskedAndHeldUnderALock) {
    fake_port port;
    ASSERT_TRUE(comm_open((port.path + "@19200").c_str(), 1024, 1024));
    termios t;
    ASSERT_EQ(tcgetattr(port.slave, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t(CS8));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | ICRNL), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(file_bytes(port.lock), lock_text(getpid()));
    EXPECT_TRUE(comm_carrier()); // a port without modem lines: carrier while it works

    std::string all;
    for (int i = 0; i < 256; ++i)
        all += char(i);
    write_fd(port.master, all);
    EXPECT_EQ(comm_read_until(all.substr(250), WAIT_MS), all);
    for (char c : all)
        comm_put_char(uint8_t(c));
    EXPECT_EQ(read_fd(port.master, all.size(), WAIT_MS), all);

    // Another open of a port in use fails, and leaves the lock alone.
    EXPECT_EQ(driver_open(port.path.c_str()), -1);
    EXPECT_EQ(file_bytes(port.lock), lock_text(getpid()));
    comm_close();
    EXPECT_EQ(file_size(port.lock), -1);
}

TEST(SerialLine, DefaultSpeedIs9600) {
    fake_port port;
    ASSERT_TRUE(comm_open(port.path.c_str(), 1024, 1024));
    termios t;
    tcgetattr(port.slave, &t);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
    comm_close();
}

TEST(SerialLine, ALockOfALiveProcessKeepsThePortAStaleOneIsRemoved) {
    fake_port port;
    pid_t owner = sleeper();
    write_file(port.lock, lock_text(owner));
    EXPECT_EQ(driver_open(port.path.c_str()), -1);
    EXPECT_EQ(file_bytes(port.lock), lock_text(owner));
    reap(owner); // now the lock is stale
    int line = driver_open(port.path.c_str());
    EXPECT_GE(line, 0);
    EXPECT_EQ(file_bytes(port.lock), lock_text(getpid()));
    driver_close(line);
    EXPECT_EQ(file_size(port.lock), -1);
}

TEST(SerialLine, PortsThatCannotBeOpenedLeaveNoLock) {
    fake_port port;
    EXPECT_EQ(driver_open((port.path + "@12345").c_str()), -1);
    EXPECT_EQ(driver_open((port.path + "@").c_str()), -1);
    EXPECT_EQ(file_size(port.lock), -1);
    EXPECT_EQ(driver_open("/dev/kob-no-such-port"), -1);
    EXPECT_EQ(driver_open("/dev/null"), -1); // no terminal
    EXPECT_EQ(file_size("/var/lock/LCK..null"), -1);
}

TEST(SerialLine, APortThatGoesAwayDropsTheCarrierAndKeepsWhatCame) {
    fake_port port;
    ASSERT_TRUE(comm_open(port.path.c_str(), 1024, 1024));
    write_fd(port.master, "last words");
    ASSERT_TRUE(wait_for([] { return comm_rx_ready(); }, WAIT_MS));
    close(port.master); // the adapter is pulled
    port.master = -1;
    close(port.slave);
    port.slave = -1;
    ASSERT_TRUE(wait_for([] { return !comm_carrier(); }, WAIT_MS));
    EXPECT_EQ(comm_read_until("words", WAIT_MS), "last words");
    comm_put_char('x');
    EXPECT_TRUE(comm_tx_ready());
    comm_close();
}

namespace {

// A lock folder of the test's own, named by KOB_LOCK_DIR while the test runs.
struct SerialPort : ::testing::Test {
    temp_dir locks;
    void SetUp() override { setenv("KOB_LOCK_DIR", locks.path.c_str(), 1); }
    void TearDown() override { unsetenv("KOB_LOCK_DIR"); }
    std::set<std::string> lock_folder() const {
        std::set<std::string> names;
        if (DIR *d = opendir(locks.path.c_str())) {
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.') names.insert(e->d_name);
            closedir(d);
        }
        return names;
    }
};

constexpr tcflag_t FRAME = CSIZE | PARENB | PARODD | CSTOPB;

// Whether this kernel's pseudo-terminals keep a frame (some force 8 bits without parity).
bool pty_keeps(tcflag_t frame) {
    fake_port probe;
    termios t;
    tcgetattr(probe.slave, &t);
    t.c_cflag = (t.c_cflag & ~FRAME) | frame;
    if (tcsetattr(probe.slave, TCSANOW, &t) != 0) return false;
    tcgetattr(probe.slave, &t);
    return (t.c_cflag & FRAME) == frame;
}

// A live lock owner that goes when the test does, even when an assertion ends it early.
struct live_process {
    pid_t pid = sleeper();
    ~live_process() { reap(pid); }
};

// A live process whose binary pid begins with a byte that could start a text lock (a blank
// or a digit).
pid_t sleeper_like_text() {
    for (;;) {
        pid_t pid = sleeper();
        if ((pid & 0xFF) >= ' ' && (pid & 0xFF) <= '9') return pid;
        reap(pid);
    }
}

pid_t dead_pid() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

std::string binary_pid(pid_t pid) {
    int32_t p = pid;
    return std::string(reinterpret_cast<const char *>(&p), 4);
}

mode_t mode_of(const std::string &name) {
    struct stat st;
    return stat(name.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

TEST_F(SerialPort, TheWordsAfterTheSpeedSetTheFrameAndTheFlow) {
    struct row {
        const char *suffix;
        tcflag_t before; // left on the port by an earlier user
        speed_t speed;
        tcflag_t frame;
        bool rtscts;
    };
    const row rows[] = {
        {"", CSTOPB | CRTSCTS, B9600, CS8, false},
        {"@9600", CRTSCTS, B9600, CS8, false},
        {"@38400,8N1,rtscts", 0, B38400, CS8, true},
        {"@57600,rtscts", 0, B57600, CS8, true}, // the flow without the frame
        {"@115200,8n2", CRTSCTS, B115200, CS8 | CSTOPB, false},
        {"@2400,8N2,NONE", CRTSCTS, B2400, CS8 | CSTOPB, false},
        {"@4000000,8N1,none", 0, B4000000, CS8, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.suffix);
        fake_port port(locks.path);
        termios t;
        tcgetattr(port.slave, &t);
        t.c_cflag |= r.before;
        t.c_iflag |= INPCK | ISTRIP | IXON;
        tcsetattr(port.slave, TCSANOW, &t);

        int line = driver_open((port.path + r.suffix).c_str());
        ASSERT_GE(line, 0) << driver_open_reason();
        EXPECT_STREQ(driver_open_reason(), "");
        ASSERT_EQ(tcgetattr(port.slave, &t), 0);
        EXPECT_EQ(cfgetospeed(&t), r.speed);
        EXPECT_EQ(t.c_cflag & FRAME, r.frame);
        EXPECT_EQ(bool(t.c_cflag & CRTSCTS), r.rtscts);
        EXPECT_EQ(t.c_iflag & (INPCK | ISTRIP | IXON), 0u); // 8 bits, no parity: all of them
        EXPECT_EQ(file_bytes(port.lock), lock_text(getpid()));
        driver_close(line);
        EXPECT_EQ(file_size(port.lock), -1);
    }
}

// Frames of fewer bits or with parity. Where the pseudo-terminal keeps them, the port gets
// them with the parity checked and 7-bit text arrives as 7-bit bytes; where it quietly
// falls back to 8N1, the open fails saying so and leaves the port as it was.
TEST_F(SerialPort, FramesWithParityAreSetOrRefusedNeverFallenBackFrom) {
    struct row {
        const char *suffix, *frame_word;
        tcflag_t frame;
        const char *sent, *received; // for a port that keeps the frame
    };
    const row rows[] = {
        {"@19200,7E1", "7E1", CS7 | PARENB, "\xC1\xE2", "Ab"},
        {"@1200,7o2,rtscts", "7O2", CS7 | PARENB | PARODD | CSTOPB, "\xC1", "A"},
        {"@9600,8E1", "8E1", CS8 | PARENB, "\xC1", "\xC1"},
        {"@300,5N1", "5N1", CS5, "", ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.suffix);
        fake_port port(locks.path);
        termios before;
        tcgetattr(port.slave, &before);
        if (!pty_keeps(r.frame)) {
            bool opened = comm_open((port.path + r.suffix).c_str(), 1024, 1024);
            EXPECT_FALSE(opened);
            if (opened) comm_close();
            EXPECT_EQ(std::string(driver_open_reason()).rfind("the port refused", 0), 0u)
                << driver_open_reason();
            EXPECT_NE(std::string(driver_open_reason()).find(r.frame_word), std::string::npos)
                << driver_open_reason();
            termios after;
            tcgetattr(port.slave, &after);
            EXPECT_EQ(after.c_cflag, before.c_cflag);
            EXPECT_EQ(after.c_iflag, before.c_iflag);
            EXPECT_EQ(after.c_lflag, before.c_lflag);
            EXPECT_EQ(lock_folder(), std::set<std::string>{});
            continue;
        }
        ASSERT_TRUE(comm_open((port.path + r.suffix).c_str(), 1024, 1024)) << driver_open_reason();
        termios t;
        tcgetattr(port.slave, &t);
        EXPECT_EQ(t.c_cflag & FRAME, r.frame);
        EXPECT_EQ(t.c_iflag & INPCK, r.frame & PARENB ? tcflag_t(INPCK) : 0u);
        EXPECT_EQ(t.c_iflag & ISTRIP, (r.frame & CSIZE) != CS8 ? tcflag_t(ISTRIP) : 0u);
        if (*r.sent) {
            write_fd(port.master, r.sent);
            EXPECT_EQ(comm_read_until(r.received, WAIT_MS), r.received);
        }
        comm_close();
    }
}

TEST_F(SerialPort, AWrongWordFailsTheOpenAndTheReasonNamesIt) {
    const std::string frame = ": data bits 5 to 8, parity N, E or O, stop bits 1 or 2, such as 7E1";
    const std::string setting = ": a frame such as 7E1, or a flow: none or rtscts";
    const std::string place = " out of place: /dev/NAME@SPEED,FRAME,FLOW";
    struct row {
        const char *suffix;
        std::string reason;
    };
    const row rows[] = {
        {"@", "bad speed \"\": bit/s such as 9600"},
        {"@96O0", "bad speed \"96O0\": bit/s such as 9600"},
        {"@-9600", "bad speed \"-9600\": bit/s such as 9600"},
        {"@12345", "speed 12345 bit/s is not a port speed (such as 9600, 38400, 115200)"},
        {"@9600,9N1", "bad frame \"9N1\"" + frame},
        {"@9600,8X1", "bad frame \"8X1\"" + frame},
        {"@9600,8N3", "bad frame \"8N3\"" + frame},
        {"@9600,7E", "bad frame \"7E\"" + frame},
        {"@9600,19200", "bad frame \"19200\"" + frame},
        {"@9600,7E1,xonxoff", "bad setting \"xonxoff\"" + setting},
        {"@9600,,rtscts", "bad setting \"\"" + setting},
        {"@9600,8N1,", "bad setting \"\"" + setting},
        {"@9600,rtscts,8N1", "\"8N1\"" + place},
        {"@9600,8N1,8N1", "\"8N1\"" + place},
        {"@9600,none,rtscts", "\"rtscts\"" + place},
    };
    fake_port port(locks.path);
    termios before;
    tcgetattr(port.slave, &before);
    for (const row &r : rows) {
        EXPECT_EQ(driver_open((port.path + r.suffix).c_str()), -1) << r.suffix;
        EXPECT_EQ(driver_open_reason(), r.reason) << r.suffix;
    }
    termios after;
    tcgetattr(port.slave, &after);
    EXPECT_EQ(after.c_cflag, before.c_cflag); // the port was never touched
    EXPECT_EQ(lock_folder(), std::set<std::string>{});
}

TEST_F(SerialPort, APortThatCannotBeHadSaysWhy) {
    EXPECT_EQ(driver_open("/dev/kob-no-such-port@9600"), -1);
    EXPECT_STREQ(driver_open_reason(), "No such file or directory");
    EXPECT_EQ(driver_open("/dev/null"), -1);
    EXPECT_STREQ(driver_open_reason(), "not a serial port (Inappropriate ioctl for device)");
    EXPECT_EQ(lock_folder(), std::set<std::string>{});
    if (geteuid() != 0) { // root opens whatever the mode says
        fake_port port(locks.path);
        chmod(port.path.c_str(), 0);
        EXPECT_EQ(driver_open(port.path.c_str()), -1);
        EXPECT_STREQ(driver_open_reason(), "Permission denied");
        EXPECT_EQ(lock_folder(), std::set<std::string>{});
    }
    fake_port port(locks.path);
    std::string missing = locks.file("none");
    setenv("KOB_LOCK_DIR", missing.c_str(), 1);
    EXPECT_EQ(driver_open(port.path.c_str()), -1);
    EXPECT_EQ(driver_open_reason(),
              "cannot make a lock file in " + missing + ": No such file or directory");
}

// What stands at the lock's name decides: a lock of a process that runs keeps the port; one
// that binds nobody is removed and the port taken. A link there is never followed.
TEST_F(SerialPort, ALockOfALiveProcessKeepsThePortAnythingElseIsStale) {
    live_process owner, textlike{sleeper_like_text()};
    pid_t live = owner.pid;
    pid_t dead = dead_pid();
    std::string target = locks.file("target");
    struct row {
        const char *what;
        std::function<void(const std::string &lock)> plant;
        bool taken;
        pid_t holder = 0; // the owner named when the port is not taken
    };
    const row rows[] = {
        {"a dead process, HDB", [&](auto &l) { write_file(l, lock_text(dead)); }, true},
        {"a dead process, binary", [&](auto &l) { write_file(l, binary_pid(dead)); }, true},
        {"empty", [&](auto &l) { write_file(l, ""); }, true},
        {"garbage", [&](auto &l) { write_file(l, "not a lock\n"); }, true},
        {"digits and garbage", [&](auto &l) { write_file(l, std::to_string(live) + "x\n"); }, true},
        {"process 0", [&](auto &l) { write_file(l, lock_text(0)); }, true},
        // Left by an earlier process that had our pid: no line of ours holds it.
        {"our own pid, HDB", [&](auto &l) { write_file(l, lock_text(getpid())); }, true},
        {"our own pid, binary", [&](auto &l) { write_file(l, binary_pid(getpid())); }, true},
        {"a FIFO", [&](auto &l) { mkfifo(l.c_str(), 0644); }, true},
        {"a link to a live lock",
         [&](auto &l) {
             write_file(target, lock_text(live));
             (void)!symlink(target.c_str(), l.c_str());
         },
         true},
        {"a live process, HDB", [&](auto &l) { write_file(l, lock_text(live)); }, false, live},
        {"a live process, unpadded", [&](auto &l) { write_file(l, std::to_string(live) + "\n"); },
         false, live},
        {"a live process, binary", [&](auto &l) { write_file(l, binary_pid(live)); }, false, live},
        {"a live process, binary, its first byte a digit or blank",
         [&](auto &l) { write_file(l, binary_pid(textlike.pid)); }, false, textlike.pid},
        {"a live process, with the program's name",
         [&](auto &l) { write_file(l, lock_text(live).substr(0, 10) + " minicom root\n"); }, false,
         live},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        fake_port port(locks.path);
        r.plant(port.lock);
        std::string planted = r.taken ? "" : file_bytes(port.lock); // not a FIFO
        int line = driver_open(port.path.c_str());
        if (r.taken) {
            ASSERT_GE(line, 0) << driver_open_reason();
            EXPECT_EQ(file_bytes(port.lock), lock_text(getpid()));
            driver_close(line);
            EXPECT_EQ(file_size(port.lock), -1);
        } else {
            EXPECT_EQ(line, -1);
            EXPECT_EQ(driver_open_reason(), "Device or resource busy (locked by process " +
                                                std::to_string(r.holder) + ")");
            EXPECT_EQ(file_bytes(port.lock), planted);
            unlink(port.lock.c_str());
        }
        if (file_size(target) >= 0) {
            EXPECT_EQ(file_bytes(target), lock_text(live)); // never written through
            unlink(target.c_str());
        }
        EXPECT_EQ(lock_folder(), std::set<std::string>{}); // no temporary file stays
    }
}

// A port that one of our own lines holds is busy for a second open, though the lock names us.
TEST_F(SerialPort, APortOurOwnLineHoldsIsBusyForASecondOpen) {
    fake_port port(locks.path);
    int first = driver_open(port.path.c_str());
    ASSERT_GE(first, 0) << driver_open_reason();
    EXPECT_EQ(driver_open(port.path.c_str()), -1);
    EXPECT_EQ(driver_open_reason(), "Device or resource busy (locked by process " +
                                        std::to_string(getpid()) + ")");
    EXPECT_EQ(file_bytes(port.lock), lock_text(getpid()));
    driver_close(first);
    EXPECT_EQ(file_size(port.lock), -1);
}

// The lock folder is writable by all: whatever another user plants at the temporary file's
// name is neither written through nor reused, and the lock is made all the same.
TEST_F(SerialPort, APlantedFileAtTheTemporaryNameIsNeverWrittenThrough) {
    std::string target = locks.file("target");
    std::string tmp = locks.file("LTMP." + std::to_string(getpid()));
    struct row {
        const char *what;
        std::function<void()> plant;
    };
    const row rows[] = {
        {"a link", [&] { (void)!symlink(target.c_str(), tmp.c_str()); }},
        {"a dangling link", [&] { (void)!symlink(locks.file("nothing").c_str(), tmp.c_str()); }},
        {"a file", [&] { write_file(tmp, "someone else's\n"); }},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        fake_port port(locks.path);
        write_file(target, "precious\n");
        r.plant();
        std::set<std::string> planted = lock_folder();
        mode_t mask = umask(077);
        int line = driver_open(port.path.c_str());
        umask(mask);
        ASSERT_GE(line, 0) << driver_open_reason();
        EXPECT_EQ(file_bytes(port.lock), lock_text(getpid()));
        EXPECT_EQ(mode_of(port.lock), mode_t(0644)); // readable by the other lock programs
        EXPECT_EQ(file_bytes(target), "precious\n");
        EXPECT_EQ(file_size(locks.file("nothing")), -1);
        driver_close(line);
        EXPECT_EQ(lock_folder(), planted);
        unlink(tmp.c_str());
    }
}

TEST_F(SerialPort, CloseRemovesTheLockOnlyWhileItIsItsOwn) {
    fake_port port(locks.path);
    int line = driver_open(port.path.c_str());
    ASSERT_GE(line, 0) << driver_open_reason();
    live_process other;
    write_file(port.lock, lock_text(other.pid)); // someone broke the lock and took the port
    driver_close(line);
    EXPECT_EQ(file_bytes(port.lock), lock_text(other.pid));
}

// A port named by a path outside /dev: a link to it (as socat makes), a link to a link, a
// relative path. It opens as a serial port, locked by the device that it leads to; a path
// to anything but a character device is no line.
TEST_F(SerialPort, APathOutsideDevThatLeadsToACharacterDeviceIsAPort) {
    fake_port port(locks.path);
    temp_dir links;
    std::string link = links.file("port"), chain = links.file("chain");
    ASSERT_EQ(symlink(port.path.c_str(), link.c_str()), 0);
    ASSERT_EQ(symlink(link.c_str(), chain.c_str()), 0);
    write_file(links.file("plain"), "not a port");
    ASSERT_EQ(symlink(links.file("gone").c_str(), links.file("dangling").c_str()), 0);
    ASSERT_EQ(mkfifo(links.file("fifo").c_str(), 0600), 0);
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(links.path.c_str()), 0);
    struct {
        std::string name;
        bool port;
    } cases[] = {
        {link + "@19200", true}, {chain, true},           {"port@9600,8N2", true},
        {"./chain", true},       {links.file("plain"), false}, {links.file("dangling"), false},
        {links.path, false},     {links.file("fifo"), false},  {"plain@9600", false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.port) {
            EXPECT_EQ(driver_open(c.name.c_str()), -1);
            EXPECT_STREQ(driver_open_reason(),
                         "not a line: a serial port, pty:COMMAND, tcp:HOST:PORT, "
                         "telnet:HOST[:PORT], rfc2217:HOST:PORT, modem: or aux");
            EXPECT_EQ(lock_folder(), std::set<std::string>{});
            continue;
        }
        if (!comm_open(c.name.c_str(), 1024, 1024)) {
            ADD_FAILURE() << driver_open_reason();
            continue;
        }
        EXPECT_EQ(file_bytes(port.lock), lock_text(getpid()));
        write_fd(port.master, "from the far end");
        EXPECT_EQ(comm_read_until("end", WAIT_MS), "from the far end");
        comm_close();
        EXPECT_EQ(file_size(port.lock), -1);
    }
    ASSERT_EQ(chdir(here), 0);
}
