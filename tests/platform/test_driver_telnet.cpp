// The telnet: line's codec, seen from the far end of the socket: the options it asks for
// and answers, IAC both ways (also where a byte pair straddles the end of a small ring),
// CR NUL outside BINARY, and the end of the call.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "comm/comm.h"
#include "line_peer.h"
#include "platform/driver/driver.h"

namespace {

const std::string IAC = "\xff";
std::string cmd(int verb, int option) {
    return IAC + char(verb) + char(option);
}
constexpr int WILL = 251, WONT = 252, DO = 253, DONT = 254, SB = 250, SE = 240;
constexpr int BINARY = 0, ECHO = 1, SGA = 3, STATUS = 5, TIMING_MARK = 6, TTYPE = 24, NAWS = 31,
              LINEMODE = 34, COMPORT = 44;

// What the line says first, before the host said anything.
const std::string OPENING = cmd(WILL, BINARY) + cmd(DO, BINARY) + cmd(WILL, SGA) + cmd(DO, SGA) +
                            cmd(WILL, TTYPE) + cmd(WILL, NAWS);

// The doubled IAC of data.
std::string doubled(const std::string &s) {
    std::string out;
    for (char c : s)
        out += c == '\xff' ? IAC + IAC : std::string(1, c);
    return out;
}

// The far end of a telnet: line, opened with the program's buffers of the sizes given.
struct telnet_peer {
    tcp_listener listener;
    int fd = -1;
    bool open(int16_t recv_size, int16_t send_size) {
        listener = listen_loopback();
        std::string name = "telnet:127.0.0.1:" + std::to_string(listener.port);
        if (!comm_open(name.c_str(), recv_size, send_size)) return false;
        fd = accept_within(listener, WAIT_MS);
        return fd >= 0 && read_fd(fd, OPENING.size(), WAIT_MS) == OPENING;
    }
    // Sends bytes and keeps the line's reader going until want bytes came back, or the line
    // was quiet for a while; what came back, and in *shown what the program received.
    std::string exchange(const std::string &bytes, size_t want, std::string *shown = nullptr) {
        write_fd(fd, bytes);
        std::string got;
        wait_for(
            [&] {
                uint16_t n = comm_read_block();
                if (shown) shown->append(reinterpret_cast<const char *>(rx_block), n);
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 0) == 1) {
                    char buf[4096];
                    ssize_t r = read(fd, buf, sizeof buf);
                    if (r > 0) got.append(buf, size_t(r));
                }
                return got.size() >= want;
            },
            WAIT_MS);
        return got;
    }
    // Both ways in BINARY: the host agrees, and the program has seen that before "go".
    void binary() {
        std::string shown;
        exchange(cmd(DO, BINARY) + cmd(WILL, BINARY) + "go", 0, &shown);
        ASSERT_TRUE(wait_for(
            [&] {
                uint16_t n = comm_read_block();
                shown.append(reinterpret_cast<const char *>(rx_block), n);
                return shown == "go";
            },
            WAIT_MS));
    }
    ~telnet_peer() {
        comm_close();
        if (fd >= 0) close(fd);
        close_listener(listener);
    }
};

void type(const std::string &s) {
    for (char c : s)
        comm_put_char(uint8_t(c));
}

// A probe whose answer ends every exchange: TIMING-MARK is refused, each time it is asked.
const std::string PROBE = cmd(DO, TIMING_MARK);
const std::string PROBE_ANSWER = cmd(WONT, TIMING_MARK);

} // namespace

TEST(TelnetLine, AnswersOnlyTheOptionsItTakesAndNeverTwice) {
    struct row {
        const char *what;
        std::string host_says;
        std::string answer;
    } rows[] = {
        {"terminal type", cmd(DO, TTYPE) + IAC + char(SB) + char(TTYPE) + '\1' + IAC + char(SE),
         IAC + char(SB) + char(TTYPE) + '\0' + "kob" + IAC + char(SE)},
        {"window size: the terminal area", cmd(DO, NAWS),
         IAC + char(SB) + char(NAWS) + '\0' + char(80) + '\0' + char(24) + IAC + char(SE)},
        {"echo from the host, asked twice", cmd(WILL, ECHO) + cmd(WILL, ECHO), cmd(DO, ECHO)},
        {"echo from us", cmd(DO, ECHO), cmd(WONT, ECHO)},
        {"the host's go-ahead suppressed, as asked", cmd(WILL, SGA), ""},
        {"line mode", cmd(DO, LINEMODE), cmd(WONT, LINEMODE)},
        {"status", cmd(WILL, STATUS), cmd(DONT, STATUS)},
        {"com port on a plain telnet line", cmd(DO, COMPORT), cmd(WONT, COMPORT)},
        {"echo from the host, again when it is on", cmd(WILL, ECHO), ""},
        {"echo ended by the host", cmd(WONT, ECHO), cmd(DONT, ECHO)},
    };
    telnet_peer peer;
    ASSERT_TRUE(peer.open(1024, 1024));
    for (const row &r : rows) {
        std::string shown;
        std::string want = r.answer + PROBE_ANSWER;
        EXPECT_EQ(peer.exchange(r.host_says + PROBE, want.size(), &shown), want) << r.what;
        EXPECT_EQ(shown, "") << r.what << ": no negotiation byte is received as data";
    }
}

