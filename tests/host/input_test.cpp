// The host's input path: bytes from the user's terminal (a pipe in place of standard input),
// read in the pieces and at the times they come, decoded and typed on the PC-9801.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/host/host_internal.h"
#include "platform/pc98/pc98.h"
#include "term/keyboard.h"
#include "term/term.h"

namespace {

constexpr int64_t MS = 1'000'000;

class Input : public ::testing::Test {
  protected:
    int saved_stdin = -1, writer = -1;
    int64_t now = 1000 * MS;

    void SetUp() override {
        static const bool ready = term_init();
        ASSERT_TRUE(ready);
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        saved_stdin = dup(STDIN_FILENO);
        dup2(p[0], STDIN_FILENO);
        close(p[0]);
        writer = p[1];
        input_forget();
        pc98_key_flush();
        keypad_mode = false;
    }
    void TearDown() override {
        close(writer);
        dup2(saved_stdin, STDIN_FILENO);
        close(saved_stdin);
    }
    // The terminal sends bytes after `after_ms`; the host reads them then and looks again
    // 1 ms later. The keyboard's senses take the keys from the read-ahead.
    void send(const std::string &bytes, int after_ms) {
        now += after_ms * MS;
        ASSERT_EQ(write(writer, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        EXPECT_TRUE(input_poll(now, !bytes.empty()));
        now += MS;
        EXPECT_TRUE(input_poll(now, false));
    }
    std::vector<uint16_t> typed() {
        std::vector<uint16_t> out;
        while (key_available())
            out.push_back(read_key());
        return out;
    }
};

TEST_F(Input, AStringInManyPiecesTypesNothing) {
    send("\x1b]52;c;", 0);
    for (int i = 0; i < 20; ++i)
        send(std::string(30, 'Q'), 2); // the terminal still writing
    send("\x1b\\z", 2);
    EXPECT_EQ(typed(), std::vector<uint16_t>{'z'});
}

TEST_F(Input, ALongSequenceInPiecesTypesNothing) {
    send("\x1b[", 0);
    for (int i = 0; i < 10; ++i)
        send(std::string(25, '1'), 1);
    send("~z", 1);
    EXPECT_EQ(typed(), std::vector<uint16_t>{'z'});
}

TEST_F(Input, AfterAPauseAnUnendedStringIsOver) {
    send("\x1b]52;c;" + std::string(40, 'Q'), 0); // longer than a key: dropped as it comes
    send("z", 500);                               // typed by the user half a second later
    EXPECT_EQ(typed(), std::vector<uint16_t>{'z'});
}

TEST_F(Input, ALoneEscapeIsTheEscapeKeyOnceNothingFollows) {
    send("\x1b", 0);
    EXPECT_EQ(typed(), std::vector<uint16_t>{});
    send("", 100);
    EXPECT_EQ(typed(), std::vector<uint16_t>{0x1B});
}

} // namespace
