// ZMODEM against lrzsz on a pty line, started as a user's host starts it: kob watches the
// line for sz's first header and receives into the download folder; rz's first header
// starts a send. Besides, a scripted receiver (zmodem_repeat_peer) that asks for one place
// twice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>

#include "comm/comm.h"
#include "term/codes.h"
#include "term/term.h"
#include "tests/xfer/peer.h"
#include "xfer/zmodem.h"

namespace {

namespace fs = std::filesystem;

class ZmodemLrzsz : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!term_init()) std::abort();
    }
    void SetUp() override {
        zm_options = zm_options_rec{};
        zm_options.ask_existing = false;
    }
    void TearDown() override { comm_close(); }

    // The host's sz runs in dir; kob receives into dir/down once sz's ZRQINIT arrives.
    bool receive_from(const std::string &dir, const std::string &sz, uint8_t coding,
                      zm_result *r) {
        fs::create_directories(dir + "/down");
        folder = dir + "/down";
        zm_options.folder = folder.c_str();
        if (!line_open(dir, sz)) return false;
        zm_watch w;
        zm_watch_reset(w);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            uint16_t n = comm_read_block();
            if (n == 0) comm_rx_wait(10); // the line served meanwhile
            size_t from, at;
            uint8_t hdr[4];
            if (n && zm_watch_block(w, rx_block, n, &from, &at, hdr) == ZM_RQINIT)
                return zmodem_receive(coding, at, n, r);
        }
        return false;
    }

    // The host's rz runs in dir; kob sends the files once rz's ZRINIT arrives.
    bool send_to(const std::string &dir, const std::string &rz,
                 const std::vector<std::string> &files, uint8_t coding, zm_result *r) {
        if (!line_open(dir, rz)) return false;
        zm_watch w;
        zm_watch_reset(w);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::vector<const char *> names;
        for (auto &f : files) names.push_back(f.c_str());
        while (std::chrono::steady_clock::now() < end) {
            uint16_t n = comm_read_block();
            if (n == 0) comm_rx_wait(10); // the line served meanwhile
            size_t from, at;
            uint8_t hdr[4];
            if (n && zm_watch_block(w, rx_block, n, &from, &at, hdr) == ZM_RINIT)
                return zmodem_send(names.data(), int(names.size()), coding, hdr, at, n, r);
        }
        return false;
    }

    std::string folder;
};

time_t mtime_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

void set_mtime(const std::string &path, time_t t) {
    struct timespec ts[2] = {{t, 0}, {t, 0}};
    utimensat(AT_FDCWD, path.c_str(), ts, 0);
}

// What a scripted peer noted in its folder's file "got".
std::string noted(const std::string &dir) {
    auto b = read_file(dir + "/got");
    return std::string(b.begin(), b.end());
}

// A scripted peer in Python at path: body behind a prelude of helpers: header(type, pos), a
// hex header; escaped(bytes) and subpacket(data, end, damaged), CRC-16 data; more(seconds)
// adds what kob sent to got, seen(pattern, seconds) waits for pattern in it and takes got
// up to its end.
bool write_peer(const std::string &path, const char *body) {
    FILE *f = fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    fputs(R"(
import binascii, os, select, time, tty
tty.setraw(0)
def header(t, pos=0):
    d = bytes([t]) + pos.to_bytes(4, 'little')
    return b'**\x18B' + (d + binascii.crc_hqx(d, 0).to_bytes(2, 'big')).hex().encode() + b'\r\n\x11'
def escaped(b):
    return b''.join(bytes([0x18, c ^ 0x40]) if c in b'\x10\x11\x13\x18\x90\x91\x93' else bytes([c])
                    for c in b)
def subpacket(data, end, damaged=False):
    crc = binascii.crc_hqx(data + bytes([end]), 0) ^ (0x5555 if damaged else 0)
    return escaped(data) + bytes([0x18, end]) + escaped(crc.to_bytes(2, 'big'))
got = b''
def more(seconds):
    global got
    if select.select([0], [], [], seconds)[0]:
        got += os.read(0, 65536)
def seen(pattern, seconds=5):
    global got
    end = time.time() + seconds
    while pattern not in got and time.time() < end:
        more(0.1)
    found = pattern in got
    got = got[got.index(pattern) + len(pattern):] if found else b''
    return found
ZCRCE, ZCRCG, ZCRCW = 0x68, 0x69, 0x6b
)", f);
    fputs(body, f);
    return fclose(f) == 0;
}

