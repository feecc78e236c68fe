// The FM-R keyboard when the user's terminal asks the program to end (SIGTERM, SIGHUP): every
// wait ends with CTRL+G, in both input modes; and SIGUSR1's snapshot carries the cell plane
// and the kanji plane. Each case runs in a child process, since a quit request lasts for the
// rest of a process.
#include "platform/far/far.h"
#include "platform/fmr/fmr.h"
#include "platform/host/host.h"
#include "term/console.h"
#include "term/keyboard.h"
#include "term/term.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

template <typename F> int in_child(F body) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// The terminal started on an 80 x 25 machine and a started host, the keyboard taken in the
// given mode.
bool start(bool character_mode) {
    keyboard_char_input = character_mode;
    fmr_power_on(80, 25);
    host_start();
    if (!term_init()) return false;
    keyboard_setup();
    return true;
}

struct quit_case {
    int sig;
    bool character_mode;
};

class FmrQuit : public ::testing::TestWithParam<quit_case> {};

TEST_P(FmrQuit, EveryWaitEndsWithCtrlG) {
    quit_case c = GetParam();
    EXPECT_EQ(in_child([c] {
                  if (!start(c.character_mode)) return 1;
                  if (key_available()) return 2;
                  // A key-pad sequence under way and keys waiting give way to the quit.
                  keypad_mode = true;
                  fmr_key_push(c.character_mode ? 0x0041 : 0x004D);
                  uint16_t first = c.character_mode ? 0x41 : 0x1B;
                  if (!key_available() || read_key() != first) return 3;
                  fmr_key_push(0x0041);
                  kill(getpid(), c.sig);
                  for (int i = 0; i < 3; ++i)
                      if (!key_available() || read_key() != 0x07) return 4 + i;
                  return 0;
              }),
              0);
}

TEST_P(FmrQuit, EndsAReadThatIsAlreadyWaiting) {
    quit_case c = GetParam();
    EXPECT_EQ(in_child([c] {
                  if (!start(c.character_mode)) return 1;
                  alarm(30); // the test fails rather than hangs
                  pid_t parent = getpid();
                  if (fork() == 0) {
                      usleep(200 * 1000);
                      kill(parent, c.sig);
                      _exit(0);
                  }
                  return read_key() == 0x07 ? 0 : 2;
              }),
              0);
}

INSTANTIATE_TEST_SUITE_P(Signals, FmrQuit,
                         ::testing::Values(quit_case{SIGTERM, false}, quit_case{SIGTERM, true},
                                           quit_case{SIGHUP, false}, quit_case{SIGHUP, true}));

TEST(FmrSnapshot, CarriesTheCellPlaneAndTheKanjiPlane) {
    char dir[] = "/tmp/kob-fmr-snapshot-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/vram";
    EXPECT_EQ(in_child([&path] {
                  setenv("KOBVRAM", path.c_str(), 1);
                  keyboard_char_input = false;
                  fmr_power_on(80, 40);
                  host_start();
                  if (!term_init()) return 1;
                  con_set_cursor(5, 38);
                  con_put_x0208(0x46, 0x7C);
                  con_status_put_text(0, "[j]");
                  con_sync_cursor();
                  kill(getpid(), SIGUSR1);
                  for (int i = 0; i < 10 && !std::ifstream(path); ++i) key_available();
                  return 0;
              }),
              0);
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    std::string v = s.str();
    const size_t plane = 80 * 40 * 2;
    ASSERT_EQ(v.size(), 2 + 2 * plane + 2);
    EXPECT_EQ(uint8_t(v[0]), 80);
    EXPECT_EQ(uint8_t(v[1]), 40);
    const size_t kanji = (38 * 80 + 5) * 2, status = (39 * 80 + 40) * 2;
    EXPECT_EQ(uint8_t(v[2 + kanji + 1]), 0x45);
    EXPECT_EQ(uint8_t(v[2 + plane + kanji]), 0x46);
    EXPECT_EQ(uint8_t(v[2 + plane + kanji + 1]), 0x7C);
    EXPECT_EQ(v.substr(2 + status, 6), std::string("[\x05j\x05]\x05"));
    EXPECT_EQ(uint8_t(v[2 + 2 * plane]), 5);   // the visible cursor
    EXPECT_EQ(uint8_t(v[2 + 2 * plane + 1]), 38);
    std::remove(path.c_str());
    rmdir(dir);
}

} // namespace
