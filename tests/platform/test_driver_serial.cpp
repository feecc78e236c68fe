// Serial ports, played by the slave side of a pseudo-terminal: the settings, the UUCP lock,
// and a port that goes away.
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "comm/comm.h"
#include "line_peer.h"
#include "platform/driver/driver.h"
#include "temp_dir.h"

namespace {

struct fake_port {
    int master = -1, slave = -1;
    std::string path, lock;
    fake_port() {
        openpty(&master, &slave, nullptr, nullptr, nullptr);
        char name[PATH_MAX];
        ptsname_r(master, name, sizeof name);
        path = name;
        lock = "/var/lock/LCK.." + path.substr(5);
        for (size_t i = std::string("/var/lock/LCK..").size(); i < lock.size(); ++i)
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
    for (int i = 0; i < 256; ++i) all += char(i);
    write_fd(port.master, all);
    EXPECT_EQ(comm_read_until(all.substr(250), WAIT_MS), all);
    for (char c : all) comm_put_char(uint8_t(c));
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