const size_t SIZES[] = {0, 1, 1023, 1024, 1025, size_t(1) << 20, size_t(16) << 20};

// Each size both ways, one file at a time: identical bytes, the sender's time kept.
TEST_F(ZmodemLrzsz, EachSizeBothWays) {
    for (size_t n : SIZES) {
        SCOPED_TRACE("bytes " + std::to_string(n));
        std::string dir = scratch_dir("zrecv_" + std::to_string(n));
        auto sent = write_random(dir + "/src.bin", n, uint32_t(n) + 7);
        set_mtime(dir + "/src.bin", 946'684'800 + time_t(n)); // 2000-01-01 onwards
        zm_result r;
        ASSERT_TRUE(receive_from(dir, "sz src.bin", CODING_JUNET, &r));
        EXPECT_TRUE(line_wait_gone(30)) << "sz is still running";
        comm_close();
        EXPECT_EQ(r.files, 1);
        EXPECT_EQ(read_file(dir + "/down/src.bin"), sent);
        EXPECT_EQ(mtime_of(dir + "/down/src.bin"), 946'684'800 + time_t(n));

        std::string back = scratch_dir("zsend_" + std::to_string(n));
        ASSERT_TRUE(send_to(back, "rz", {dir + "/src.bin"}, CODING_JUNET, &r));
        EXPECT_TRUE(line_wait_gone(30)) << "rz is still running";
        comm_close();
        EXPECT_EQ(r.files, 1);
        EXPECT_EQ(read_file(back + "/src.bin"), sent);
        EXPECT_EQ(mtime_of(back + "/src.bin"), 946'684'800 + time_t(n));
    }
}

// A batch of five both ways.
TEST_F(ZmodemLrzsz, BatchOfFiveBothWays) {
    std::string dir = scratch_dir("zbatch");
    std::vector<std::vector<uint8_t>> sent;
    std::vector<std::string> paths;
    std::string words;
    for (int i = 0; i < 5; i++) {
        std::string name = "f" + std::to_string(i) + ".bin";
        sent.push_back(write_random(dir + "/" + name, size_t(i) * 3000 + 17, uint32_t(i)));
        paths.push_back(dir + "/" + name);
        words += " " + name;
    }
    zm_result r;
    ASSERT_TRUE(receive_from(dir, "sz" + words, CODING_JUNET, &r));
    EXPECT_TRUE(line_wait_gone(30));
    comm_close();
    EXPECT_EQ(r.files, 5);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(read_file(dir + "/down/f" + std::to_string(i) + ".bin"), sent[size_t(i)]);

    std::string back = scratch_dir("zbatch_back");
    ASSERT_TRUE(send_to(back, "rz", paths, CODING_JUNET, &r));
    EXPECT_TRUE(line_wait_gone(30));
    EXPECT_EQ(r.files, 5);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(read_file(back + "/f" + std::to_string(i) + ".bin"), sent[size_t(i)]);
}

// A receive cut at half (the host's sz killed), and the host sending again with -r: what
// came stays, only the rest comes again, and the file ends identical.
TEST_F(ZmodemLrzsz, ResumesWhatWasCut) {
    std::string dir = scratch_dir("zresume");
    size_t n = size_t(16) << 20;
    auto sent = write_random(dir + "/big.bin", n, 99);
    std::string part = dir + "/down/big.bin";
    std::thread cutter([&] {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::error_code e;
        while (std::chrono::steady_clock::now() < end &&
               (!fs::exists(part, e) || fs::file_size(part, e) < n / 2))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        auto pid = read_file(dir + "/sz.pid");
        if (!pid.empty()) kill(std::atoi(std::string(pid.begin(), pid.end()).c_str()), SIGKILL);
    });
    zm_result r;
    EXPECT_FALSE(receive_from(dir, "sh -c 'echo $$ >sz.pid; exec sz -b big.bin'", CODING_JUNET,
                              &r));
    cutter.join();
    comm_close();
    size_t kept = read_file(part).size();
    ASSERT_GE(kept, n / 2);
    ASSERT_LT(kept, n);
    EXPECT_TRUE(std::equal(sent.begin(), sent.begin() + long(kept), read_file(part).begin()));

    ASSERT_TRUE(receive_from(dir, "sz -r big.bin", CODING_JUNET, &r));
    EXPECT_TRUE(line_wait_gone(30));
    EXPECT_EQ(read_file(part), sent);
    EXPECT_EQ(r.bytes, n - kept) << "what was kept came again";
}

