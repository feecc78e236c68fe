// The host layer without a terminal: the quit signals end every wait the ordinary way through
// the DOS break flag, which the keyboard BIOS turns into CTRL+G; SIGUSR1 writes the VRAM
// snapshot; nothing starts the layer but host_start. Each case runs in a child process, since
// the break flag stands for the rest of a process.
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
#include "platform/machine/machine.h"
#include "platform/machine/wait.h"
#include "platform/pc98/pc98.h"
#include "term/keyboard.h"
#include "term/term.h"

namespace {

// Runs body in a child on a machine that is on and, unless told otherwise, a host that has
// started; the child's exit status (0 for success) is returned.
template <typename F> int in_child(F body, bool start_host = true) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        machine_power_on(80, 25);
        if (start_host) host_start();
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

// The break flag at the BIOS: a key always waits, and every read is CTRL+G (G's key code, BEL,
// CTRL held) while the keys in the buffer stay; the keyboard above gives 0x07, a key-pad
// sequence under way giving way to it.
struct break_case {
    const char *what;
    bool key_waiting;    // a key in the BIOS buffer when the flag is set
    bool sequence_begun; // key-pad mode, and the first byte of UP's sequence read
};

class BreakFlag : public ::testing::TestWithParam<break_case> {};

TEST_P(BreakFlag, TheBiosGivesCtrlGAndKeepsTheKeys) {
    break_case c = GetParam();
    EXPECT_EQ(in_child([c] {
                  if (c.key_waiting) pc98_key_push(0x1D, 'a', 0);
                  if (c.sequence_begun) {
                      keypad_mode = true;
                      pc98_key_push(0x3A, 0, 0);
                      if (read_key() != 0x1B) return 1;
                  }
                  int room = pc98_key_room();
                  dos_break_set();
                  for (int i = 0; i < 2; ++i) {
                      if (!pc98_int18_sense_key()) return 2;
                      pc98_shift_state = 0;
                      if (pc98_int18_read_key() != 0x2107) return 3;
                      if (pc98_shift_state != PC98_CTRL) return 4;
                      if (pc98_key_room() != room) return 5;
                      if (!key_available() || read_key() != 0x07) return 6;
                  }
                  return 0;
              }),
              0);
}

INSTANTIATE_TEST_SUITE_P(Cases, BreakFlag,
                         ::testing::Values(break_case{"nothing_waits", false, false},
                                           break_case{"a_key_waits", true, false},
                                           break_case{"a_sequence_under_way", false, true}),
                         [](const auto &info) { return std::string(info.param.what); });

// Until host_start the quit signals keep their default action, whatever the keyboard and the
// platform's wait ask of the host meanwhile; host_start takes them.
TEST(HostLife, NothingStartsTheLayerButHostStart) {
    EXPECT_EQ(in_child(
                  [] {
                      auto taken = [] {
                          struct sigaction now {};
                          sigaction(SIGTERM, nullptr, &now);
                          return now.sa_handler != SIG_DFL;
                      };
                      key_available();
                      platform_wait(0, 0);
                      platform_sense_idle();
                      host_bell();
                      if (taken()) return 1;
                      host_start();
                      if (!taken()) return 2;
                      return 0;
                  },
                  false),
              0);
}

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
