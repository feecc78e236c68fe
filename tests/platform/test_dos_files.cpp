// Buffered files: the modes, text mode's CR LF, the buffer and its write-out, errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/dos/dos.h"
#include "temp_dir.h"

namespace {

void put(dos_stream *s, const std::string &bytes) {
    dos_fwrite(s, reinterpret_cast<const uint8_t *>(bytes.data()), uint32_t(bytes.size()));
}

std::string get_all(dos_stream *s) {
    std::string out;
    for (int c; (c = dos_fgetc(s)) >= 0;) out += char(c);
    return out;
}

} // namespace

struct mode_case {
    const char *mode;
    const char *before;   // the file's bytes before the open, nullptr: no file
    const char *written;
    const char *on_disk;  // after the close
};

class DosFileModes : public ::testing::TestWithParam<mode_case> {};

TEST_P(DosFileModes, WriteAsTheModeSays) {
    const mode_case &c = GetParam();
    temp_dir dir;
    std::string name = dir.file("f");
    if (c.before) write_file(name, c.before);
    dos_stream *s = dos_fopen(name.c_str(), c.mode);
    ASSERT_NE(s, nullptr);
    put(s, c.written);
    EXPECT_EQ(dos_fclose(s), 0);
    EXPECT_EQ(file_bytes(name), c.on_disk);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DosFileModes,
    ::testing::Values(mode_case{"wb", nullptr, "a\r\nb\n\x1a", "a\r\nb\n\x1a"},
                      mode_case{"wb", "old contents", "new", "new"},
                      mode_case{"a+b", nullptr, "x\ny\r", "x\ny\r"},
                      mode_case{"a+b", "old\n", "more\n", "old\nmore\n"},
                      mode_case{"a+", nullptr, "one\ntwo\n", "one\r\ntwo\r\n"},
                      mode_case{"a+", "head\r\n", "tail\n", "head\r\ntail\r\n"}));

TEST(DosFile, TextModeReadsCrLfAsLfAndKeepsALoneCr) {
    temp_dir dir;
    std::string name = dir.file("t");
    write_file(name, "a\r\nb\rc\r");
    dos_stream *s = dos_fopen(name.c_str(), "a+");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(get_all(s), "a\nb\rc\r");
    dos_fclose(s);
    s = dos_fopen(name.c_str(), "rb");
    EXPECT_EQ(get_all(s), "a\r\nb\rc\r");
    dos_fclose(s);
}

TEST(DosFile, BinaryReadsSpanManyBuffers) {
    temp_dir dir;
    std::string name = dir.file("big");
    std::string bytes;
    for (int i = 0; i < 3000; ++i) bytes += char(i * 7);
    write_file(name, bytes);
    dos_stream *s = dos_fopen(name.c_str(), "rb");
    ASSERT_NE(s, nullptr);
    uint8_t buf[3100];
    EXPECT_EQ(dos_fread(s, buf, 128), 128u);
    EXPECT_EQ(dos_fread(s, buf + 128, 3000), 2872u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 3000), bytes);
    EXPECT_EQ(dos_fgetc(s), -1);
    dos_fclose(s);
}

TEST(DosFile, BufferReachesTheDiskOnlyWhenFullFlushedOrClosed) {
    temp_dir dir;
    std::string name = dir.file("cap");
    dos_stream *s = dos_fopen(name.c_str(), "a+b");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(dos_stream_room(s), DOS_STREAM_BUFFER);
    put(s, std::string(1000, 'x'));
    EXPECT_EQ(dos_stream_room(s), DOS_STREAM_BUFFER - 1000);
    EXPECT_EQ(file_size(name), 0);
    put(s, std::string(DOS_STREAM_BUFFER - 1000, 'y'));
    EXPECT_EQ(dos_stream_room(s), 0);
    EXPECT_EQ(file_size(name), 0);
    put(s, "z"); // a byte into the full buffer writes it out first
    EXPECT_EQ(file_size(name), DOS_STREAM_BUFFER);
    EXPECT_EQ(dos_fflush(s), 0);
    EXPECT_EQ(file_size(name), DOS_STREAM_BUFFER + 1);
    EXPECT_EQ(dos_stream_room(s), DOS_STREAM_BUFFER);
    EXPECT_EQ(dos_fclose(s), 0);
}

TEST(DosFile, TextModeNeverSplitsCrLfAcrossAWriteOut) {
    temp_dir dir;
    std::string name = dir.file("log");
    dos_stream *s = dos_fopen(name.c_str(), "a+");
    ASSERT_NE(s, nullptr);
    put(s, std::string(DOS_STREAM_BUFFER - 1, 'x'));
    EXPECT_EQ(dos_fputc(s, '\n'), '\n');
    EXPECT_EQ(file_size(name), DOS_STREAM_BUFFER - 1);
    EXPECT_EQ(dos_stream_room(s), DOS_STREAM_BUFFER - 2);
    dos_fclose(s);
    EXPECT_EQ(file_bytes(name), std::string(DOS_STREAM_BUFFER - 1, 'x') + "\r\n");
}

TEST(DosFile, FailuresAreReported) {
    temp_dir dir;
    EXPECT_EQ(dos_fopen(dir.file("missing").c_str(), "rb"), nullptr);
    EXPECT_EQ(dos_fopen(dir.file("no/such/dir").c_str(), "a+b"), nullptr);
    EXPECT_EQ(dos_fopen(dir.path.c_str(), "rb"), nullptr); // a directory is no file
    EXPECT_EQ(dos_fopen(dir.file("f").c_str(), "r+"), nullptr);
    EXPECT_EQ(dos_fopen("", "wb"), nullptr);

    dos_stream *full = dos_fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(dos_fputs(full, "lost"), 0); // buffered: the error shows at the write-out
    EXPECT_EQ(dos_fflush(full), -1);
    EXPECT_EQ(dos_fputs(full, "again"), 0);
    EXPECT_EQ(dos_fclose(full), -1);

    dos_stream *ro = dos_fopen("/dev/null", "rb");
    ASSERT_NE(ro, nullptr);
    EXPECT_EQ(dos_fputc(ro, 'x'), -1);
    dos_fclose(ro);
}

TEST(DosFile, ExistenceOfFilesAndFolders) {
    temp_dir dir;
    std::string name = dir.file("here");
    EXPECT_FALSE(dos_file_exists(name.c_str()));
    write_file(name, "");
    EXPECT_TRUE(dos_file_exists(name.c_str()));
    EXPECT_TRUE(dos_file_exists(dir.path.c_str()));
    EXPECT_FALSE(dos_file_exists(""));
}
