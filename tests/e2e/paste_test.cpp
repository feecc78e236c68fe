// Pastes and abort keys as a user meets them: one terminal write of many keys into a host
// that reads them (every byte compared), F1 behind a paste into a host that reads nothing,
// and ESC, CTRL+G and CTRL+C ending XMODEM's wait whatever the peer sends, on a pty: line,
// a tcp: host of the test's own and a serial port (the far end of socat's pty pair).
#include "tests/e2e/session.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <cstring>

namespace {

// Printable ASCII, the same in every coding system, reproducible.
std::string paste_text(size_t n) {
    std::string s(n, ' ');
    uint32_t x = 12345;
    for (char &c : s) {
        x = x * 1103515245 + 12345;
        c = char(0x21 + (x >> 16) % 94);
    }
    return s;
}

void paste(kob_session &k, const std::string &text) {
    std::ofstream(k.path("paste.txt"), std::ios::binary) << text;
    k.tmux("load-buffer " + sh_quote(k.path("paste.txt")));
    k.tmux("paste-buffer -t kob");
}

// Bytes a confused peer might send: none of them NAK or CAN, so none starts or ends a send.
constexpr char STRAY[] = "login: \r\n+++ATH0\r\n";

// A TCP host on the loopback: accepts one connection, then behaves as told until stopped;
// what it reads is kept.
struct tcp_host {
    enum kind { READS, READS_NOTHING, SENDS_NOTHING, FLOODS, TRICKLES_NULS, STRAY_BYTES };
    int listener = -1, port = 0;
    kind how = READS;
    std::atomic<bool> stop{false};
    std::atomic<bool> go{true}; // the behaviour starts once this is set
    std::atomic<size_t> got_size{0};
    std::string got;
    std::mutex lock; // got, between the host's thread and the test
    std::thread th;

    explicit tcp_host(kind k) : how(k) {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a);
        listen(listener, 1);
        socklen_t len = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        th = std::thread([this] { run(); });
    }
    ~tcp_host() {
        stop = true;
        th.join();
        close(listener);
    }
    std::string line() const { return "tcp:127.0.0.1:" + std::to_string(port); }

