// kob on a serial port of a serial server (ser2net, RFC 2217) in front of a socat pty pair:
// the settings kob asks for show on the port behind the server (stty -F), bytes go both
// ways, the call clock runs, and the line-control keys say what the port did; a telnet
// host that is no serial server is refused with the reason. The keys on a local port and
// on a line without line control, for comparison.
#include "tests/e2e/far_daemon.h"
#include "tests/e2e/session.h"

#include <gtest/gtest.h>

#include <fcntl.h>

namespace {

std::string run(const std::string &cmd) {
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

// A pty pair (dir/port for the server, dir/device for the device's side) and ser2net with
// a telnet(rfc2217) accepter on loopback in front of dir/port.
struct serial_server {
    std::string dir;
    int port = 0;
    int device = -1; // the device's side, raw
    explicit serial_server(const std::string &folder) : dir(folder) {
        std::string pair =
            "socat PTY,rawer,link=" + dir + "/port PTY,rawer,link=" + dir + "/device";
        std::system(
            (pair + " >/dev/null 2>&1 & echo $! > " + sh_quote(dir + "/socat.pid")).c_str());
        if (!wait_until([&] { return file_exists(dir + "/device"); }, 5000)) return;
        for (int attempt = 0; attempt < 20 && port == 0; ++attempt) {
            int p = random_port();
            std::ofstream cfg(dir + "/ser2net.yaml");
            cfg << "connection: &kob\n"
                << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << p << "\n"
                << "  connector: serialdev," << dir << "/port,9600n81,local\n"
                << "  options:\n    kickolduser: true\n";
            cfg.close();
            if (start_listener("ser2net -n -d -c " + sh_quote(dir + "/ser2net.yaml"),
                               dir + "/ser2net.pid", p))
                port = p;
        }
        device = open((dir + "/device").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    ~serial_server() {
        if (device >= 0) close(device);
        stop_daemon(dir + "/ser2net.pid");
        stop_daemon(dir + "/socat.pid");
    }
    std::string line(const std::string &words = "") const {
        return "rfc2217:127.0.0.1:" + std::to_string(port) + words;
    }
    // What the device received, once it holds want.
    std::string read_until(const std::string &want) const {
        std::string got;
        wait_until([&] {
            char buf[256];
            ssize_t n;
            while ((n = read(device, buf, sizeof buf)) > 0)
                got.append(buf, size_t(n));
            return got.find(want) != std::string::npos;
        });
        return got;
    }
    // The port's modes as stty shows them, as words.
    std::string stty() const { return " " + run("stty -a -F " + sh_quote(dir + "/port")) + " "; }
};

bool has_word(const std::string &text, const std::string &word) {
    for (char before : {' ', '\n'})
        for (char after : {' ', '\n', ';'})
            if (text.find(before + word + after) != std::string::npos) return true;
    return false;
}

} // namespace

TEST(SerialServer, TheSettingsShowOnThePortBehindTheServer) {
    struct row {
        std::string words;
        std::string speed;
        bool two_stop_bits, rtscts;
    } rows[] = {
        {"@19200,8N2,rtscts", "19200", true, true},
        {"@38400,8N1", "38400", false, false},
        {"@115200,rtscts", "115200", false, true},
        {"", "9600", false, false}, // as the server's own default, which it was given
    };
    kob_session first;
    serial_server server(first.dir);
    ASSERT_NE(server.port, 0) << "ser2net did not start";
    ASSERT_GE(server.device, 0);
    for (const row &r : rows) {
        SCOPED_TRACE(r.words);
        kob_session k;
        k.start({"-b", server.line(r.words)});
        ASSERT_TRUE(k.shows("F10: Connect")) << k.text();
        std::string modes;
        EXPECT_TRUE(wait_until([&] {
            modes = server.stty();
            return modes.find("speed " + r.speed + " baud") != std::string::npos &&
                   has_word(modes, r.two_stop_bits ? "cstopb" : "-cstopb") &&
                   has_word(modes, r.rtscts ? "crtscts" : "-crtscts");
        })) << modes;

        // Bytes both ways, and the clock runs: the pty has no modem lines to report.
        ASSERT_EQ(write(server.device, "from the port\r\n", 15), 15);
        EXPECT_TRUE(k.shows("from the port")) << k.text();
        k.literal("typed");
        EXPECT_NE(server.read_until("typed").find("typed"), std::string::npos);
        vram_image v = k.vram_until([](const vram_image &v) {
            return v.status().find("(__:__-__:__)") == std::string::npos;
        });
        EXPECT_EQ(v.status().find("(__:__-__:__)"), std::string::npos) << v.status();
        k.keys("F1");
        EXPECT_EQ(k.exit_status(), 0);
    }
}

// CTRL+F9 and CTRL+F10 on each kind of line: the status field says what was done.
TEST(SerialServer, TheLineControlKeysSayWhatTheLineDid) {
    kob_session any;
    serial_server server(any.dir);
    ASSERT_NE(server.port, 0) << "ser2net did not start";
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string local = ptsname(master);
    struct row {
        std::string what, line;
        std::string after_break, after_dtr;
        std::string program = "kob";
    } rows[] = {
        // A pty takes a break (and shows nothing of it) and has no DTR; ser2net takes the
        // break and gives no answer for a DTR its pty does not have.
        {"on a serial server", server.line("@9600"), "[BREAK sent]", "[no DTR]"},
        {"on a local port", local + "@9600", "[BREAK sent]", "[no DTR]"},
        {"on a program's pty", "pty:sleep 900", "[no BREAK]", "[no DTR]"},
        {"the FM-R build on a serial server", server.line("@9600"), "[BREAK sent]", "[no DTR]",
         "kob-fmr"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        kob_session k;
        k.program = r.program;
        k.start({"-b", r.line}, {"KOB_LOCK_DIR=" + k.dir});
        ASSERT_TRUE(k.shows("F10: Connect")) << k.text();
        k.keys("C-F9");
        EXPECT_TRUE(k.shows(r.after_break)) << k.text();
        k.keys("C-F10");
        EXPECT_TRUE(k.shows(r.after_dtr, 10000)) << k.text();
        k.keys("F1");
        EXPECT_EQ(k.exit_status(), 0);
    }
    close(master);
}

TEST(SerialServer, AHostThatIsNoSerialServerIsRefusedWithTheReason) {
    kob_session k;
    k.cols = 160; // the reason in one row
    std::ofstream(k.path("shell.sh")) << "#!/bin/sh\nexec sleep 900\n";
    chmod(k.path("shell.sh").c_str(), 0755);
    int p = 0;
    for (int attempt = 0; attempt < 20 && p == 0; ++attempt) {
        int port = random_port();
        std::string cmd = "socat TCP-LISTEN:" + std::to_string(port) +
                          ",bind=127.0.0.1,reuseaddr,fork EXEC:" +
                          sh_quote("/usr/sbin/telnetd -h -E " + k.path("shell.sh")) + ",nofork";
        if (start_listener(cmd, k.path("telnetd.pid"), port)) p = port;
    }
    ASSERT_NE(p, 0) << "telnetd did not start";
    std::string line = "rfc2217:127.0.0.1:" + std::to_string(p) + "@9600";
    k.start({line});
    EXPECT_TRUE(k.shows("Sorry, cannot open vek, push any key to confirm:")) << k.text();
    k.keys("x");
    EXPECT_EQ(k.exit_status(), 3);
    EXPECT_TRUE(k.shows("kob: cannot open " + line +
                        ": the server is no serial server: it refused the COM-PORT option"))
        << k.text();
    stop_daemon(k.path("telnetd.pid"));
}
