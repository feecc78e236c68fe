// Buffered files: the modes, text mode's CR LF, the buffer and its write-out, errors; named
// pipes and devices, which never make the program wait.
#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/dos/dos.h"
#include "temp_dir.h"

namespace {

// The count from dos_fwrite is dropped; a test that expects a failure finds it through dos_ferror
// or the result of dos_fclose.
void put(dos_stream *s, const std::string &bytes) {
    dos_fwrite(s, reinterpret_cast<const uint8_t *>(bytes.data()), uint32_t(bytes.size()));
}

// Stops at the first negative result, so it suits regular files, where that means the end.
std::string get_all(dos_stream *s) {
    std::string out;
    for (int c; (c = dos_fgetc(s)) >= 0;) out += char(c);
    return out;
}

// What the platform's wait does for a file that had nothing yet: it polls the file that
// dos_wait_fds names, which must be there.
void wait_readable(int ms) {
    // Room for eight entries although one is expected, so that a stream left watched by mistake
    // shows up in the count. A failed ASSERT here leaves only this helper, not the test that
    // called it.
    pollfd fds[8];
    int n = dos_wait_fds(fds, 8);
    ASSERT_EQ(n, 1) << "the stream that found nothing yet is watched";
    poll(fds, nfds_t(n), ms);
}

} // namespace

struct mode_case {
    const char *mode;
    const char *before;   // the file's bytes before the open, nullptr: no file
    const char *written;
    const char *on_disk;  // after the close
};

class DosFileModes : public ::testing::TestWithParam<mode_case> {};

// The file is compared only after dos_fclose, since short writes sit in the buffer until then.
// Both sides are compared as C strings from the table, so a case cannot hold a zero byte.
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

// The cases cover replacing (wb) and appending (a+b, a+), each with and without a file there
// before. Only a+ translates: "one\ntwo\n" is 8 bytes and becomes 10 on disk, while a+b leaves its
// LF and CR alone. The 0x1A in the first case must be stored like any other byte.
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
    // Three uses of CR in one string: before LF it disappears, before 'c' it stays, and as the
    // last byte of the file it stays too, because no LF can follow. The second open, in binary,
    // shows that all the bytes are still on disk.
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
    // The values step by 7 modulo 256 and so repeat only after 256 bytes; a piece lost or read
    // twice at a buffer's edge shifts the rest and breaks the comparison.
    for (int i = 0; i < 3000; ++i) bytes += char(i * 7);
    write_file(name, bytes);
    dos_stream *s = dos_fopen(name.c_str(), "rb");
    ASSERT_NE(s, nullptr);
    uint8_t buf[3100];
    EXPECT_EQ(dos_fread(s, buf, 128), 128u);
    // Asks for more than is left: 3000 - 128 = 2872 bytes come back, and the short count marks the
    // end of the file.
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
    // Fills the buffer to its last byte. Being full does not write it out; that happens when the
    // next byte needs room, as the sizes around the "z" show.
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
    // Leaves one free byte, while the LF needs two as CR LF. The buffer is therefore written out
    // first, at one byte less than its size, and the pair goes into the empty buffer, which leaves
    // room for DOS_STREAM_BUFFER - 2.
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

    // Linux opens /dev/full for writing but fails each write with ENOSPC, which gives a disk-full
    // error without filling a disk.
    dos_stream *full = dos_fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(dos_fputs(full, "lost"), 0); // buffered: the error shows at the write-out
    EXPECT_EQ(dos_fflush(full), -1);
    // A failed flush does not stop the stream from taking bytes into its buffer; the close has to
    // report the failure.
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

// Named pipes and devices: no operation waits for the other end. A watchdog ends the test
// program should one of them block after all.
class DosPipe : public ::testing::Test {
  protected:
    // The alarm is set before anything that could block; SIGALRM's default action ends the whole
    // process, so a hang cannot stall the test run.
    void SetUp() override {
        alarm(60);
        ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
    }
    void TearDown() override {
        // Cancels the watchdog so that it cannot strike a later test, then closes the ends the
        // test left open.
        alarm(0);
        for (int fd : fds)
            close(fd);
    }
    // The test's own end of the pipe.
    int end(int flags) {
        // O_NONBLOCK makes the open return at once. With O_WRONLY it fails when there is no
        // reader, and later reads on the descriptor give EAGAIN instead of waiting, which drain
        // relies on.
        int fd = open(name.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) fds.push_back(fd);
        return fd;
    }
    // The descriptor must come from end() and still be open, since erase needs an entry to remove.
    // Taking it out of fds keeps TearDown from closing the same number again after another open
    // has been given it.
    void close_end(int fd) {
        close(fd);
        fds.erase(std::find(fds.begin(), fds.end(), fd));
    }
    // Ends on 0, when no writer is left, and equally on -1, when the pipe is empty for now.
    std::string drain(int fd) {
        std::string got;
        char buf[4096];
        for (ssize_t r; (r = read(fd, buf, sizeof buf)) > 0;)
            got.append(buf, size_t(r));
        return got;
    }
    // dir must stay declared before name: members are initialized in this order, and name is built
    // from dir.
    temp_dir dir;
    std::string name = dir.file("pipe");
    std::vector<int> fds;
};

