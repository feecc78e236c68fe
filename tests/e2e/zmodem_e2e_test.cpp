// ZMODEM as a user meets it: `sz` or `rz` typed at the host's shell, kob starting the
// transfer by itself, in both builds, on a pty: line and on a tcp: line (socat running the
// shell on a pty) and on a serial port (the far end of socat's pty pair); the "Zsend: "
// prompt; the cancel keys; -z.
#include "tests/e2e/session.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>

#include <memory>

namespace {

time_t mtime_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

void set_mtime(const std::string &path, time_t t) {
    timespec times[2] = {{t, 0}, {t, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// The harness's fault relay around a host command, as the host's shell runs it: one byte in
// 10,000 (per_mille 0.1) hit each way. With count, the bytes the command sent are written
// there at its end.
std::string through_relay(int seed, const char *per_mille, const std::string &command,
                          const std::string &count = "") {
    std::string words = sh_quote(FAULT_RELAY) + " " + std::to_string(seed) + " " + per_mille +
                        " " + sh_quote(command);
    return count.empty() ? words : "FAULT_RELAY_COUNT=" + sh_quote(count) + " " + words;
}

enum line_kind { ON_PTY, ON_TCP, ON_SERIAL };
struct line_case {
    const char *program; // kob or kob-fmr
    line_kind kind;      // the shell on kob's own pty, or behind socat: on TCP, or on the
                         // far end of a pty pair that kob opens as a serial port
};

std::string case_name(const ::testing::TestParamInfo<line_case> &info) {
    static const char *const kinds[] = {"_pty", "_tcp", "_serial"};
    return std::string(info.param.program[3] ? "fmr" : "pc98") + kinds[info.param.kind];
}

class ZmodemE2E : public ::testing::TestWithParam<line_case> {
  protected:
    kob_session k;
    pid_t socat = -1;                   // the tcp: host
    std::unique_ptr<serial_peer> port; // the serial port's far end

    // kob on a shell in the session's folder, receiving into down/; its prompt shown.
    void start_on_shell(const std::vector<std::string> &options = {}) {
        k.program = GetParam().program;
        std::system(("mkdir -p " + sh_quote(k.path("down"))).c_str());
        std::vector<std::string> words = options;
        std::vector<std::string> env = {"SHELL=/bin/sh", "PS1=READY$ ",
                                        "KOBDOWNLOAD=" + k.path("down")};
        std::string sh = "cd " + sh_quote(k.dir) + " && PS1='READY$ ' exec /bin/sh -i";
        std::string exec = "SYSTEM:" + sh + ",pty,setsid,ctty,stderr";
        if (GetParam().kind == ON_SERIAL) {
            port = std::make_unique<serial_peer>(k.path("tty"), exec);
            ASSERT_FALSE(port->device.empty());
            words.push_back(port->device);
            env.push_back("KOB_LOCK_DIR=" + k.dir);
        } else if (GetParam().kind == ON_TCP) {
            int port = free_port();
            socat = fork();
            if (socat == 0) {
                std::string listen =
                    "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork";
                execlp("socat", "socat", listen.c_str(), exec.c_str(), nullptr);
                _exit(127);
            }
            // Wait until socat listens.
            wait_until([&] {
                int s = socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                a.sin_port = htons(uint16_t(port));
                bool ok = connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
                close(s);
                return ok;
            });
            // socat serves each connection, the probe's too, with a shell of its own.
            words.push_back("tcp:127.0.0.1:" + std::to_string(port));
        } else {
            words.push_back("pty:");
        }
        k.start(words, env);
        ASSERT_TRUE(k.shows("READY$")) << k.text();
    }
    void TearDown() override {
        if (socat > 0) {
            kill(socat, SIGTERM);
            waitpid(socat, nullptr, 0);
        }
    }
    void type(const std::string &line) {
        k.literal(line);
        k.keys("Enter");
    }
    void leave() {
        k.keys("F1");
        EXPECT_EQ(k.exit_status(), 0);
        EXPECT_EQ(read_file(k.path("stty.after")), read_file(k.path("stty.before")));
    }
};

// The host's sz: kob receives at once into the download folder; a batch of files of the
// sizes that meet block ends; then the host's rz takes them back at the "Zsend: " prompt.
TEST_P(ZmodemE2E, BothWaysStartedByTheHost) {
    start_on_shell();
    const size_t sizes[] = {0, 1, 1023, 1024, 1025, size_t(1) << 20};
    std::vector<std::string> sent;
    std::string names;
    for (size_t i = 0; i < std::size(sizes); i++) {
        std::string name = "f" + std::to_string(i) + ".bin";
        sent.push_back(random_file(k.path(name), sizes[i], uint32_t(i) + 1));
        names += " " + name;
    }
    type("sz" + names);
    ASSERT_TRUE(k.shows("File transfer terminated", 120000)) << k.text();
    for (size_t i = 0; i < sent.size(); i++)
        EXPECT_EQ(read_file(k.path("down/f" + std::to_string(i) + ".bin")), sent[i]) << i;
    ASSERT_TRUE(k.shows("READY$")) << k.text();

    type("mkdir back && cd back && rz");
    ASSERT_TRUE(k.shows("Zsend: ")) << k.text();
    // A shell pattern names them all.
    type("down/f*.bin");
    ASSERT_TRUE(wait_until(
        [&] { return read_file(k.path("back/f5.bin")).size() == sent[5].size(); }, 120000))
        << k.text();
    // The send ends with its last exchange after the last byte is in: keys typed before that
    // are dropped, so the shell's answer tells that kob is back at the terminal.
    ASSERT_TRUE(wait_until([&] {
        type("echo DONE-$((6*7))");
        return k.shows("DONE-42", 1000);
    }, 60000)) << k.text();
    for (size_t i = 0; i < sent.size(); i++)
        EXPECT_EQ(read_file(k.path("back/f" + std::to_string(i) + ".bin")), sent[i]) << i;
    leave();
}

// The abort keys, and CTRL+X five times, end a receive at once and the host's sz with it;
// kob stays, and its shell takes commands again (sz, in the foreground, has ended).
TEST_P(ZmodemE2E, CancelKeysEndTheTransfer) {
    start_on_shell();
    random_file(k.path("big.bin"), size_t(128) << 20, 3);
    struct {
        const char *keys;
    } cases[] = {{"Escape"}, {"C-g"}, {"C-c"}, {"C-x C-x C-x C-x C-x"}};
    int round = 0;
    for (auto &c : cases) {
        SCOPED_TRACE(c.keys);
        std::string mark = "ROUND" + std::to_string(++round);
        type("printf '\\033[H\\033[2J'"); // a clear screen for this round's messages
        ASSERT_TRUE(wait_until([&] { return k.text().find("Cancelled") == std::string::npos; }));
        type("sz big.bin");
        // The transfer is under way: part of the file has come.
        ASSERT_TRUE(
            wait_until([&] { return read_file(k.path("down/big.bin")).size() > 0; }, 60000));
        k.keys(c.keys);
        ASSERT_TRUE(k.shows("Cancelled", 10000)) << k.text();
        // The cancel sequence's bytes that sz did not read reach the shell's line, as
        // with lrzsz's own: CTRL+U clears it first.
        k.keys("C-u");
        type("echo " + mark + "-$((40+2))");
        ASSERT_TRUE(k.shows(mark + "-42", 30000)) << "sz did not end: " << k.text();
        std::system(("rm -f " + sh_quote(k.path("down")) + "/*").c_str());
    }
    leave();
}

// Through a noisy line (the fault relay on the host, one error in 10,000 bytes each way),
// both ways: every file whole, with the size and the modification time it was sent with.
// lrzsz's rz itself sometimes dies of the noise (glibc: "double free detected", after it
// cancels): a run whose host program did not end well is run again, up to three times in
// all, into an empty folder; a fault of kob's fails all three.
TEST_P(ZmodemE2E, NoisyLineBothWays) {
    start_on_shell();
    struct {
        const char *name;
        size_t bytes;
        time_t mtime;
    } files[] = {{"a.bin", size_t(96) << 10, 946'684'800}, {"b.bin", 1025, 1'000'000'000}};
    std::vector<std::string> sent;
    std::string names;
    for (size_t i = 0; i < std::size(files); i++) {
        sent.push_back(random_file(k.path(files[i].name), files[i].bytes, uint32_t(20 + i)));
        set_mtime(k.path(files[i].name), files[i].mtime);
        names += std::string(" ") + files[i].name;
    }
    std::system(("mkdir -p " + sh_quote(k.path("back"))).c_str());
    // The host's command, in the folder, until it ends well: its status comes after a
    // mark of the run's own ("NOISY1back=0"), which the typed line shows as "=$?" only.
    auto until_it_ends_well = [&](const std::string &folder, const std::string &command,
                                  bool asks_names) {
        std::string last;
        for (int run = 1; run <= 3; run++) {
            // The last run's words leave the screen, once kob has given up that transfer
            // (it takes no typing until then: a host program that died without its cancel
            // leaves kob waiting for its answers).
            for (int tries = 0; run > 1 && k.text().find(last) != std::string::npos; tries++) {
                if (tries == 30) return false;
                type("printf '\\033[H\\033[2J'");
                wait_until([&] { return k.text().find(last) == std::string::npos; }, 5000);
            }
            std::system(("rm -f " + sh_quote(k.path(folder)) + "/*").c_str());
            std::string mark = "NOISY" + std::to_string(run) + folder + "=";
            last = mark;
            std::string cd = folder == "back" ? "cd back && " : "";
            type(cd + command + "; echo " + mark + "$?" + (cd.empty() ? "" : "; cd .."));
            if (asks_names) {
                if (!k.shows("Zsend: ")) return false;
                type("down/*.bin");
                if (!wait_until([&] { return k.text().find("Zsend: ") == std::string::npos; }))
                    return false;
            }
            size_t at = std::string::npos;
            auto ended = [&] {
                std::string t = k.text();
                for (size_t p = t.find(mark); p != std::string::npos; p = t.find(mark, p + 1))
                    if (p + mark.size() < t.size() && isdigit(uint8_t(t[p + mark.size()]))) {
                        at = p + mark.size();
                        return t[at] == '0' && !isdigit(uint8_t(t[at + 1]));
                    }
                return false;
            };
            if (wait_until([&] { return ended() || at != std::string::npos; }, 180000) && ended())
                return true;
            if (at == std::string::npos) return false; // it did not end at all
        }
        return false;
    };
    ASSERT_TRUE(until_it_ends_well("down", through_relay(3, "0.1", "sz" + names), false))
        << k.text();
    ASSERT_TRUE(until_it_ends_well("back", through_relay(4, "0.1", "rz"), true)) << k.text();
    for (size_t i = 0; i < std::size(files); i++) {
        SCOPED_TRACE(files[i].name);
        for (const char *where : {"down/", "back/"}) {
            std::string got = k.path(std::string(where) + files[i].name);
            EXPECT_EQ(read_file(got), sent[i]) << where << "\n" << k.text();
            EXPECT_EQ(mtime_of(got), files[i].mtime) << where;
        }
    }
    leave();
}

// A receive cut at half (the host's sz killed), cancelled, and sent again with sz -r: the
// file ends identical, and what was kept is not sent again (at most 5 % of the file twice,
// counted as the bytes sz put on the line). The relay kills sz when it has passed 60 % of
// the file's size in line bytes, so the cut comes at the same point however fast the machine.
TEST_P(ZmodemE2E, CutReceiveResumes) {
    start_on_shell();
    size_t n = size_t(8) << 20;
    std::string sent = random_file(k.path("big.bin"), n, 9);
    std::string part = k.path("down/big.bin");
    type("FAULT_RELAY_CUT=" + std::to_string(n / 10 * 6) + " " +
         through_relay(2, "0", "sz big.bin"));
    ASSERT_TRUE(wait_until([&] { return read_file(part).size() >= n / 2; }, 60000)) << k.text();
    k.keys("Escape");
    ASSERT_TRUE(k.shows("Cancelled", 30000)) << k.text();
    size_t kept = read_file(part).size();
    ASSERT_GE(kept, n / 2);
    ASSERT_LT(kept, n);
    ASSERT_EQ(read_file(part), sent.substr(0, kept));
    // The cancel's bytes reached the shell's line once the relay had ended: a line feed ends
    // that line (the shell finds no such command), and stty makes sure of the modes.
    k.keys("C-j");
    k.literal("stty sane; echo SANE-$((4+4))");
    k.keys("C-j");
    ASSERT_TRUE(k.shows("SANE-8")) << k.text();
    type(through_relay(1, "0", "sz -r big.bin", k.path("carried")) + "; echo RESUMED-$((8+8))");
    ASSERT_TRUE(k.shows("RESUMED-16", 120000)) << k.text();
    EXPECT_EQ(read_file(part), sent);
    // The rest, with its escapes (some 3 % for random bytes) and frames, and 5 % of the
    // file at most besides.
    size_t carried = size_t(std::atoll(read_file(k.path("carried")).c_str()));
    EXPECT_GT(carried, n - kept);
    EXPECT_LE(double(carried), double(n - kept) * 1.04 + double(n) * 0.05) << "kept " << kept;
    leave();
}

// ほげ.txt from a host in each coding system (F3 steps through them) lands as ほげ.txt, and
// goes back in the line's coding system, named by a pattern and typed in Japanese at the
// "Zsend: " prompt.
TEST_P(ZmodemE2E, JapaneseNamesInEachCodingSystem) {
    start_on_shell({"-u"});
    struct {
        const char *printf_name; // the name's bytes in the coding system, for printf
        const char *bytes;
    } cases[] = {
        {"\\343\\201\\273\\343\\201\\222.txt", "ほげ.txt"},                 // utf-8
        {"\\033$B$[$2\\033(B.txt", "\033$B$[$2\033(B.txt"},            // junet
        {"\\244\\333\\244\\262.txt", "\xa4\xdb\xa4\xb2.txt"},           // euc-japan
        {"\\202\\331\\202\\260.txt", "\x82\xd9\x82\xb0.txt"},           // ms-kanji
    };
    int round = 0;
    for (auto &c : cases) {
        SCOPED_TRACE(round);
        std::string sent = random_file(k.path("src.bin"), 2000, uint32_t(round));
        std::string mark = "NAMES" + std::to_string(round++);
        type("rm -rf back; n=\"$(printf '" + std::string(c.printf_name) +
             "')\"; cp src.bin \"$n\"; sz \"$n\"; rm \"$n\"; echo " + mark + "-$((1+1))");
        ASSERT_TRUE(k.shows(mark + "-2", 60000)) << k.text();
        EXPECT_EQ(read_file(k.path("down/ほげ.txt")), sent);
        type("mkdir back && cd back && rz; cd ..; echo " + mark + "-$((2+2))");
        ASSERT_TRUE(k.shows("Zsend: ")) << k.text();
        type("down/*.txt");
        ASSERT_TRUE(k.shows(mark + "-4", 60000)) << k.text();
        EXPECT_EQ(read_file(k.path("back/" + std::string(c.bytes))), sent);
        // The name typed at the prompt in Japanese, as the user's terminal sends it.
        type("rm -rf back; mkdir back && cd back && rz; cd ..; echo " + mark + "-$((3+3))");
        ASSERT_TRUE(k.shows("Zsend: ")) << k.text();
        type("down/ほげ.txt");
        ASSERT_TRUE(k.shows(mark + "-6", 60000)) << k.text();
        EXPECT_EQ(read_file(k.path("back/" + std::string(c.bytes))), sent) << "typed";
        std::remove(k.path("down/ほげ.txt").c_str());
        k.keys("F3");
    }
    leave();
}

// A name that exists: the status field asks; RETURN keeps both, o replaces, s skips.
TEST_P(ZmodemE2E, ExistingNameAsks) {
    start_on_shell();
    std::string first = random_file(k.path("a.txt"), 100, 1);
    type("sz a.txt; echo FIRST-$((3+3))");
    ASSERT_TRUE(k.shows("FIRST-6")) << k.text();
    EXPECT_EQ(read_file(k.path("down/a.txt")), first);
    struct {
        const char *answer;
        const char *lands; // where the new copy goes; a.txt keeps what it had otherwise
    } cases[] = {{"", "a.1.txt"}, {"s", nullptr}, {"o", "a.txt"}};
    int round = 0;
    for (auto &c : cases) {
        SCOPED_TRACE(c.answer);
        std::string mark = "ASKS" + std::to_string(round);
        std::string next = random_file(k.path("a.txt"), 200, uint32_t(10 + round++));
        std::string before = read_file(k.path("down/a.txt"));
        type("sz a.txt; echo " + mark + "-$((3+3))");
        ASSERT_TRUE(k.shows("Exists; o)ver k)eep both s)kip: ")) << k.text();
        type(c.answer);
        ASSERT_TRUE(k.shows(mark + "-6", 60000)) << k.text();
        if (c.lands) {
            EXPECT_EQ(read_file(k.path(std::string("down/") + c.lands)), next);
        }
        if (!c.lands || std::string(c.lands) != "a.txt") {
            EXPECT_EQ(read_file(k.path("down/a.txt")), before);
        }
    }
    EXPECT_FALSE(file_exists(k.path("down/a.2.txt")));
    leave();
}

// A file that the host's rz will not take (it has one of that name, and lrzsz's rz keeps
// it) is said to be skipped; the host's file stays as it was.
TEST_P(ZmodemE2E, AFileTheHostKeepsIsSaidToBeSkipped) {
    start_on_shell();
    std::system(("mkdir -p " + sh_quote(k.path("mine")) + " " + sh_quote(k.path("host"))).c_str());
    random_file(k.path("mine/a.txt"), 100, 1);
    std::string theirs = random_file(k.path("host/a.txt"), 50, 2);
    type("cd host && rz; cd ..; echo KEPT-$((4+4))");
    ASSERT_TRUE(k.shows("Zsend: ")) << k.text();
    type("mine/a.txt");
    ASSERT_TRUE(k.shows("KEPT-8", 60000)) << k.text();
    EXPECT_TRUE(k.shows("Skipped by the receiver: a.txt")) << k.text();
    EXPECT_EQ(read_file(k.path("host/a.txt")), theirs);
    leave();
}

// Names that would be paths, options or dot files, or that hold control characters, each
// land in the download folder as a plain name; nothing is written anywhere else.
TEST_P(ZmodemE2E, HostileNamesLandInTheFolder) {
    start_on_shell();
    std::system(("mkdir -p " + sh_quote(k.path("etc"))).c_str());
    std::string a = random_file(k.path("-rf"), 10, 1);
    std::string b = random_file(k.path(".profile"), 20, 2);
    std::string c = random_file(k.path("a\001b"), 30, 3);
    std::string d = random_file(k.path("etc/passwd"), 40, 4);
    type("sz -- -rf .profile \"$(printf 'a\\001b')\"; sz -f \"$PWD/etc/passwd\"; echo HOSTILE-$((5+5))");
    ASSERT_TRUE(k.shows("HOSTILE-10", 60000)) << k.text();
    EXPECT_EQ(read_file(k.path("down/_rf")), a);
    EXPECT_EQ(read_file(k.path("down/_profile")), b);
    EXPECT_EQ(read_file(k.path("down/a_b")), c);
    EXPECT_EQ(read_file(k.path("down/passwd")), d);
    EXPECT_EQ(std::system(("test $(ls -A " + sh_quote(k.path("down")) + " | wc -l) -eq 4").c_str()), 0);
    EXPECT_EQ(read_file(k.path("etc/passwd")), d); // the host's own file is left alone
    leave();
}

// A text with ** and even a header's start in it never starts a transfer: only a whole
// valid header does.
TEST_P(ZmodemE2E, TextWithPadsStartsNothing) {
    start_on_shell();
    type("printf '**B0 ** \\030B00 and **\\030B0000000000000x and **\\030B01000000230000 done\\n'");
    ASSERT_TRUE(k.shows("done\n")) << k.text();
    type("echo still-$((1+1))");
    ASSERT_TRUE(k.shows("still-2")) << k.text();
    EXPECT_EQ(k.text().find("ZMODEM"), std::string::npos);
    leave();
}

// With -z, the host's sz starts nothing: its header shows as text, and the file never
// comes.
TEST_P(ZmodemE2E, NoAutoStartWithZ) {
    start_on_shell({"-z"});
    random_file(k.path("a.bin"), 100, 4);
    type("sz a.bin");
    ASSERT_TRUE(k.shows("B00000000000000")) << k.text();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_FALSE(file_exists(k.path("down/a.bin")));
    k.keys("C-x C-x C-x C-x C-x C-x C-x C-x C-x C-x");
    ASSERT_TRUE(k.shows("READY$", 30000));
    leave();
}

INSTANTIATE_TEST_SUITE_P(Lines, ZmodemE2E,
                         ::testing::Values(line_case{"kob", ON_PTY}, line_case{"kob-fmr", ON_PTY},
                                           line_case{"kob", ON_TCP}, line_case{"kob-fmr", ON_TCP},
                                           line_case{"kob", ON_SERIAL},
                                           line_case{"kob-fmr", ON_SERIAL}),
                         case_name);

} // namespace