TEST(TelnetLine, OutsideBinaryCrGoesAsCrNulAndComesBack) {
    struct row {
        const char *what;
        std::string typed, on_wire;   // program to host
        std::string from_host, shown; // host to program
        std::string answer = "";      // what the program answers the host
    } rows[] = {
        {"CR", "a\rb", std::string("a\r\0b", 4), std::string("a\r\0b", 4), "a\rb"},
        {"CR LF stays a new line", "x\r\n", std::string("x\r\0\n", 4), "x\r\ny", "x\r\ny"},
        {"IAC", "\xff", "\xff\xff", "p\xff\xffq", "p\xffq"},
        {"a command inside the data", "", "", "p" + cmd(DO, LINEMODE) + "q", "pq",
         cmd(WONT, LINEMODE)},
        {"a NUL not after CR stays", "", "", std::string("n\0m", 3), std::string("n\0m", 3)},
    };
    telnet_peer peer;
    ASSERT_TRUE(peer.open(1024, 1024));
    for (const row &r : rows) {
        type(r.typed);
        EXPECT_EQ(read_fd(peer.fd, r.on_wire.size(), r.on_wire.empty() ? 0 : WAIT_MS), r.on_wire)
            << r.what;
        std::string shown;
        std::string want = r.answer + PROBE_ANSWER;
        EXPECT_EQ(peer.exchange(r.from_host + PROBE, want.size(), &shown), want) << r.what;
        shown += comm_read_until_quiet(50, WAIT_MS);
        EXPECT_EQ(shown, r.shown) << r.what;
    }
    // A CR at the end of one segment, its NUL at the start of the next.
    std::string shown;
    peer.exchange("c\r" + PROBE, PROBE_ANSWER.size(), &shown);
    peer.exchange(std::string("\0d", 2) + PROBE, PROBE_ANSWER.size(), &shown);
    shown += comm_read_until_quiet(50, WAIT_MS);
    EXPECT_EQ(shown, "c\rd");
}

// Small rings (16 bytes), so that IAC pairs and CR fall on every place of the ring's end.
TEST(TelnetLine, InBinaryEveryByteGoesBothWaysAcrossTheRingsEnds) {
    telnet_peer peer;
    ASSERT_TRUE(peer.open(16, 16));
    ASSERT_NO_FATAL_FAILURE(peer.binary());
    std::string all;
    pattern p;
    for (int i = 0; i < 3 * 256; ++i)
        all += char(i % 256);
    for (int i = 0; i < 8192; ++i)
        all += char(p.next() | (i % 3 == 0 ? 0xF0 : 0));
    type(all);
    EXPECT_EQ(read_fd(peer.fd, doubled(all).size(), WAIT_MS), doubled(all));
    ASSERT_TRUE(write_fd(peer.fd, doubled(all) + "end"));
    EXPECT_EQ(comm_read_until(all + "end", WAIT_MS), all + "end");
}

TEST(TelnetLine, TheCarrierEndsWithTheConnectionAfterAllTheHostSent) {
    telnet_peer peer;
    ASSERT_TRUE(peer.open(1024, 1024));
    EXPECT_TRUE(comm_carrier());
    EXPECT_TRUE(comm_hangs_up());
    EXPECT_FALSE(comm_send_break()) << "no break on a telnet line";
    EXPECT_FALSE(comm_drop_dtr()) << "no DTR on a telnet line";
    ASSERT_TRUE(write_fd(peer.fd, "bye" + cmd(WILL, ECHO) + "!"));
    close(peer.fd);
    peer.fd = -1;
    ASSERT_TRUE(wait_for([] { return !comm_carrier(); }, WAIT_MS));
    EXPECT_EQ(comm_read_until("NO CARRIER\r\n", WAIT_MS), "bye!\r\nNO CARRIER\r\n");
}

TEST(TelnetLine, ThePortIs23UnlessNamed) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(23);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 1) != 0) {
        close(fd);
        GTEST_SKIP() << "127.0.0.1:23 cannot be had here";
    }
    ASSERT_TRUE(comm_open("telnet:127.0.0.1", 1024, 1024));
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, WAIT_MS), 1) << "the line connected to port 23";
    int far_end = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    EXPECT_EQ(read_fd(far_end, OPENING.size(), WAIT_MS), OPENING);
    comm_close();
    close(far_end);
    close(fd);
}