// Names: the host's names in each coding system land as UTF-8; a file that exists is kept
// and the new one gets a name of its own.
TEST_F(ZmodemLrzsz, JapaneseNamesFromEachCodingSystem) {
    struct case_rec {
        uint8_t coding;
        const char *iconv_name;
    } cases[] = {{CODING_JUNET, "ISO-2022-JP"}, {CODING_EUC, "EUC-JP"},
                 {CODING_SJIS, "CP932"}, {CODING_UTF8, "UTF-8"}};
    const char *name = "ほげ.txt";
    for (auto &c : cases) {
        SCOPED_TRACE(c.iconv_name);
        std::string dir = scratch_dir(std::string("zname_") + c.iconv_name);
        char line_name[64];
        ASSERT_TRUE(zm_name_to_line(name, c.coding, line_name, sizeof line_name));
        auto sent = write_random(dir + "/" + line_name, 300, 5);
        zm_result r;
        ASSERT_TRUE(receive_from(dir, "sz " + shell_quote(line_name), c.coding, &r));
        EXPECT_TRUE(line_wait_gone(30));
        comm_close();
        EXPECT_EQ(read_file(dir + "/down/" + name), sent);

        // And back: kob sends the UTF-8 name in the line's coding system.
        std::string back = scratch_dir(std::string("zname_back_") + c.iconv_name);
        ASSERT_TRUE(send_to(back, "rz", {dir + "/down/" + name}, c.coding, &r));
        EXPECT_TRUE(line_wait_gone(30));
        comm_close();
        EXPECT_EQ(read_file(back + "/" + line_name), sent);
    }
}

TEST_F(ZmodemLrzsz, HostileNamesStayInTheFolder) {
    struct case_rec {
        const char *host_name; // what sz is given
        const char *lands;     // the name in the download folder
    } cases[] = {
        {"-rf", "_rf"},
        {".profile", "_profile"},
        {"a\001b\033c", "a_b_c"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.lands);
        std::string dir = scratch_dir(std::string("zhostile_") + c.lands);
        auto sent = write_random(dir + "/" + c.host_name, 100, 1);
        zm_result r;
        ASSERT_TRUE(receive_from(dir, std::string("sz -- ") + shell_quote(c.host_name),
                                 CODING_JUNET, &r));
        EXPECT_TRUE(line_wait_gone(30));
        comm_close();
        EXPECT_EQ(read_file(dir + "/down/" + c.lands), sent);
        size_t entries = 0;
        for (auto &e : fs::directory_iterator(dir + "/down")) {
            (void)e;
            entries++;
        }
        EXPECT_EQ(entries, 1u);
    }
    // A full path (sz -f) names a file in the folder, not the path.
    std::string dir = scratch_dir("zhostile_path");
    fs::create_directories(dir + "/etc");
    auto sent = write_random(dir + "/etc/passwd", 100, 2);
    zm_result r;
    ASSERT_TRUE(receive_from(dir, "sz -f " + shell_quote(dir + "/etc/passwd"), CODING_JUNET, &r));
    EXPECT_TRUE(line_wait_gone(30));
    EXPECT_EQ(read_file(dir + "/down/passwd"), sent);
}

