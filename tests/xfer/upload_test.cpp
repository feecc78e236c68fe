// Upload: the CR, LF and 0x1A rules, the echo, the pacing by polls, the abort; a file that
// is a pipe.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "term/keyboard.h"
#include "tests/xfer/fake_world.h"
#include "tests/xfer/pipe_writer.h"
#include "xfer/xfer.h"

namespace {

// Gives each test its own directory holding a fresh up.txt and makes it the current one, so that a
// short relative name can be typed at the prompt, which has few columns for it. The options and
// the working directory belong to the whole process, so TearDown puts both back for the tests that
// follow.
class Upload : public ::testing::Test {
  protected:
    std::filesystem::path cwd;
    void SetUp() override {
        world_reset();
        upload_options = upload_options_rec{};
        std::string dir = std::string(KOB_BINARY_DIR) + "/xfer_scratch/upload_" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        FILE *f = fopen("up.txt", "wb");
        // Seven bytes: A, B, CR, LF, C, D and 0x1A. The poll counts below depend on this length.
        fwrite("AB\r\nCD\x1a", 1, 7, f);
        fclose(f);
    }
    void TearDown() override {
        std::filesystem::current_path(cwd);
        upload_options = upload_options_rec{};
    }
    std::string sent() { return std::string(world.sent.begin(), world.sent.end()); }
};

TEST_F(Upload, LineEndsAndEndOfFileByte) {
    struct {
        bool cr, no_lf;
        std::string sent;
    } cases[] = {{false, false, "AB\nCD"},
                 {true, false, "AB\r\nCD"},
                 {false, true, "ABCD"},
                 {true, true, "AB\rCD"}};
    // CR and LF are decided separately: upload_cr lets the CR through, upload_no_lf holds the LF
    // back, and 0x1A is sent in none of the four cases.
    for (auto &c : cases) {
        world_reset();
        upload_options.upload_cr = c.cr;
        upload_options.upload_no_lf = c.no_lf;
        world_text_keys("up.txt");
        upload_command();
        EXPECT_EQ(sent(), c.sent) << c.cr << c.no_lf;
        EXPECT_EQ(world.shown, "") << "nothing echoed without -o";
        EXPECT_EQ(world.held_opens, 1);
        EXPECT_EQ(world.held_closes, 1);
    }
}

TEST_F(Upload, EchoShowsWhatIsSentAndTheUnsentLf) {
    upload_options.local_echo = true;
    upload_options.upload_no_lf = true;
    world_text_keys("up.txt");
    upload_command();
    EXPECT_EQ(sent(), "ABCD");
    EXPECT_EQ(world.shown, "AB\nCD");
}

// The polls come to (wait + 1) for each of the 8 reads: 0 gives 8, 2 gives 3 * 8 = 24, and -1
// gives none.
TEST_F(Upload, PollsBeforeEveryFileByte) {
    struct {
        int16_t wait;
        int reads;
    } cases[] = {{-1, 0}, {0, 8}, {2, 24}}; // 7 bytes and the end of the file
    for (auto &c : cases) {
        world_reset();
        upload_options.upload_wait = c.wait;
        world_text_keys("up.txt");
        upload_command();
        EXPECT_EQ(world.reads, c.reads) << c.wait;
    }
}

TEST_F(Upload, ReceivedTextIsCapturedThenShown) {
    world.block_feed = {'h', 'i'};
    capture_on = true; // the stream is not written by the scripted capture_put
    world_text_keys("up.txt");
    upload_command();
    // capture_on is a global that outlives the test; left on, it would send later tests' received
    // text to the capture.
    capture_on = false;
    EXPECT_EQ(std::string(world.captured.begin(), world.captured.end()), "hi");
    EXPECT_EQ(world.shown, "hi");
    // Showing each byte as soon as it was captured would give "cscs" instead.
    EXPECT_EQ(world.order, "ccss"); // the block into the file, then onto the screen
}

TEST_F(Upload, AbortKeyStopsAndCloses) {
    world_text_keys("up.txt");
    // These queue up behind the name, so the upload reads them and not the prompt, which ignores
    // ESC.
    world_keys({'x', 0x1B}); // read and dropped, then ESC before the first byte
    upload_command();
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(world.held_closes, 1);
}

// A host that goes away ends the upload as an abort key would, with the file closed; a line
// that had no carrier at the start (a modem taking commands) is uploaded into all the same.
TEST_F(Upload, ALostCarrierEndsIt) {
    world_text_keys("up.txt");
    world.carrier_until_sent = 2;
    upload_command();
    EXPECT_EQ(sent(), "AB");
    EXPECT_EQ(world.held_closes, 1);

    world_reset();
    world_text_keys("up.txt");
    world.carrier_until_sent = 0;
    upload_command();
    EXPECT_EQ(sent(), "AB\nCD");
}

TEST_F(Upload, TypedTextAbortsNothing) {
    // Japanese pasted during the upload: a junet designation's ESC is no abort key.
    world_text_keys("up.txt");
    // 0x1B and 0x03 abort as plain keys; with KEY_TEXT set they count as text.
    world_keys({KEY_TEXT | 0x1B, KEY_TEXT | '$', KEY_TEXT | 'B', KEY_TEXT | 0x03});
    upload_command();
    EXPECT_EQ(sent(), "AB\nCD");
    EXPECT_EQ(world.held_closes, 1);
}

TEST_F(Upload, MissingFileRings) {
    world_text_keys("none.txt");
    upload_command();
    EXPECT_EQ(world.bells, 1);
    EXPECT_EQ(sent(), "");
    // The reset clears the bell of the first half. An empty name is the user backing out: no bell,
    // and no file is opened.
    world_reset();
    world_text_keys("");
    upload_command();
    EXPECT_EQ(world.bells, 0);
    EXPECT_EQ(world.held_opens, 0);
}

// A plain blocking open of a pipe for reading waits until a writer comes; the upload has to ring
// instead. No stream was opened, so none is closed.
TEST_F(Upload, PipeWithoutAWriterRings) {
    pipe_writer nobody(std::filesystem::current_path().string() + "/pipe");
    world_text_keys("pipe");
    upload_command();
    EXPECT_EQ(world.bells, 1);
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(world.held_closes, 0);
}

TEST_F(Upload, PipeWhoseWriterPausesIsSentWholeWhileTheLineIsServed) {
    pipe_writer pipe(std::filesystem::current_path().string() + "/pipe");
    pipe.start({"AB", "CD\x1a"}, 300, true);
    world.block_feed = {'h', 'i'};
    world_text_keys("pipe");
    upload_command();
    EXPECT_EQ(sent(), "ABCD");
    EXPECT_EQ(world.shown, "hi");
    // The pipe gives 5 bytes and its end, so one poll before each read makes 6; any more come from
    // the pause.
    EXPECT_GT(world.reads, 6) << "the line was polled while the writer paused";
    EXPECT_EQ(world.bells, 0);
}

// The pipe stays open, so its end never comes and only the abort key can finish the upload. The
// keys arrive late to let AB go out first; x is read and dropped, then CTRL+G aborts.
TEST_F(Upload, AbortKeyEndsAnUploadWhoseWriterStopped) {
    pipe_writer pipe(std::filesystem::current_path().string() + "/pipe");
    pipe.start({"AB"}, 0, false); // never writes again, never closes
    world_text_keys("pipe");
    world_late_keys({'x', 0x07}, 50);
    upload_command();
    EXPECT_EQ(sent(), "AB");
    EXPECT_TRUE(world.keys.empty());
    EXPECT_EQ(world.held_closes, 1);
}

} // namespace