namespace {

// The far end of an rfc2217: line that takes COM-PORT and answers each command with its
// value, but the command `refuse` with `instead` (with `notices`, a line-state notice comes
// in the same segment after each answer); it serves until the line has sent all its
// commands (or closed), then leaves the socket to the test.
struct comport_server {
    tcp_listener listener = listen_loopback();
    int fd = -1;
    std::string commands; // each command's byte and value, as the line sent them
    std::thread thread;
    comport_server(int refuse, std::string instead, bool notices = false) {
        thread = std::thread([this, refuse, instead, notices] {
            fd = accept_within(listener, WAIT_MS);
            const std::string opening = cmd(WILL, BINARY) + cmd(DO, BINARY) + cmd(WILL, SGA) +
                                        cmd(DO, SGA) + cmd(WILL, COMPORT);
            if (fd < 0 || read_fd(fd, opening.size(), WAIT_MS) != opening) return;
            write_fd(fd, cmd(DO, COMPORT));
            const std::string sb = IAC + char(SB) + char(COMPORT), se = IAC + char(SE);
            std::string in;
            // Baud rate, data size, parity, stop size, flow, DTR, RTS.
            for (int n = 0; n < 7;) {
                std::string more = read_fd(fd, 1, WAIT_MS);
                if (more.empty()) return;
                in += more;
                size_t start = in.find(sb), end = in.find(se);
                if (start == std::string::npos || end == std::string::npos) continue;
                std::string c = in.substr(start + sb.size(), end - start - sb.size());
                in.erase(0, end + se.size());
                commands += c + ";";
                std::string value = c[0] == refuse ? instead : c.substr(1);
                std::string notice = notices ? sb + char(106) + char(0x60) + se : "";
                write_fd(fd, sb + char(c[0] + 100) + value + se + notice);
                ++n;
            }
        });
    }
    std::string line(const std::string &words) const {
        return "rfc2217:127.0.0.1:" + std::to_string(listener.port) + words;
    }
    void join() {
        if (thread.joinable()) thread.join();
    }
    ~comport_server() {
        join();
        if (fd >= 0) close(fd);
        close_listener(listener);
    }
};

constexpr int SET_BAUDRATE = 1, SET_DATASIZE = 2, SET_PARITY = 3, SET_STOPSIZE = 4, SET_CONTROL = 5;

} // namespace

TEST(Rfc2217Line, ASettingTheServerAnswersOtherwiseFailsTheOpen) {
    struct row {
        std::string words;
        int refuse;
        std::string instead, reason;
    } rows[] = {
        {"@19200", SET_BAUDRATE, std::string("\0\0\x25\x80", 4),
         "the serial server refused 19200 bit/s"},
        {"@9600,7E1", SET_PARITY, "\1", "the serial server refused 7E1"},
        {"@9600,8N2", SET_STOPSIZE, "\1", "the serial server refused 8N2"},
        {"@9600,5N1", SET_DATASIZE, "\x08", "the serial server refused 5N1"},
        {"@9600,rtscts", SET_CONTROL, "\1", "the serial server refused flow control rtscts"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.words);
        comport_server server(r.refuse, r.instead);
        EXPECT_FALSE(comm_open(server.line(r.words).c_str(), 1024, 1024));
        EXPECT_EQ(comm_open_reason(), r.reason);
    }
}

TEST(Rfc2217Line, TheSettingsGoInOrderAndTheCarrierIsTheReportedDcd) {
    comport_server server(0, "", true);
    ASSERT_TRUE(comm_open(server.line("@115200,7O2,rtscts").c_str(), 1024, 1024))
        << comm_open_reason();
    server.join();
    ASSERT_GE(server.fd, 0);
    // 115200 is 0x0001C200; odd parity is 2; hardware flow 3; DTR on 8; RTS on 11.
    EXPECT_EQ(server.commands, std::string("\1\0\1\xc2\0;\2\7;\3\2;\4\2;\5\3;\5\x08;\5\x0b;", 24));
    EXPECT_FALSE(comm_hangs_up()) << "a serial port's modem may stay on line";
    struct step {
        const char *what;
        bool report;
        uint8_t modem_state;
        bool carrier;
    } steps[] = {
        {"before any report: a port without modem lines", false, 0, true},
        {"all lines off: a port without modem lines (a pty)", true, 0x00, true},
        {"DSR and CTS, no DCD", true, 0x30, false},
        {"DCD comes", true, 0xB0 | 0x08, true},
        {"DCD goes", true, 0x30 | 0x08, false},
        {"all lines off: still a port that has them", true, 0x00, false},
        {"DCD again", true, 0x80, true},
    };
    const std::string sb = IAC + char(SB) + char(COMPORT) + char(107), se = IAC + char(SE);
    for (const step &s : steps) {
        if (s.report) {
            ASSERT_TRUE(write_fd(server.fd, sb + char(s.modem_state) + se + "."));
            EXPECT_EQ(comm_read_until(".", WAIT_MS), ".") << s.what;
        }
        EXPECT_EQ(comm_carrier(), s.carrier) << s.what;
    }
    // In BINARY once the server agrees: CR as it is, IAC doubled.
    ASSERT_TRUE(write_fd(server.fd, cmd(WILL, BINARY) + cmd(DO, BINARY) + "go"));
    EXPECT_EQ(comm_read_until("go", WAIT_MS), "go");
    type("a\r\xff");
    EXPECT_EQ(read_fd(server.fd, 4, WAIT_MS), "a\r\xff\xff");
    comm_close();
}
