// Files that are not regular files, as a user names them at kob's prompts: named pipes with
// or without their other end, a writer or a reader that stops, a full disk. kob never
// waits for them: it refuses what it cannot use, goes on with what works, ends a capture
// whose file stops taking bytes, and F1, the abort keys and the quit signals always work.
#include "tests/robust/robust.h"

#include "platform/dos/dos.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <thread>

namespace {

bool bell_rang(const kob_session &k) {
    return tmux_query(k, "#{window_bell_flag}") == "1";
}

// The name SHIFT+F5 gives a capture today.
std::string date_name() {
    time_t now = time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    char name[16];
    strftime(name, sizeof name, "%y%m%d.msg", &t);
    return name;
}

// The capture mark of the status field: '[' while a capture runs.
char capture_mark(const kob_session &k) {
    return status_of(k.vram())[26];
}

// F1 still ends kob the ordinary way, and the user's terminal is as kob found it.
void expect_f1_ends(on_tcp_line &t, const char *what) {
    t.k.keys("F1");
    EXPECT_EQ(t.k.exit_status(), 0) << what;
    EXPECT_EQ(read_file(t.k.path("stty.after")), read_file(t.k.path("stty.before"))) << what;
    EXPECT_TRUE(t.k.shows("BEFORE-KOB")) << what;
}

// One end of a pipe held by the test (-1 when it could not be opened).
struct pipe_end {
    int fd;
    pipe_end(const std::string &name, int flags) : fd(open(name.c_str(), flags | O_CLOEXEC)) {}
    ~pipe_end() {
        if (fd >= 0) close(fd);
    }
};

// A small filesystem mounted for a test, unmounted at the end.
struct small_mount {
    std::string folder;
    bool mounted = false;
    explicit small_mount(const std::string &at) : folder(at) {
        mkdir(folder.c_str(), 0755);
        mounted = mount("kob-test", folder.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~small_mount() {
        if (mounted) umount2(folder.c_str(), MNT_DETACH);
    }
};

void type_name(const kob_session &k, const char *key, const std::string &name) {
    k.keys(key);
    k.literal(name);
    k.keys("Enter");
}

// F5 with the name of a file that exists, and y to the question whether to add to it.
void capture_existing(const kob_session &k, const std::string &name) {
    type_name(k, "F5", name);
    ASSERT_TRUE(k.shows("; add? y/n"));
    k.literal("y");
    k.keys("Enter");
}

// kob on a TCP host of the test's own, and a pipe named "pipe" in its folder whose writer
// has written text and then holds the pipe open without writing more.
struct stalled_writer {
    on_tcp_line t{{}};
    std::string name = t.k.path("pipe");
    bool made = mkfifo(name.c_str(), 0600) == 0;
    pipe_end writer{name, O_RDWR};
    explicit stalled_writer(const std::string &text) {
        EXPECT_TRUE(made);
        EXPECT_EQ(write(writer.fd, text.data(), text.size()), ssize_t(text.size()));
    }
};

// kob on a TCP host of the test's own, capturing (SHIFT+F5) into a pipe of the date's name
// whose reader the test holds.
struct capture_into_pipe {
    on_tcp_line t{{}};
    std::string name = t.k.path(date_name());
    bool made = mkfifo(name.c_str(), 0600) == 0;
    pipe_end reader{name, O_RDONLY | O_NONBLOCK};
    capture_into_pipe() {
        EXPECT_TRUE(made);
        t.k.keys("S-F5");
        EXPECT_TRUE(wait_until([&] { return capture_mark(t.k) == '['; }));
    }
};

// A pipe without its other end is refused as a file that cannot be opened: the bell, no
// transfer, no capture; kob goes on.
TEST(PipeFiles, WithoutTheirOtherEndAreRefused) {
    struct {
        const char *what;
        const char *key; // nullptr: SHIFT+F5 into the date-named pipe
        const char *shown;
    } cases[] = {{"F6 upload, nobody writes", "F6", nullptr},
                 {"F7 XMODEM send, nobody writes", "F7", "Could not found the file"},
                 {"F4 XMODEM receive, nobody reads", "F4", "Could not found the file"},
                 {"SHIFT+F5 capture, nobody reads", nullptr, nullptr}};
    for (auto &c : cases) {
        on_tcp_line t({});
        std::string name = c.key ? "pipe" : date_name();
        ASSERT_EQ(mkfifo(t.k.path(name).c_str(), 0600), 0);
        if (c.key)
            type_name(t.k, c.key, name);
        else
            t.k.keys("S-F5");
        EXPECT_TRUE(wait_until([&] { return bell_rang(t.k); })) << c.what;
        if (c.shown) {
            EXPECT_TRUE(t.k.shows(c.shown)) << c.what;
        }
        // kob answers: the host's text shows, no capture runs, nothing was sent.
        t.peer.send_bytes("still here");
        EXPECT_TRUE(t.k.shows("still here")) << c.what;
        EXPECT_EQ(capture_mark(t.k), ' ') << c.what;
        EXPECT_EQ(t.peer.read_data(0), "") << c.what;
        expect_f1_ends(t, c.what);
    }
}

// A writer that stops for ever holds nothing up: what it wrote is sent, and an abort key
// ends the command.
TEST(PipeFiles, UploadFromAWriterThatStopsEndsWithAnAbortKey) {
    stalled_writer w("typed from a pipe");
    on_tcp_line &t = w.t;
    type_name(t.k, "F6", "pipe");
    EXPECT_EQ(t.peer.read_data(17), "typed from a pipe");
    t.k.keys("Escape");
    t.peer.send_bytes("after the upload");
    EXPECT_TRUE(t.k.shows("after the upload"));
    t.k.literal("k");
    EXPECT_EQ(t.peer.read_data(1), "k") << "typed keys go to the host again";
    expect_f1_ends(t, "upload");
}

TEST(PipeFiles, XmodemSendFromAWriterThatStopsEndsWithAnAbortKey) {
    stalled_writer w("ten bytes.");
    on_tcp_line &t = w.t;
    type_name(t.k, "F7", "pipe");
    ASSERT_TRUE(t.k.shows("Sending file: pipe"));
    t.peer.send_bytes("\x15"); // the receiver's NAK: kob reads the first block
    ASSERT_TRUE(t.k.shows("Done: 0 blocks"));
    t.k.keys("Escape");
    EXPECT_TRUE(t.k.shows("Timeout"));
    EXPECT_TRUE(wait_until([&] { return bell_rang(t.k); }));
    EXPECT_EQ(t.peer.read_data(0), "") << "no block of a file that has not come";
    expect_f1_ends(t, "XMODEM send");
}

// Numbered lines of host text.
std::string host_text(size_t bytes) {
    std::string s;
    for (int i = 0; s.size() < bytes; ++i)
        s += "line " + std::to_string(i) + " of the host's text for the pipe\r\n";
    return s;
}

// Sends the host's text in pieces of ten lines, each ending in a mark that kob must show
// before the next piece goes, until the message shows (true) or `most` bytes went. A
// message shows at most ten lines before the bottom, so no later text scrolls it away.
bool send_until_shown(on_tcp_line &t, const std::string &message, size_t most, std::string &sent) {
    for (int piece = 0; sent.size() < most; ++piece) {
        std::string text;
        for (int i = 0; i < 9; ++i)
            text += "line " + std::to_string(piece * 9 + i) + " of the host's text\r\n";
        char mark[32];
        std::snprintf(mark, sizeof mark, "<piece %05d>", piece);
        text += std::string(mark) + "\r\n";
        t.peer.send_bytes(text);
        sent += text;
        if (!t.k.shows(mark)) return false;
        if (t.k.text().find(message) != std::string::npos) return true;
    }
    return false;
}

// A reader that stops reading: the capture ends with a bell and a line that tells why, its
// name leaves the status field, and kob goes on.
TEST(PipeFiles, CaptureIntoAReaderThatStopsEnds) {
    capture_into_pipe c;
    on_tcp_line &t = c.t;
    pipe_end &reader = c.reader;
    std::string sent;
    EXPECT_TRUE(
        send_until_shown(t, "Capture ended: Nothing takes the bytes any more", 256 * 1024, sent));
    EXPECT_EQ(capture_mark(t.k), ' ');
    EXPECT_TRUE(bell_rang(t.k));
    // The reader got the host's text from its start, in whole pieces.
    std::string got;
    char buf[4096];
    for (ssize_t r; (r = read(reader.fd, buf, sizeof buf)) > 0;)
        got.append(buf, size_t(r));
    EXPECT_GT(got.size(), 0u);
    EXPECT_TRUE(sent.compare(0, got.size(), got) == 0) << "the reader got the text's start";
    expect_f1_ends(t, "stopped reader");
}

// A reader that reads slowly but steadily gets everything; the capture never ends by itself.
TEST(PipeFiles, CaptureIntoASlowButSteadyReaderKeepsEverything) {
    capture_into_pipe c;
    on_tcp_line &t = c.t;
    pipe_end &reader = c.reader;
    std::string text = host_text(300 * 1024) + "END-OF-TEXT";
    std::string got;
    std::thread slow([&] {
        char buf[2048];
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ssize_t r = read(reader.fd, buf, sizeof buf); // about 100 KB a second
            if (r > 0) got.append(buf, size_t(r));
            if (r == 0) return; // kob closed the capture
        }
    });
    t.peer.send_bytes(text);
    EXPECT_TRUE(t.k.shows("END-OF-TEXT", 60000));
    EXPECT_EQ(capture_mark(t.k), '[') << "the capture still runs";
    t.k.keys("S-F5");
    slow.join();
    EXPECT_TRUE(got == text) << got.size() << " of " << text.size() << " bytes";
    EXPECT_EQ(t.k.text().find("Capture ended"), std::string::npos);
    EXPECT_FALSE(bell_rang(t.k));
    expect_f1_ends(t, "slow reader");
}

// A full disk: the capture ends at the first write that fails, with the reason; what was
// written before stays in the file. A small filesystem of the test's own when it can mount
// one (a date-named capture there), and /dev/full always (a typed name that links to it: a
// date name is never opened through a link).
TEST(FullDisk, CaptureEndsWithTheReasonAndKeepsWhatWasWritten) {
    for (bool small_fs : {true, false}) {
        kob_session place; // a folder for the files
        std::string folder = place.path("small");
        small_mount fs(folder);
        if (small_fs && !fs.mounted) {
            std::printf("no tmpfs mount here: /dev/full only\n");
            continue;
        }
        std::string file = folder + "/" + date_name();
        if (small_fs)
            std::ofstream(folder + "/filler") << std::string(56 * 1024, 'f'); // room for 8 KB
        on_tcp_line t({}, {"KOBMSG=" + folder});
        if (small_fs) {
            t.k.keys("S-F5");
        } else {
            ASSERT_EQ(symlink("/dev/full", t.k.path("full").c_str()), 0);
            capture_existing(t.k, "full");
        }
        ASSERT_TRUE(wait_until([&] { return capture_mark(t.k) == '['; })) << small_fs;
        std::string sent;
        // A capture on a tcp: line writes out DOS_STREAM_BUFFER_MAX bytes at a time.
        EXPECT_TRUE(send_until_shown(t, "Capture ended: No space left on device",
                                     4 * DOS_STREAM_BUFFER_MAX, sent))
            << small_fs;
        EXPECT_EQ(capture_mark(t.k), ' ') << small_fs;
        EXPECT_TRUE(bell_rang(t.k)) << small_fs;
        expect_f1_ends(t, small_fs ? "small filesystem" : "/dev/full");
        if (small_fs) {
            std::string got = read_file(file);
            EXPECT_GE(got.size(), size_t(DOS_STREAM_BUFFER)) << "what was written stays";
            EXPECT_TRUE(sent.compare(0, got.size(), got) == 0) << "the file holds the start";
        }
    }
}

// F9 writes out what the capture holds for the filer; when that write fails, the capture
// ends as the screen comes back, with the reason.
TEST(FullDisk, CaptureFlushedForTheFilerEndsWhenTheWriteFails) {
    on_tcp_line t({}, {"FILER=true"});
    ASSERT_EQ(symlink("/dev/full", t.k.path("full").c_str()), 0);
    capture_existing(t.k, "full");
    ASSERT_TRUE(wait_until([&] { return capture_mark(t.k) == '['; }));
    t.peer.send_bytes("FEW-BYTES"); // fewer than fill the buffer: nothing written yet
    ASSERT_TRUE(t.k.shows("FEW-BYTES"));
    EXPECT_EQ(capture_mark(t.k), '[');
    t.k.keys("F9");
    EXPECT_TRUE(t.k.shows("Capture ended: No space left on device"));
    EXPECT_TRUE(wait_until([&] { return capture_mark(t.k) == ' '; }));
    EXPECT_TRUE(bell_rang(t.k));
    expect_f1_ends(t, "F9");
}

// A quit signal while kob waits on a file that does not move ends it the ordinary way.
TEST(PipeFiles, QuitSignalWhileAFileHoldsStill) {
    signal(SIGPIPE, SIG_IGN); // the host's send may meet kob gone
    struct {
        const char *what;
        int sig;
    } cases[] = {{"upload", SIGTERM}, {"XMODEM send", SIGHUP}, {"capture", SIGTERM}};
    for (auto &c : cases) {
        on_tcp_line t({});
        std::string what = c.what;
        bool capture = what == "capture";
        std::string name = t.k.path(capture ? date_name() : "pipe");
        ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
        pipe_end end(name, capture ? O_RDONLY | O_NONBLOCK : O_RDWR);
        std::thread host;
        if (what == "upload") {
            ASSERT_EQ(write(end.fd, "x", 1), 1);
            type_name(t.k, "F6", "pipe");
            ASSERT_EQ(t.peer.read_data(1), "x"); // the upload runs and waits for more
        } else if (what == "XMODEM send") {
            type_name(t.k, "F7", "pipe");
            ASSERT_TRUE(t.k.shows("Sending file: pipe"));
            t.peer.send_bytes("\x15");
            ASSERT_TRUE(t.k.shows("Done: 0 blocks"));
        } else {
            t.k.keys("S-F5");
            ASSERT_TRUE(wait_until([&] { return capture_mark(t.k) == '['; }));
            // More than the pipe holds: kob waits for room that never comes.
            host = std::thread([&] { t.peer.send_bytes(host_text(128 * 1024)); });
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        kill(t.k.pid(), c.sig);
        EXPECT_EQ(t.k.exit_status(), 0) << c.what;
        EXPECT_EQ(read_file(t.k.path("stty.after")), read_file(t.k.path("stty.before"))) << c.what;
        EXPECT_TRUE(t.k.shows("BEFORE-KOB")) << c.what;
        t.peer.hang_up();
        if (host.joinable()) host.join();
    }
}

} // namespace

namespace {

// A host's text of about `bytes`, ending in a line that says so.
std::string long_text(size_t bytes) {
    std::string s;
    char line[96];
    for (int i = 0; s.size() < bytes; ++i) {
        std::snprintf(line, sizeof line, "line %06d the quick brown fox jumps over the lazy dog\n", i);
        s += line;
    }
    return s + "END-OF-TEXT\n";
}

std::string with_crlf(const std::string &text) {
    std::string s;
    for (char c : text) s += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return s;
}

// The date-named capture of a session whose KOBMSG is its own folder, started and, once
// `done` shows, stopped; the file's bytes.
std::string capture_while(const kob_session &k, const std::function<void()> &start_host,
                          const std::string &done) {
    k.keys("S-F5");
    if (!wait_until([&] { return capture_mark(k) == '['; })) return "<no capture>";
    start_host();
    if (!k.shows(done, 120000)) return "<" + done + " not shown>";
    k.keys("S-F5");
    if (!wait_until([&] { return capture_mark(k) == ' '; })) return "<capture not stopped>";
    return read_file(k.path(date_name()));
}

} // namespace

// Every byte the host sent is in the capture, on every kind of line and however the host
// writes: a program on a pty through its terminal's output processing (ONLCR: CR LF for
// each LF), the user's shell behind aux, and a TCP host that closes at once after its last
// byte (everything it sent is read, captured and shown before NO CARRIER).
TEST(CaptureWhole, EveryByteOnEveryLine) {
    struct line_case {
        const char *what;
        size_t bytes;
    };
    const line_case cases[] = {{"pty", 3 << 20}, {"aux", 3 << 20}, {"tcp", 300 << 10}};
    const char *only = std::getenv("KOB_TEST_LINE"); // one kind, when looking into one
    for (int run = 0; run < 3; ++run)
        for (const line_case &c : cases) {
            if ((only && std::string(only) != c.what) || (run == 2 && c.bytes > (1 << 20)))
                continue; // three runs of the short text, two of the long ones
            SCOPED_TRACE(std::string(c.what) + " run " + std::to_string(run));
            kob_session k;
            std::string text = long_text(c.bytes);
            std::ofstream(k.path("big.txt"), std::ios::binary) << text;
            std::string what = c.what;
            std::vector<std::string> env = {"KOBMSG=" + k.dir, "SHELL=/bin/sh"};
            std::string got;
            if (what == "tcp") {
                socat_host host("SYSTEM:read x; cat " + sh_quote(k.path("big.txt")));
                k.start({host.line()}, env);
                got = capture_while(k, [&] { k.keys("C-j"); }, "NO CARRIER"); // no tty: LF
                std::string want = text + "\r\nNO CARRIER\r\n";
                size_t at = std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first -
                            got.begin();
                EXPECT_TRUE(got == want) << got.size() << " bytes for " << want.size()
                                         << ", the first difference at " << at << ": "
                                         << got.substr(at > 40 ? at - 40 : 0, 80);
                vram_image v = k.vram();
                std::string rows;
                for (int r = std::max(1, v.cursor_row - 4); r < v.cursor_row; ++r)
                    rows += v.row_text(r) + "|";
                EXPECT_NE(rows.find("END-OF-TEXT|"), std::string::npos)
                    << "the last line is on the screen above NO CARRIER: " << rows;
            } else if (what == "pty") {
                k.start({"pty:stty -echo; read x; exec cat big.txt"}, env);
                got = capture_while(k, [&] { k.keys("Enter"); }, "NO CARRIER");
                EXPECT_NE(got.find(with_crlf(text) + "\r\nNO CARRIER\r\n"), std::string::npos)
                    << got.size() << " bytes for " << with_crlf(text).size();
            } else {
                k.start({}, env);
                got = capture_while(
                    k,
                    [&] {
                        k.literal("stty -echo; cat big.txt; echo DONE-$((6*7))");
                        k.keys("Enter");
                    },
                    "DONE-42");
                EXPECT_NE(got.find(with_crlf(text) + "DONE-42\r\n"), std::string::npos)
                    << got.size() << " bytes for " << with_crlf(text).size();
            }
            k.keys("F1");
            EXPECT_EQ(k.exit_status(), 0);
        }
}
