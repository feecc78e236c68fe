// XMODEM as a user runs it: lrzsz on the host, F7 or F4 in kob, the name typed at the
// prompt; and the abort keys while the peer never stops sending.
#include "tests/e2e/session.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

namespace {

// A command key, then a name typed at its prompt.
void type_at_prompt(kob_session &k, const char *key, const char *name) {
    k.keys(key);
    k.literal(name);
    k.keys("Enter");
}

// kob on a shell, its prompt shown.
void start_on_shell(kob_session &k) {
    k.start({"pty:"}, {"SHELL=/bin/sh", "PS1=READY$ "});
    ASSERT_TRUE(k.shows("READY$"));
}

// F7 with src.bin typed at the prompt: the transfer ends, rx wrote what was sent (padded to
// whole blocks), and F1 ends kob.
void send_and_leave(kob_session &k, const std::string &sent) {
    type_at_prompt(k, "F7", "src.bin");
    ASSERT_TRUE(k.shows("File transfer terminated", 90000)) << k.text();
    ASSERT_TRUE(wait_until(
        [&] { return read_file(k.path("dst.bin")).size() == block_padded(sent).size(); }));
    EXPECT_EQ(read_file(k.path("dst.bin")), block_padded(sent));
    k.keys("F1");
    EXPECT_EQ(k.exit_status(), 0);
}

// The usual order: `rx` on the host first, its message read, then F7. rx's first NAK has
// come and gone (shown on the screen) before F7; the sender waits for the next one.
TEST(XmodemE2E, SendToRxStartedFirst) {
    kob_session k;
    std::string sent = random_file(k.path("src.bin"), 3000, 7);
    start_on_shell(k);
    k.literal("rx dst.bin");
    k.keys("Enter");
    ASSERT_TRUE(k.shows("ready to receive"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    send_and_leave(k, sent);
}

// F7 first, the receiver a few seconds later.
TEST(XmodemE2E, SendToRxStartedAfter) {
    kob_session k;
    std::string sent = random_file(k.path("src.bin"), 1000, 8);
    k.start({"pty:sleep 4; exec rx dst.bin"});
    ASSERT_TRUE(k.shows("F10: Connect"));
    send_and_leave(k, sent);
}

// A peer that floods the line once the sender waits, with cursor-home sequences that
// leave the screen as it is: ESC ends the sender's wait at once with its message,
// whichever wait it is in.
TEST(XmodemE2E, EscapeWhileThePeerKeepsSending) {
    struct {
        const char *name;
        const char *before_flood; // what the peer sends first
        const char *message;
    } cases[] = {
        {"start wait", "", "No carrier"},
        {"answer wait", "printf '\\025'; exec 3<&0; cat <&3 >/dev/null &", "Timeout"},
    };
    for (auto &c : cases) {
        kob_session k;
        random_file(k.path("src.bin"), 1000, 9);
        std::ofstream(k.path("flood.sh"))
            << "stty raw -echo; while [ ! -e go ]; do sleep 0.1; done; " << c.before_flood
            << " yes \"$(printf '\\033[H')\" | tr -d '\\n'\n";
        k.start({"pty:exec sh flood.sh"});
        ASSERT_TRUE(k.shows("F10: Connect")) << c.name;
        type_at_prompt(k, "F7", "src.bin");
        ASSERT_TRUE(k.shows("Sending file: src.bin")) << c.name;
        std::ofstream(k.path("go")).close();
        std::this_thread::sleep_for(std::chrono::seconds(3)); // the flood is on
        k.keys("Escape");
        EXPECT_TRUE(k.shows(c.message, 5000)) << c.name;
        // The flood goes on; a quit signal still ends kob the ordinary way.
        kill(k.pid(), SIGTERM);
        EXPECT_EQ(k.exit_status(), 0) << c.name;
        EXPECT_EQ(read_file(k.path("stty.after")), read_file(k.path("stty.before"))) << c.name;
    }
}

} // namespace

namespace {

// The pids of the processes whose command line holds `text`.
std::vector<pid_t> pids_with(const std::string &text) {
    std::vector<pid_t> pids;
    std::string out = "/tmp/kob_pids_" + std::to_string(getpid());
    std::system(("pgrep -f " + sh_quote(text) + " > " + out).c_str());
    std::istringstream in(read_file(out));
    std::remove(out.c_str());
    for (pid_t p; in >> p;) pids.push_back(p);
    return pids;
}

} // namespace

// The host's sx killed in the middle of a receive (F4), on a pty: line and behind a TCP host:
// the lost carrier ends the transfer at once with "No carrier", not after its timeouts, and
// what had come is in the file.
TEST(XmodemE2E, ASenderThatIsKilledEndsTheReceiveAtOnce) {
    const char *lines[] = {"pty", "tcp"};
    for (const char *line : lines) {
        SCOPED_TRACE(line);
        kob_session k;
        std::string sent = random_file(k.path("src.bin"), 8 << 20, 11);
        std::string sx = "exec sx -q " + k.path("src.bin");
        std::optional<socat_host> host;
        if (std::string(line) == "tcp") host.emplace("SYSTEM:" + sx);
        k.start({host ? host->line() : "pty:" + sx});
        ASSERT_TRUE(k.shows("F10: Connect"));
        type_at_prompt(k, "F4", "dst.bin");
        ASSERT_TRUE(wait_until([&] { return read_file(k.path("dst.bin")).size() >= 64 * 1024; }));
        std::vector<pid_t> senders = pids_with("^sx -q " + k.path("src.bin"));
        ASSERT_FALSE(senders.empty());
        for (pid_t p : senders) kill(p, SIGKILL);
        EXPECT_TRUE(k.shows("No carrier", 20000)) << k.text();
        std::string got = read_file(k.path("dst.bin"));
        EXPECT_EQ(got.size() % 128, 0u);
        EXPECT_GT(got.size(), 0u);
        EXPECT_TRUE(sent.compare(0, got.size(), got) == 0) << "the file holds what came";
        k.keys("F1");
        EXPECT_EQ(k.exit_status(), 0);
    }
}

// An upload (F6) into a host that closes after taking 2000 bytes ends with the carrier: the
// line says NO CARRIER, and F1 (dropped while an upload runs) ends kob. Paced with -w so
// that an upload that went on into the gone line would take hours.
TEST(XmodemE2E, AnUploadEndsWhenTheHostGoes) {
    kob_session k;
    std::string text;
    for (int i = 0; text.size() < (1 << 20); ++i) text += "upload line " + std::to_string(i) + "\n";
    std::ofstream(k.path("up.txt"), std::ios::binary) << text;
    socat_host host("SYSTEM:head -c 2000 > " + sh_quote(k.path("got.bin")));
    k.start({"-w200", host.line()});
    ASSERT_TRUE(k.shows("F10: Connect"));
    type_at_prompt(k, "F6", "up.txt");
    EXPECT_TRUE(k.shows("NO CARRIER", 60000));
    k.keys("F1");
    EXPECT_EQ(k.exit_status(20000), 0) << "the upload has ended";
    EXPECT_EQ(read_file(k.path("got.bin")), text.substr(0, 2000));
}