    void run() {
        pollfd p{listener, POLLIN, 0};
        while (!stop && poll(&p, 1, 50) <= 0) {
        }
        if (stop) return;
        int c = accept(listener, nullptr, nullptr);
        if (how == READS_NOTHING) {
            int small = 4096;
            setsockopt(c, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        }
        // A flood of cursor-home sequences: it leaves the screen, and kob's messages, as
        // they are.
        char buf[65535];
        for (size_t i = 0; i < sizeof buf; i += 3) memcpy(buf + i, "\x1b[H", 3);
        while (!stop && !go)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        while (!stop) {
            if (how == READS) {
                pollfd q{c, POLLIN, 0};
                if (poll(&q, 1, 50) <= 0) continue;
                ssize_t n = read(c, buf, sizeof buf);
                if (n <= 0) break;
                std::lock_guard<std::mutex> hold(lock);
                got.append(buf, size_t(n));
                got_size = got.size();
            } else if (how == FLOODS) {
                if (send(c, buf, sizeof buf, MSG_NOSIGNAL) < 0) break;
            } else if (how == TRICKLES_NULS) {
                char nuls[16] = {};
                if (send(c, nuls, sizeof nuls, MSG_NOSIGNAL) < 0) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            } else if (how == STRAY_BYTES) {
                if (send(c, STRAY, sizeof STRAY - 1, MSG_NOSIGNAL) < 0) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        close(c);
    }
};

// Pastes into cat: all of it arrives, in order, whatever its size and the line.
TEST(Paste, EveryByteOfAPasteReachesTheHostInOrder) {
    for (const char *line : {"pty", "tcp"}) {
        for (size_t n : {size_t(300), size_t(20000), size_t(100000)}) {
            SCOPED_TRACE(std::string(line) + " " + std::to_string(n));
            kob_session k;
            std::string text = paste_text(n);
            std::unique_ptr<tcp_host> host;
            std::function<std::string()> received;
            if (std::string(line) == "tcp") {
                host = std::make_unique<tcp_host>(tcp_host::READS);
                k.start({host->line()});
                tcp_host *h = host.get();
                // Without the Xoff and Xon of the line holds around the clock's reads.
                received = [h] {
                    std::lock_guard<std::mutex> hold(h->lock);
                    std::string got = h->got;
                    std::erase_if(got, [](char c) { return c == 0x11 || c == 0x13; });
                    return got;
                };
                ASSERT_TRUE(k.shows("F10: Connect"));
            } else {
                k.start({"pty:stty raw -echo; echo READY; exec cat > got.txt"});
                received = [&k] { return read_file(k.path("got.txt")); };
                ASSERT_TRUE(k.shows("READY"));
            }
            paste(k, text);
            EXPECT_TRUE(wait_until([&] { return received().size() >= n; }, 60000))
                << received().size() << " of " << n;
            std::string got = received();
            EXPECT_EQ(got.size(), n);
            EXPECT_TRUE(got == text) << "first difference at "
                                     << std::mismatch(got.begin(), got.end(), text.begin(),
                                                      text.begin() + long(std::min(n, got.size())))
                                                .first -
                                            got.begin();
            k.keys("F1");
            EXPECT_EQ(k.exit_status(), 0);
        }
    }
}

// A paste far larger than every buffer on the way, into a host that reads none of it: the
// keys that do not fit are dropped, and F1 typed behind them ends kob.
TEST(Paste, F1BehindAMegabyteIntoAHostThatReadsNothingLeaves) {
    for (const char *line : {"pty", "tcp"}) {
        SCOPED_TRACE(line);
        kob_session k;
        std::unique_ptr<tcp_host> host;
        if (std::string(line) == "tcp") {
            host = std::make_unique<tcp_host>(tcp_host::READS_NOTHING);
            k.start({host->line()});
            ASSERT_TRUE(k.shows("F10: Connect"));
        } else {
            k.start({"pty:stty raw -echo; echo READY; exec sleep 1000"});
            ASSERT_TRUE(k.shows("READY"));
        }
        paste(k, paste_text(1 << 20));
        k.keys("F1");
        EXPECT_EQ(k.exit_status(60000), 0);
        EXPECT_EQ(read_file(k.path("stty.after")), read_file(k.path("stty.before")));
    }
}

// F7's wait for the receiver's start: each abort key ends it at once, with its message,
// whatever the peer sends meanwhile (without a key it lasts a minute).
TEST(Paste, AbortKeysEndXmodemsWaitWhateverThePeerSends) {
    struct peer {
        const char *name;
        tcp_host::kind tcp;
        const char *program; // the peer on a pty: line or a serial port
    } peers[] = {
        {"nothing", tcp_host::SENDS_NOTHING, "exec sleep 1000"},
        {"a flood", tcp_host::FLOODS, "yes \"$(printf '\\033[H')\" | tr -d '\\n'"},
        {"a trickle of NULs", tcp_host::TRICKLES_NULS,
         "while :; do printf '\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0'; sleep 0.005; done"},
        {"stray bytes", tcp_host::STRAY_BYTES,
         "while :; do printf 'login: \\r\\n+++ATH0\\r\\n'; sleep 0.005; done"},
    };
    // The peer starts once the sender waits (a flood would scroll kob's banner away).
    for (const char *line : {"pty", "tcp", "serial"}) {
        for (const peer &p : peers) {
            for (const char *key : {"Escape", "C-g", "C-c"}) {
                SCOPED_TRACE(std::string(line) + ", " + p.name + ", " + key);
                kob_session k;
                std::ofstream(k.path("src.bin")) << std::string(1000, 'a');
                std::unique_ptr<tcp_host> host;
                std::unique_ptr<serial_peer> port;
                std::string wait_go = "while [ ! -e " + sh_quote(k.path("go")) +
                                      " ]; do sleep 0.05; done; ";
                if (std::string(line) == "tcp") {
                    host = std::make_unique<tcp_host>(p.tcp);
                    host->go = false;
                    k.start({host->line()});
                } else if (std::string(line) == "serial") {
                    std::ofstream(k.path("peer.sh")) << wait_go << p.program << "\n";
                    port = std::make_unique<serial_peer>(k.path("tty"),
                                                         "SYSTEM:sh " + k.path("peer.sh"));
                    ASSERT_FALSE(port->device.empty());
                    k.start({port->device}, {"KOB_LOCK_DIR=" + k.dir});
                } else {
                    k.start({"pty:stty raw -echo; " + wait_go + p.program});
                }
                ASSERT_TRUE(k.shows("F10: Connect"));
                k.keys("F7");
                k.literal("src.bin");
                k.keys("Enter");
                ASSERT_TRUE(k.shows("Sending file: src.bin")) << k.text();
                if (host) host->go = true;
                std::ofstream(k.path("go")).close();
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                k.keys(key);
                EXPECT_TRUE(k.shows("No carrier", 10000)) << k.text();
                k.keys("F1");
                EXPECT_EQ(k.exit_status(), 0);
            }
        }
    }
}

} // namespace