// Through a line that drops, changes or holds back one byte in 10,000 each way: the
// receiver asks again from where it lost the data, and every file ends identical.
TEST_F(ZmodemLrzsz, NoisyLineBothWays) {
    for (uint32_t seed : {1u, 2u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::string dir = scratch_dir("znoisy_" + std::to_string(seed));
        auto sent = write_random(dir + "/src.bin", size_t(1) << 20, seed);
        std::string relay = std::string(FAULT_RELAY) + " " + std::to_string(seed) + " 0.1 ";
        zm_result r;
        ASSERT_TRUE(receive_from(dir, relay + shell_quote("exec sz src.bin 2>peer.err"),
                                 CODING_JUNET, &r));
        EXPECT_TRUE(line_wait_gone(60));
        comm_close();
        EXPECT_EQ(read_file(dir + "/down/src.bin"), sent);

        std::string back = scratch_dir("znoisy_back_" + std::to_string(seed));
        ASSERT_TRUE(send_to(back, relay + shell_quote("exec rz 2>peer.err"),
                            {dir + "/src.bin"}, CODING_JUNET, &r));
        EXPECT_TRUE(line_wait_gone(60));
        comm_close();
        EXPECT_EQ(read_file(back + "/src.bin"), sent);
    }
}

// A sender that did not hear our ZRPOS (lost on a noisy line) goes on to its end and sends
// ZEOF for a place beyond what came: kob asks for its place again at once, not after its
// 10 s timeout. The scripted sender's second subpacket comes damaged; it ignores the ZRPOS
// for 1024 that this brings, sends the rest and ZEOF at 4096, and notes whether ZRPOS 1024
// came again within 5 s.
TEST_F(ZmodemLrzsz, AZeofBeyondWhatCameAsksForThePlaceAgain) {
    std::string dir = scratch_dir("zeof_beyond");
    ASSERT_TRUE(write_peer(dir + "/sender.py", R"(
os.write(1, b'rz\r' + header(0))                                  # ZRQINIT
rinit = seen(b'**\x18B01')
os.write(1, header(4) + subpacket(b'a.bin\0' + b'4096 0 100644 0 1 4096\0', ZCRCW))
start = seen(b'**\x18B0900000000')                                # ZRPOS 0
os.write(1, header(10, 0) + subpacket(b'A' * 1024, ZCRCG) +
         subpacket(b'B' * 1024, ZCRCG, damaged=True))
first = seen(b'**\x18B0900040000')                                # ZRPOS 1024, "lost"
os.write(1, subpacket(b'C' * 1024, ZCRCG) + subpacket(b'D' * 1024, ZCRCE) + header(11, 4096))
again = seen(b'**\x18B0900040000')
open('got', 'w').write('%d%d%d%d' % (rinit, start, first, again))
os.write(1, b'\x18' * 8 + b'\x08' * 8)                           # the cancel
)"));
    zm_result r;
    EXPECT_FALSE(receive_from(dir, "python3 sender.py", CODING_JUNET, &r));
    EXPECT_TRUE(line_wait_gone(30));
    EXPECT_EQ(noted(dir), "1111");
}

// A slow line: the relay carries 2,000 bytes a second each way, and the answer wait is 1 s,
// as a 2400 bps modem's 240 bytes a second are to the 10 s wait. rz's ZACKs come every
// 4 KiB it has read, 2 s apart, and the file is larger than what may go unacknowledged:
// the sender waits for each as long as the line takes to carry what is in flight, and
// neither starts again nor gives up. The file arrives whole, without one error.
TEST_F(ZmodemLrzsz, SlowLineWaitsAsLongAsTheLineTakes) {
    std::string dir = scratch_dir("zslow");
    auto sent = write_random(dir + "/src.bin", size_t(40) << 10, 77);
    std::string back = scratch_dir("zslow_back");
    zm_options.answer_wait = 1;
    zm_result r;
    ASSERT_TRUE(send_to(back, "env FAULT_RELAY_BPS=2000 " + std::string(FAULT_RELAY) + " 1 0 " +
                                  shell_quote("exec rz 2>peer.err"),
                        {dir + "/src.bin"}, CODING_JUNET, &r));
    EXPECT_TRUE(line_wait_gone(30));
    EXPECT_EQ(r.files, 1);
    EXPECT_EQ(r.errors, 0u);
    EXPECT_EQ(read_file(back + "/src.bin"), sent);
}

// A sender whose first ZFIN's answer was lost (a noisy line) sends its ZFIN again: kob
// answers it again, as lrzsz's rz does, and takes the "OO" after it, so that the host's sz
// does not wait on for its answer. The scripted sender notes what it got: kob's ZRINIT, its
// first ZFIN (taken for lost), its second.
TEST_F(ZmodemLrzsz, ASecondZfinIsAnsweredAgain) {
    std::string dir = scratch_dir("zfin_again");
    ASSERT_TRUE(write_peer(dir + "/sender.py", R"(
os.write(1, b'rz\r' + header(0))
rinit = seen(b'**\x18B01')
os.write(1, header(8))
first = seen(b'**\x18B08')
time.sleep(0.2)
os.write(1, header(8))
second = seen(b'**\x18B08')
os.write(1, b'OO')
open('got', 'w').write('%d%d%d' % (rinit, first, second))
)"));
    zm_result r;
    ASSERT_TRUE(receive_from(dir, "python3 sender.py", CODING_JUNET, &r));
    EXPECT_TRUE(line_wait_gone(30));
    EXPECT_EQ(noted(dir), "111");
}

// A receiver whose answers stop coming (its ZRPOS, or the ZACK that would move the window,
// lost on the line): the sender, its window full, starts again from the last place
// acknowledged within a fifth of its answer wait, long before the receiver's own timeout
// (10 s in lrzsz's rz) would ask again, and the new start carries no data, only an empty
// subpacket that asks where the receiver stands (a receiver that has gone leaves its shell
// a few bytes, not the file). The scripted receiver acknowledges the first 16 KiB, then
// stays silent and notes whether the new start at 16 KiB came within 7 s, and how much
// came behind it in the half second after.
TEST_F(ZmodemLrzsz, AnAnswerLostOnTheLineStartsTheStreamAgain) {
    std::string dir = scratch_dir("zlost_answer");
    std::string back = scratch_dir("zlost_answer_back");
    {
        std::vector<uint8_t> zeros(size_t(1) << 20);
        FILE *z = fopen((dir + "/zeros.bin").c_str(), "wb");
        ASSERT_TRUE(z != nullptr);
        fwrite(zeros.data(), 1, zeros.size(), z);
        fclose(z);
    }
    ASSERT_TRUE(write_peer(back + "/receiver.py", R"(
os.write(1, b'rz\r' + header(1))                      # ZRINIT: no window, CRC-16
end = time.time() + 10
while b'\x18k' not in got and time.time() < end:     # the file information's end
    more(0.1)
os.write(1, header(9, 0))                             # ZRPOS 0
acks, end = 0, time.time() + 10
while acks < 4 and time.time() < end:                # ZACK the first four ZCRCQ
    more(0.1)
    while got.count(b'\x18j') > acks and acks < 4:
        acks += 1
        os.write(1, header(3, 4096 * acks))
silent, again = time.time(), b'*\x18A\x0a' + (16384).to_bytes(4, 'little')
while again not in got and time.time() < silent + 7:
    more(0.1)
if again in got:
    end = time.time() + 0.5
    while time.time() < end:
        more(0.05)
    behind = len(got) - got.index(again)
    said = 'started again, asking' if behind < 100 else 'started again with data'
else:
    said = 'silence'
open('got', 'w').write('%d acks, %s' % (acks, said))
os.write(1, b'\x18' * 8 + b'\x08' * 8)               # the cancel
)"));
    zm_result r;
    EXPECT_FALSE(send_to(back, "python3 receiver.py", {dir + "/zeros.bin"}, CODING_JUNET, &r));
    EXPECT_TRUE(line_wait_gone(30));
    EXPECT_EQ(noted(back), "4 acks, started again, asking");
}

// A receiver that asks again for a place the sender has just started from (a ZRPOS it sent
// while wading through the old stream): the start after the error sends one subpacket that
// ends with ZCRCW and waits for its ZACK, so that the repeated ZRPOS costs that subpacket
// alone; the file arrives whole.
TEST_F(ZmodemLrzsz, TheStartAfterAZrposWaitsForItsFirstSubpacket) {
    std::string dir = scratch_dir("zrepeat");
    auto sent = write_random(dir + "/src.bin", size_t(64) << 10, 9);
    zm_result r;
    ASSERT_TRUE(send_to(dir, std::string(REPEAT_PEER) + " got.bin ends.txt",
                        {dir + "/src.bin"}, CODING_JUNET, &r));
    EXPECT_TRUE(line_wait_gone(30));
    comm_close();
    EXPECT_EQ(read_file(dir + "/got.bin"), sent);
    auto ends = read_file(dir + "/ends.txt");
    ASSERT_FALSE(ends.empty()) << "the ZRPOS was never answered";
    EXPECT_EQ(ends[0], ZM_CRCW);
    EXPECT_GE(r.errors, 2u) << "both ZRPOS were taken";
}

TEST_F(ZmodemLrzsz, ExistingFileIsKept) {
    std::string dir = scratch_dir("zexisting");
    auto sent = write_random(dir + "/a.txt", 500, 3);
    fs::create_directories(dir + "/down");
    auto old = write_random(dir + "/down/a.txt", 200, 4);
    zm_result r;
    ASSERT_TRUE(receive_from(dir, "sz a.txt", CODING_JUNET, &r));
    EXPECT_TRUE(line_wait_gone(30));
    EXPECT_EQ(read_file(dir + "/down/a.txt"), old);
    EXPECT_EQ(read_file(dir + "/down/a.1.txt"), sent);
}

} // namespace
