// Capture of received text: names, the add? question, the date name, path_base_name; a
// file that fails to take the bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "comm/hold.h"
#include "tests/xfer/fake_world.h"
#include "tests/xfer/pipe_writer.h"
#include "xfer/xfer.h"

namespace fs = std::filesystem;

namespace {

class Capture : public ::testing::Test {
  protected:
    // Names are typed relative to a scratch folder: the prompt takes 32 characters.
    std::string dir;
    fs::path cwd;
    void SetUp() override {
        world_reset();
        dir = std::string(KOB_BINARY_DIR) + "/xfer_scratch/capture_" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
        cwd = fs::current_path();
        fs::current_path(dir);
        unsetenv("KOBMSG");
    }
    void TearDown() override {
        if (capture_on)
            capture_command(false);
        unsetenv("KOBMSG");
        fs::current_path(cwd);
    }
    std::string path(const std::string &name) { return name; }
    // A received byte on its way to the capture, as the main loop hands it over.
    void receive(const std::string &text) {
        for (char c : text)
            if (capture_on)
                dos_fputc(capture_stream, uint8_t(c));
    }
    std::string contents(const std::string &p) {
        std::string s;
        FILE *f = fopen(p.c_str(), "rb");
        if (!f)
            return "<missing>";
        int c;
        while ((c = fgetc(f)) != EOF)
            s += char(c);
        fclose(f);
        return s;
    }
};

TEST(PathBaseName, Cases) {
    struct {
        const char *path, *base;
    } cases[] = {{"A:\\DL\\FILE.TXT", "FILE.TXT"}, {"A:FILE", "FILE"}, {"DIR/SUB\\X", "X"},
                 {"NAME", "NAME"},                 {"a/b/", ""},        {"C:\\LOG/970304.msg", "970304.msg"}};
    for (auto &c : cases)
        EXPECT_STREQ(path_base_name(c.path), c.base) << c.path;
}

TEST_F(Capture, TypedNameStartsAndEitherKeyStops) {
    world_text_keys(path("new.txt"));
    capture_command(true);
    ASSERT_TRUE(capture_on);
    EXPECT_STREQ(capture_name, "new.txt");
    EXPECT_EQ(world.bells, 0) << "a new file is opened without a question";
    receive("hello");
    capture_command(false); // SHIFT+F5 stops it as F5 does
    EXPECT_FALSE(capture_on);
    EXPECT_STREQ(capture_name, "");
    EXPECT_EQ(capture_stream, nullptr);
    EXPECT_EQ(contents(path("new.txt")), "hello");
    EXPECT_EQ(world.held_opens, 1);
    EXPECT_EQ(world.held_closes, 1);
}

TEST_F(Capture, ExistingFileAsksFirst) {
    struct {
        const char *answer;
        bool appends;
    } cases[] = {{"y", true}, {"Y", true}, {"yes", true}, {"n", false}, {"", false}};
    for (auto &c : cases) {
        world_reset();
        std::string p = path("old.txt");
        FILE *f = fopen(p.c_str(), "wb");
        fputs("old", f);
        fclose(f);
        world_text_keys(p);
        world_text_keys(c.answer);
        capture_command(true);
        EXPECT_EQ(world.bells, 1) << c.answer;
        bool asked = false;
        for (auto &field : world.fields)
            asked |= field.rfind((p + "; add? y/n: ").substr(0, 40), 0) == 0;
        EXPECT_TRUE(asked) << c.answer;
        EXPECT_EQ(capture_on, c.appends) << c.answer;
        receive("new");
        if (capture_on)
            capture_command(true);
        EXPECT_EQ(contents(p), c.appends ? "oldnew" : "old") << c.answer;
    }
}

TEST_F(Capture, EmptyAnswerDoesNothing) {
    world_text_keys("");
    capture_command(true);
    EXPECT_FALSE(capture_on);
    EXPECT_EQ(world.bells, 0);
    EXPECT_EQ(world.held_opens, 0);
}

TEST_F(Capture, OpenFailureRingsAndStaysOff) {
    world_text_keys("no/such/dir/file");
    capture_command(true);
    EXPECT_FALSE(capture_on);
    EXPECT_EQ(world.bells, 1);
}

TEST_F(Capture, DateNameInKobmsgFolder) {
    struct {
        std::string kobmsg; // relative to dir; "-" for unset
        std::string file;   // where the capture lands
    } cases[] = {{"-", "970304.msg"}, {"log", "log/970304.msg"}, {"log/", "log/970304.msg"},
                 {"log\\", "log\\970304.msg"}};
    fs::create_directories("log");
    for (auto &c : cases) {
        world_reset();
        fs::remove(c.file);
        if (c.kobmsg == "-")
            unsetenv("KOBMSG");
        else
            setenv("KOBMSG", c.kobmsg.c_str(), 1);
        for (int round = 0; round < 2; round++) { // the second capture of the day appends
            capture_command(false);
            ASSERT_TRUE(capture_on) << c.kobmsg;
            EXPECT_STREQ(capture_name, "970304.msg");
            receive("x");
            capture_command(false);
        }
        EXPECT_EQ(contents(c.file), "xx") << c.kobmsg;
        EXPECT_EQ(world.bells, 0);
    }
}

// A date name that somebody has planted as a link in a shared folder is refused with the
// bell, and the link's target is never written; a name the user types may be a link.
TEST_F(Capture, ADateNameThatIsALinkIsRefused) {
    fs::create_directories("shared");
    setenv("KOBMSG", "shared", 1);
    {
        FILE *f = fopen("victim", "wb");
        fputs("mine", f);
        fclose(f);
    }
    fs::create_symlink("../victim", "shared/970304.msg");
    capture_command(false);
    EXPECT_FALSE(capture_on);
    EXPECT_EQ(world.bells, 1);
    EXPECT_EQ(contents("victim"), "mine");

    world_reset();
    world_text_keys("shared/970304.msg");
    world_text_keys("y"); // the file exists: append? y
    capture_command(true);
    ASSERT_TRUE(capture_on);
    receive("+");
    capture_command(true);
    EXPECT_EQ(contents("victim"), "mine+");
}

// A capture whose file stops taking bytes ends: at the write-out that fails while bytes
// come, or at the close when the capture is stopped before a write-out.
TEST_F(Capture, AWriteThatFailsEndsTheCaptureWithBellAndReason) {
    struct {
        const char *name;
        size_t bytes; // received before the capture is stopped (if it still runs)
        size_t taken; // bytes that capture_byte took before it reported the failure
    } cases[] = {{"while receiving", 3000, DOS_STREAM_BUFFER - FLUSH_MARGIN + 1},
                 {"at the stop", 10, 10}};
    for (auto &c : cases) {
        world_reset();
        world_text_keys("/dev/full");
        world_text_keys("y");
        capture_command(true);
        ASSERT_TRUE(capture_on) << c.name;
        world.shown = "host text";
        size_t taken = 0;
        while (taken < c.bytes && capture_byte('x'))
            taken++;
        if (capture_on) capture_command(true);
        EXPECT_EQ(taken, c.taken) << c.name;
        EXPECT_FALSE(capture_on) << c.name;
        EXPECT_EQ(capture_stream, nullptr) << c.name;
        EXPECT_STREQ(capture_name, "") << c.name;
        EXPECT_EQ(world.bells, 2) << c.name << ": the question's, then the failure's";
        EXPECT_EQ(world.shown, "host text\r\nCapture ended: No space left on device\r\n") << c.name;
        EXPECT_EQ(world.held_closes, 1) << c.name;
    }
}

TEST_F(Capture, AStopAfterEveryByteWasTakenSaysNothing) {
    world_text_keys("ok.txt");
    capture_command(true);
    ASSERT_TRUE(capture_on);
    for (int i = 0; i < 3000; i++)
        ASSERT_TRUE(capture_byte('x'));
    capture_command(true);
    EXPECT_EQ(world.bells, 0);
    EXPECT_EQ(world.shown, "");
    EXPECT_EQ(contents("ok.txt"), std::string(3000, 'x'));
}

// A received block: every byte reaches the file before any reaches the screen; a file that
// refuses a byte ends the capture, told after the bytes before it and before the rest.
TEST_F(Capture, AReceivedBlockGoesToTheFileThenTheScreen) {
    const size_t refused = DOS_STREAM_BUFFER - FLUSH_MARGIN + 1; // the byte /dev/full fails
    const std::string block(3000, 'x');
    const std::string ended = "\r\nCapture ended: No space left on device\r\n";
    struct {
        const char *file; // nullptr: no capture runs
        bool fails;
        std::string shown, order;
    } cases[] = {
        {nullptr, false, block, std::string(3000, 's')},
        {"ok.txt", false, block, std::string(3000, 'c') + std::string(3000, 's')},
        {"/dev/full", true, block.substr(0, refused) + ended + block.substr(refused),
         std::string(refused + 1, 'c') + std::string(3000, 's')},
    };
    for (auto &c : cases) {
        world_reset();
        if (c.file) {
            world_text_keys(c.file);
            world_text_keys("y");
            capture_command(true);
            ASSERT_TRUE(capture_on) << c.file;
        }
        const char *name = c.file ? c.file : "no capture";
        auto p = reinterpret_cast<const uint8_t *>(block.data());
        EXPECT_EQ(capture_show_block(p, block.size()), c.fails) << name;
        EXPECT_EQ(world.shown, c.shown) << name;
        EXPECT_EQ(world.order, c.order) << name;
        EXPECT_EQ(capture_on, c.file && !c.fails) << name;
        if (capture_on) capture_command(true);
    }
    EXPECT_EQ(contents("ok.txt"), block);
}

TEST_F(Capture, PipeWithoutAReaderIsRefused) {
    pipe_writer unread(dir + "/pipe");
    world_text_keys("pipe");
    world_text_keys("y");
    capture_command(true);
    EXPECT_FALSE(capture_on);
    EXPECT_EQ(world.bells, 2); // the question's, and the refusal's
    EXPECT_EQ(world.held_opens, 1);
}

TEST_F(Capture, KobmsgTooLongForTheNameRingsInstead) {
    setenv("KOBMSG", (dir + "/" + std::string(70, 'd')).c_str(), 1);
    capture_command(false);
    EXPECT_FALSE(capture_on);
    EXPECT_EQ(world.bells, 1);
}

} // namespace