// The reader is closed before the second half, so that the read open depends only on the O_RDWR
// descriptor. Linux opens a pipe with O_RDWR without waiting and counts it as both reader and
// writer.
TEST_F(DosPipe, WithoutItsOtherEndCannotBeOpened) {
    for (const char *mode : {"wb", "a+b", "a+"})
        EXPECT_EQ(dos_fopen(name.c_str(), mode), nullptr) << mode << ": no reader";
    EXPECT_EQ(dos_fopen(name.c_str(), "rb"), nullptr) << "no writer";
    // With the other end there, each opens.
    int reader = end(O_RDONLY);
    ASSERT_GE(reader, 0);
    for (const char *mode : {"wb", "a+b", "a+"}) {
        dos_stream *s = dos_fopen(name.c_str(), mode);
        EXPECT_NE(s, nullptr) << mode;
        EXPECT_EQ(dos_fclose(s), 0) << mode;
    }
    close_end(reader);
    int writer = end(O_RDWR); // a writer (and a reader, which takes nothing)
    ASSERT_GE(writer, 0);
    dos_stream *s = dos_fopen(name.c_str(), "rb");
    EXPECT_NE(s, nullptr);
    dos_fclose(s);
}

TEST_F(DosPipe, ReadsTellNothingYetFromTheEnd) {
    // O_RDWR, because a write-only open would fail while the stream has not opened the pipe yet.
    int writer = end(O_RDWR);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "he", 2), 2); // written before the open: kept for the reader
    dos_stream *s = dos_fopen(name.c_str(), "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(dos_fgetc(s), 'h');
    EXPECT_EQ(dos_fgetc(s), 'e');
    EXPECT_EQ(dos_fgetc(s), DOS_NOT_YET);
    EXPECT_TRUE(dos_fnot_yet(s));
    ASSERT_EQ(write(writer, "llo", 3), 3);
    wait_readable(5000);
    uint8_t buf[16];
    EXPECT_EQ(dos_fread(s, buf, sizeof buf), 3u);
    EXPECT_TRUE(dos_fnot_yet(s)) << "short because the writer has not written more yet";
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 3), "llo");
    ASSERT_EQ(write(writer, "!", 1), 1);
    // This was the only writer, so the next read finds the "!" and then the true end. The same
    // short count as before must now come with dos_fnot_yet false.
    close_end(writer);
    EXPECT_EQ(dos_fread(s, buf, sizeof buf), 1u);
    EXPECT_FALSE(dos_fnot_yet(s)) << "short at the end";
    EXPECT_EQ(dos_fgetc(s), -1);
    EXPECT_FALSE(dos_fnot_yet(s));
    EXPECT_EQ(dos_ferror(s), 0);
    pollfd fds[8];
    EXPECT_EQ(dos_wait_fds(fds, 8), 0) << "a file read to its end is watched no more";
    dos_fclose(s);
}

TEST_F(DosPipe, AReaderThatStopsFailsTheWriteAndKeepsWhatItTook) {
    int reader = end(O_RDONLY);
    ASSERT_GE(reader, 0);
    dos_stream *s = dos_fopen(name.c_str(), "a+b");
    ASSERT_NE(s, nullptr);
    std::string sent;
    // Nobody reads, so the pipe fills and a write-out stalls until it fails with EAGAIN. The limit
    // of 200 keeps the loop finite should no error come. Each buffer has its own letter, so a lost
    // or repeated one is seen.
    for (int i = 0; i < 200 && dos_ferror(s) == 0; ++i) {
        std::string chunk(DOS_STREAM_BUFFER, char('a' + i % 26));
        put(s, chunk);
        sent += chunk;
    }
    EXPECT_EQ(dos_ferror(s), EAGAIN);
    EXPECT_EQ(dos_fclose(s), -1);
    std::string got = drain(reader);
    EXPECT_GT(got.size(), 0u);
    EXPECT_EQ(got.size() % DOS_STREAM_BUFFER, 0u) << "whole write-outs only";
    // sent also holds the chunks that never reached the pipe, so what arrived is compared with its
    // beginning only.
    EXPECT_EQ(got, sent.substr(0, got.size()));
}

