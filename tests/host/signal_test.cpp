// The host layer without a terminal: the quit signals end every wait the ordinary way, and
// SIGUSR1 writes the VRAM snapshot. Each case runs in a child process, since a quit request
// lasts for the rest of a process.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos/dos.h"
#include "platform/host/host.h"
#include "platform/host/machine.h"
#include "platform/pc98/pc98.h"
#include "term/keyboard.h"

namespace {

// Runs body in a child on a machine that is on and a host that has started; the child's exit
// status (0 for success) is returned.
template <typename F> int in_child(F body) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        machine_power_on(80, 25);
        host_start();
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

class QuitSignal : public ::testing::TestWithParam<int> {};

TEST_P(QuitSignal, EndsWaitsWithCtrlG) {
    int sig = GetParam();
    EXPECT_EQ(in_child([sig] {
                  if (dos_break_requested()) return 1;
                  if (key_available()) return 2;
                  kill(getpid(), sig);
                  if (!dos_break_requested()) return 3;
                  if (!key_available() || read_key() != 0x07) return 4;
                  if (!key_available() || read_key() != 0x07) return 5;
                  return 0;
              }),
              0);
}

TEST_P(QuitSignal, EndsAReadThatIsAlreadyWaiting) {
    int sig = GetParam();
    EXPECT_EQ(in_child([sig] {
                  // The signal comes while read_key waits inside the BIOS for a key.
                  alarm(20); // a safety net: the test fails rather than hangs
                  pid_t parent = getpid();
                  if (fork() == 0) {
                      usleep(200 * 1000);
                      kill(parent, sig);
                      _exit(0);
                  }
                  return read_key() == 0x07 ? 0 : 1;
              }),
              0);
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignal, ::testing::Values(SIGTERM, SIGHUP, SIGINT));

TEST(Snapshot, Sigusr1WritesTheVramAtTheNextPoll) {
    char dir[] = "/tmp/kob-snapshot-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/vram";
    EXPECT_EQ(in_child([&path] {
                  setenv("KOBVRAM", path.c_str(), 1);
                  for (int i = 0; i < PC98_PLANE_BYTES; ++i) {
                      pc98_text_code[i] = uint8_t(i);
                      pc98_text_attr[i] = uint8_t(i * 7);
                  }
                  pc98_cursor_col = 12;
                  pc98_cursor_row = 5;
                  FILE *old = fopen(path.c_str(), "wb"); // an older snapshot is replaced whole
                  fputs(std::string(9000, 'x').c_str(), old);
                  fclose(old);
                  raise(SIGUSR1);
                  key_available();
                  return 0;
              }),
              0);
    FILE *f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> data(20000);
    size_t n = fread(data.data(), 1, data.size(), f);
    fclose(f);
    ASSERT_EQ(n, 2u + 4000 + 4000 + 2);
    EXPECT_EQ(data[0], 80);
    EXPECT_EQ(data[1], 25);
    bool planes = true;
    for (int i = 0; i < PC98_PLANE_BYTES; ++i)
        planes = planes && data[2 + i] == uint8_t(i) && data[2 + 4000 + i] == uint8_t(i * 7);
    EXPECT_TRUE(planes);
    EXPECT_EQ(data[8002], 12);
    EXPECT_EQ(data[8003], 5);
    // Nothing is left beside it.
    std::string ls = std::string("ls -A ") + dir + " | wc -l";
    FILE *p = popen(ls.c_str(), "r");
    int files = 0;
    ASSERT_EQ(fscanf(p, "%d", &files), 1);
    pclose(p);
    EXPECT_EQ(files, 1);
    unlink(path.c_str());
    rmdir(dir);
}

TEST(Snapshot, WithoutKobvramNothingHappens) {
    EXPECT_EQ(in_child([] {
                  unsetenv("KOBVRAM");
                  raise(SIGUSR1); // must not end the process
                  key_available();
                  return 0;
              }),
              0);
}

} // namespace
