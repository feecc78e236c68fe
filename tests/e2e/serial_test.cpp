// kob on a serial port as a user starts it: a frame and a flow after the speed, bytes both
// ways; and a port that another program holds. The port is the slave of a pseudo-terminal
// whose master the test keeps; the lock folder is the session's own (KOB_LOCK_DIR).
#include "tests/e2e/session.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>

#include <climits>

namespace {

struct port_pair {
    int master = -1;
    std::string slave, lock_name;
    port_pair() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC); // tmux must not keep it open
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        slave = ptsname(master);
        lock_name = "LCK.." + slave.substr(5);
        for (size_t i = 5; i < lock_name.size(); ++i)
            if (lock_name[i] == '/') lock_name[i] = '_';
    }
    ~port_pair() {
        if (master >= 0) close(master);
    }
    // What the far end has received, once it holds `want` (or everything after a timeout).
    std::string read_until(const std::string &want) const {
        std::string got;
        wait_until([&] {
            char buf[256];
            ssize_t n;
            while ((n = read(master, buf, sizeof buf)) > 0)
                got.append(buf, size_t(n));
            return got.find(want) != std::string::npos;
        });
        return got;
    }
};

std::string hdb_lock(pid_t pid) {
    char t[16];
    std::snprintf(t, sizeof t, "%10d\n", int(pid));
    return t;
}

TEST(SerialPort, KobTalksOverAPortSetWithAFrameAndAFlow) {
    port_pair port;
    ASSERT_FALSE(port.slave.empty());
    kob_session k;
    k.start({"-b", port.slave + "@19200,8N2,rtscts"}, {"KOB_LOCK_DIR=" + k.dir});
    std::string lock = k.path(port.lock_name);
    ASSERT_TRUE(wait_until([&] { return read_file(lock) == hdb_lock(k.pid()); }));

    // The modes kob left on the port.
    int slave = open(port.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    termios t;
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    close(slave);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), tcflag_t(CS8 | CSTOPB | CRTSCTS));

    const std::string from_host = "hello-from-the-host";
    ASSERT_EQ(write(port.master, from_host.data(), from_host.size()), ssize_t(from_host.size()));
    EXPECT_TRUE(k.shows(from_host));
    k.literal("typed-at-kob");
    EXPECT_NE(port.read_until("typed-at-kob").find("typed-at-kob"), std::string::npos);
    EXPECT_TRUE(k.shows("typed-at-kob")); // -b: echoed too

    k.keys("F1");
    EXPECT_EQ(k.exit_status(), 0);
    EXPECT_EQ(read_file(k.path("stty.after")), read_file(k.path("stty.before")));
    EXPECT_FALSE(file_exists(lock));
}

TEST(SerialPort, APortThatAnotherProgramHoldsIsNotOpened) {
    port_pair port;
    ASSERT_FALSE(port.slave.empty());
    kob_session k;
    std::string lock = k.path(port.lock_name);
    std::ofstream(lock) << hdb_lock(getpid()); // this test runs: a live lock
    k.start({port.slave + "@19200,8N2,rtscts"}, {"KOB_LOCK_DIR=" + k.dir}); // as above
    EXPECT_TRUE(k.shows("Sorry, cannot open vek, push any key to confirm:"));
    k.keys("x");
    EXPECT_GE(k.exit_status(), 0);
    EXPECT_EQ(read_file(k.path("stty.after")), read_file(k.path("stty.before")));
    EXPECT_EQ(read_file(lock), hdb_lock(getpid()));
}

// The two ends of a pair of pseudo-terminals that socat joins, each a link in folder: kob
// takes one as its port, the test plays the host on the other.
struct socat_pair {
    pid_t pid = -1;
    std::string kob_end, host_end;
    explicit socat_pair(const std::string &folder)
        : kob_end(folder + "/ttyKOB"), host_end(folder + "/ttyHOST") {
        pid = fork();
        if (pid == 0) {
            execlp("socat", "socat", ("PTY,rawer,link=" + kob_end).c_str(),
                   ("PTY,rawer,link=" + host_end).c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
    }
    bool ready() const {
        return wait_until([&] { return file_exists(kob_end) && file_exists(host_end); });
    }
    ~socat_pair() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// A port named by a link outside /dev, as socat makes them: kob takes it as a serial port,
// locked by the device that the link leads to.
TEST(SerialPort, ALinkThatSocatMadeIsAPort) {
    kob_session k;
    socat_pair pair(k.dir);
    ASSERT_TRUE(pair.ready());
    char real[PATH_MAX];
    ASSERT_NE(realpath(pair.kob_end.c_str(), real), nullptr);
    std::string lock_name = "LCK.." + std::string(real).substr(5);
    for (size_t i = 5; i < lock_name.size(); ++i)
        if (lock_name[i] == '/') lock_name[i] = '_';
    int host = open(pair.host_end.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(host, 0);
    k.start({"ttyKOB@38400"}, {"KOB_LOCK_DIR=" + k.dir}); // relative to kob's folder
    ASSERT_TRUE(wait_until([&] { return read_file(k.path(lock_name)) == hdb_lock(k.pid()); }));
    const std::string from_host = "hello-through-socat";
    ASSERT_EQ(write(host, from_host.data(), from_host.size()), ssize_t(from_host.size()));
    EXPECT_TRUE(k.shows(from_host));
    k.literal("typed-at-kob");
    std::string got;
    EXPECT_TRUE(wait_until([&] {
        char buf[256];
        ssize_t n;
        while ((n = read(host, buf, sizeof buf)) > 0)
            got.append(buf, size_t(n));
        return got.find("typed-at-kob") != std::string::npos;
    })) << got;
    k.keys("F1");
    EXPECT_EQ(k.exit_status(), 0);
    EXPECT_FALSE(file_exists(k.path(lock_name)));
    close(host);
}

// A path to anything but a character device is no line, and kob says so.
TEST(SerialPort, APathToAPlainFileIsNoLine) {
    kob_session k;
    std::ofstream(k.path("plain")) << "text";
    k.start({"plain@9600"}, {"LC_ALL=C.UTF-8"});
    EXPECT_TRUE(k.shows("Sorry, cannot open vek, push any key to confirm:"));
    k.keys("x");
    EXPECT_EQ(k.exit_status(), 3);
    EXPECT_TRUE(k.shows("kob: cannot open plain@9600: not a line: a serial port,")) << k.text();
}

} // namespace