TEST_F(DosPipe, ASlowButSteadyReaderGetsEverything) {
    int reader = end(O_RDONLY);
    ASSERT_GE(reader, 0);
    dos_stream *s = dos_fopen(name.c_str(), "wb");
    ASSERT_NE(s, nullptr);
    // A full pipe, and a reader that takes 128 bytes every 100 ms for a while: the room for
    // the next write-out comes later than the write's stall time, but bytes go all along.
    std::string sent;
    // More than the pipe can hold by four buffers, so the writer cannot finish unless the reader
    // takes bytes. The numbered lines show any loss, repeat or change of order.
    for (int i = 0; sent.size() < size_t(fcntl(reader, F_GETPIPE_SZ)) + 4 * DOS_STREAM_BUFFER; ++i)
        sent += "line " + std::to_string(i) + "\n";
    std::string got;
    std::thread slow([&] {
        // The slow phase lasts longer than twice the stall time, so a limit on the whole write,
        // instead of on the time without progress, would fail this test.
        auto end = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(2 * DOS_WRITE_STALL_MS + 500);
        char buf[4096];
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ssize_t r = read(reader, buf, 128);
            if (r > 0) got.append(buf, size_t(r));
        }
        // The fast phase runs until read returns 0, which needs the stream closed. An empty pipe
        // with the writer still open gives -1 and a short sleep.
        for (;;) {
            ssize_t r = read(reader, buf, sizeof buf);
            if (r > 0)
                got.append(buf, size_t(r));
            else if (r == 0)
                break;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    put(s, sent);
    // Must come before the join, since the thread ends only when the writer has closed. After the
    // join, got belongs to this thread alone and can be compared.
    EXPECT_EQ(dos_fclose(s), 0);
    slow.join();
    EXPECT_EQ(got, sent);
}

TEST_F(DosPipe, AReaderThatHasGoneFailsTheWriteWithoutEndingTheProgram) {
    int reader = end(O_RDONLY);
    ASSERT_GE(reader, 0);
    dos_stream *s = dos_fopen(name.c_str(), "a+b");
    ASSERT_NE(s, nullptr);
    // The reader was needed for the open to succeed; without it the write-out meets a pipe that
    // nobody reads.
    close_end(reader);
    EXPECT_EQ(dos_fputs(s, "nobody"), 0);
    EXPECT_EQ(dos_fflush(s), -1);
    EXPECT_EQ(dos_ferror(s), EPIPE);
    EXPECT_EQ(dos_fclose(s), -1);
    // A write to such a pipe raises SIGPIPE, whose default action ends the process. Getting this
    // far shows that it did not strike, and the check shows that none was left blocked and
    // pending, to strike once unblocked.
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST(DosDevice, DevicesWorkAsFiles) {
    alarm(60);
    dos_stream *null_in = dos_fopen("/dev/null", "rb");
    ASSERT_NE(null_in, nullptr);
    EXPECT_EQ(dos_fgetc(null_in), -1);
    EXPECT_FALSE(dos_fnot_yet(null_in)) << "an empty file, not one that waits";
    dos_fclose(null_in);
    dos_stream *zero = dos_fopen("/dev/zero", "rb");
    ASSERT_NE(zero, nullptr);
    uint8_t buf[128];
    EXPECT_EQ(dos_fread(zero, buf, sizeof buf), 128u);
    // The OR is 0 only if both the first and the last byte were filled with zero.
    EXPECT_EQ(buf[0] | buf[127], 0);
    dos_fclose(zero);
    dos_stream *null_out = dos_fopen("/dev/null", "a+b");
    ASSERT_NE(null_out, nullptr);
    // Three buffers' worth forces write-outs in the middle of the put, not just at the close.
    put(null_out, std::string(3 * DOS_STREAM_BUFFER, 'x'));
    EXPECT_EQ(dos_fclose(null_out), 0);
    alarm(0);
}

// A terminal read in text mode: a CR whose LF has not come yet waits for it.
TEST(DosDevice, TextModeCrWaitsForWhatFollowsIt) {
    alarm(60);
    int master, slave;
    char slave_name[128];
    ASSERT_EQ(openpty(&master, &slave, slave_name, nullptr, nullptr), 0);
    termios raw{};
    tcgetattr(slave, &raw);
    // Raw mode matters here: a terminal's usual settings turn a typed CR into LF and hold input
    // back until a line is complete, so the lone CR would never reach the stream.
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    dos_stream *s = dos_fopen(slave_name, "a+");
    ASSERT_NE(s, nullptr);
    // Retries for as long as the stream says "not yet", watching the descriptor up to 100 ms each
    // time; only the alarm limits the total.
    auto next = [s] {
        int c;
        while ((c = dos_fgetc(s)) == DOS_NOT_YET)
            wait_readable(100);
        return c;
    };
    EXPECT_EQ(dos_fgetc(s), DOS_NOT_YET);
    ASSERT_EQ(write(master, "a\r", 2), 2);
    EXPECT_EQ(next(), 'a');
    // The CR has been typed but cannot be given out yet, since it could be half of a CR LF. Once
    // "\nb" arrives, the pair comes out as a single LF, followed by 'b'.
    EXPECT_EQ(dos_fgetc(s), DOS_NOT_YET);
    ASSERT_EQ(write(master, "\nb", 2), 2);
    EXPECT_EQ(next(), '\n');
    EXPECT_EQ(next(), 'b');
    dos_fclose(s);
    close(slave);
    close(master);
    alarm(0);
}
