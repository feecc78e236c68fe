// kob or kob-fmr in a tmux pane of its own, as a user runs it, for end-to-end tests.
//
//   kob_session       a private tmux server (socket in a fresh folder) running kob once
//     start           the words and the environment; kob's pid, exit status and the
//                     terminal modes before and after are recorded by the pane's script
//     keys            tmux send-keys (key names as tmux knows them: F1, Enter, C-j, ...)
//     text            tmux capture-pane: the glyphs on the user's terminal
//     vram            the VRAM snapshot (KOBVRAM + SIGUSR1): planes and cursor
//     exit_status     kob's status once it has ended
//   wait_until        polls a condition with a generous timeout
//   random_file       a file of n random bytes (a seed's), its contents returned; block_padded:
//                     bytes filled up to XMODEM's 128-byte blocks with NUL, as a receive keeps
//   socat_host        socat listening on a loopback port, serving each connection with an
//                     address of its own (SYSTEM:..., EXEC:...,pty): a real host for tcp:
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

inline bool wait_until(const std::function<bool()> &done, int timeout_ms = 30000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

inline std::string read_file(const std::string &name) {
    std::ifstream f(name, std::ios::binary);
    if (!f) return {};
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline bool file_exists(const std::string &name) { return access(name.c_str(), F_OK) == 0; }

inline std::string random_file(const std::string &path, size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char &c : s) c = char(rng());
    std::ofstream(path, std::ios::binary) << s;
    return s;
}

inline std::string block_padded(const std::string &s) {
    return s + std::string((128 - s.size() % 128) % 128, '\0');
}

// Single quotes for sh.
inline std::string sh_quote(const std::string &s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A loopback port that was free a moment ago, for a host to listen on.
inline int free_port() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

// A serial port: the far end of a pty pair that socat makes at `link`, with the socat
// `address` (SYSTEM:..., EXEC:...) at its other end; kob opens `device`, where the link
// leads. socat and what it runs are stopped at the end of its scope.
struct serial_peer {
    pid_t pid = -1;
    std::string device;
    serial_peer(const std::string &link, const std::string &address) {
        pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            std::string port = "PTY,link=" + link + ",raw,echo=0";
            execlp("socat", "socat", port.c_str(), address.c_str(), (char *)nullptr);
            _exit(127);
        }
        char target[256] = {};
        if (wait_until([&] { return file_exists(link); }) &&
            readlink(link.c_str(), target, sizeof target - 1) > 0)
            device = target;
    }
    ~serial_peer() {
        if (pid > 0) {
            kill(-pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// socat on 127.0.0.1 at a free port, serving one connection with `address`; stopped at the
// end of its scope. env are NAME=value words for the host's programs.
struct socat_host {
    pid_t pid = -1;
    int port = 0;
    explicit socat_host(const std::string &address, const std::vector<std::string> &env = {}) {
        port = free_port();
        std::string listen = "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr";
        pid = fork();
        if (pid == 0) {
            for (auto &e : env) putenv(const_cast<char *>(e.c_str()));
            execlp("socat", "socat", listen.c_str(), address.c_str(), (char *)nullptr);
            _exit(127);
        }
        // Ready once the port listens (a test connection would be the one socat serves).
        wait_until([&] {
            bool up = false;
            std::ifstream tcp("/proc/net/tcp");
            std::string line;
            char hex[8];
            std::snprintf(hex, sizeof hex, ":%04X ", port);
            while (std::getline(tcp, line))
                if (line.find(hex) != std::string::npos && line.find(" 0A ") != std::string::npos)
                    up = true;
            return up;
        }, 20000);
    }
    ~socat_host() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    std::string line() const { return "tcp:127.0.0.1:" + std::to_string(port); }
};

// The text screen as the snapshot gives it.
struct vram_image {
    int cols = 0, rows = 0, cursor_col = 0, cursor_row = 0;
    std::string plane1, plane2;
    bool ok() const { return cols > 0; }
    // The code bytes of one row's cells (the even bytes of the code plane), as a text.
    std::string row_codes(int row) const {
        std::string s;
        for (int c = 0; c < cols; ++c) s += plane1[size_t((row * cols + c) * 2)];
        return s;
    }
    // The row as ASCII: code bytes 0 (blank) as spaces, trailing blanks cut.
    std::string row_text(int row) const {
        std::string s = row_codes(row);
        for (char &ch : s)
            if (ch == 0) ch = ' ';
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    // The status field: screen columns 40 to 79 of row 0.
    std::string status() const { return row_codes(0).substr(40, 40); }
    // Both planes of the terminal area (rows 1 on), without the status row, which the
    // main loop redraws whenever the call clock moves.
    std::string area() const {
        size_t row = size_t(cols) * 2;
        return plane1.substr(row) + plane2.substr(row);
    }
    uint8_t code(int row, int col, int half) const {
        return uint8_t(plane1[size_t((row * cols + col) * 2 + half)]);
    }
    uint8_t attr(int row, int col) const { return uint8_t(plane2[size_t((row * cols + col) * 2)]); }
};

struct kob_session {
    std::string dir, sock;
    bool started = false;
    std::string program = "kob"; // the build that start runs, from the build folder
    int cols = 80, rows = 25;    // the pane it runs in

    kob_session() {
        char tmpl[] = "/tmp/kob_e2e_XXXXXX";
        dir = mkdtemp(tmpl);
        sock = dir + "/tmux.sock";
    }
    ~kob_session() {
        if (started) tmux("kill-server");
        std::system(("rm -rf " + sh_quote(dir)).c_str());
    }
    std::string path(const std::string &name) const { return dir + "/" + name; }

    int tmux(const std::string &args) const {
        std::string cmd = "tmux -S " + sh_quote(sock) + " " + args + " >/dev/null 2>&1";
        return std::system(cmd.c_str());
    }

    // Starts kob in a pane of cols x rows. `prefix` goes before the program (faketime, ...);
    // env are NAME=value words. The pane prints a mark first, so that the screen kob found
    // can be seen again after it ends.
    void start(const std::vector<std::string> &words, const std::vector<std::string> &env = {},
               const std::string &prefix = "") {
        std::string kob = std::string(KOB_BINARY_DIR) + "/" + program;
        std::ofstream s(path("run.sh"));
        s << "cd " << sh_quote(dir) << "\n";
        // A test program killed before its destructors ran leaves no session behind.
        s << "(sleep 900; tmux -S " << sh_quote(sock) << " kill-server) >/dev/null 2>&1 &\n";
        s << "export KOBVRAM=" << sh_quote(path("vram")) << "\n";
        for (auto &e : env) s << "export " << sh_quote(e) << "\n";
        s << "printf 'BEFORE-KOB\\n'\n";
        s << "stty -g > stty.before\n";
        s << "sh -c 'echo $$ > kob.pid; exec \"$@\"' launch " << prefix << " " << sh_quote(kob);
        for (auto &w : words) s << " " << sh_quote(w);
        s << "\nstatus=$?\n";
        s << "stty -g > stty.after\n";
        s << "echo $status > kob.status\n";
        s << "exec sleep 900\n";
        s.close();
        tmux("-f /dev/null new-session -d -x " + std::to_string(cols) + " -y " +
             std::to_string(rows) + " -s kob " +
             sh_quote("sh " + sh_quote(path("run.sh"))));
        started = true;
    }

    int pid() const {
        std::string p = read_file(path("kob.pid"));
        return p.empty() ? -1 : std::atoi(p.c_str());
    }
    bool running() const { return file_exists(path("kob.pid")) && !file_exists(path("kob.status")); }

    void keys(const std::string &names) const { tmux("send-keys -t kob " + names); }
    void literal(const std::string &text) const { tmux("send-keys -t kob -l " + sh_quote(text)); }

    std::string text() const {
        std::string out = path("pane.txt");
        std::string cmd = "tmux -S " + sh_quote(sock) + " capture-pane -p -t kob > " +
                          sh_quote(out) + " 2>/dev/null";
        std::system(cmd.c_str());
        return read_file(out);
    }
    bool shows(const std::string &s, int timeout_ms = 30000) const {
        return wait_until([&] { return text().find(s) != std::string::npos; }, timeout_ms);
    }

    // True once kob catches SIGUSR1 (before that the signal would end it).
    bool catches_usr1() const {
        std::ifstream f("/proc/" + std::to_string(pid()) + "/status");
        std::string line;
        while (std::getline(f, line))
            if (line.rfind("SigCgt:", 0) == 0)
                return (std::stoull(line.substr(7), nullptr, 16) >> (SIGUSR1 - 1)) & 1;
        return false;
    }

    // Asks kob for its screen; an empty image when none came.
    vram_image vram(int timeout_ms = 20000) const {
        vram_image v;
        if (!wait_until([&] { return pid() > 0 && catches_usr1(); }, timeout_ms)) return v;
        int p = pid();
        std::string name = path("vram");
        std::remove(name.c_str());
        kill(p, SIGUSR1);
        std::string data;
        wait_until(
            [&] {
                data = read_file(name);
                if (data.size() < 2) return false;
                size_t plane = size_t(uint8_t(data[0])) * uint8_t(data[1]) * 2;
                return data.size() == 2 + 2 * plane + 2;
            },
            timeout_ms);
        if (data.size() < 2) return v;
        size_t plane = size_t(uint8_t(data[0])) * uint8_t(data[1]) * 2;
        if (data.size() != 2 + 2 * plane + 2) return v;
        v.cols = uint8_t(data[0]);
        v.rows = uint8_t(data[1]);
        v.plane1 = data.substr(2, plane);
        v.plane2 = data.substr(2 + plane, plane);
        v.cursor_col = uint8_t(data[2 + 2 * plane]);
        v.cursor_row = uint8_t(data[3 + 2 * plane]);
        return v;
    }
    // Polls the snapshot until the condition holds; the last image.
    vram_image vram_until(const std::function<bool(const vram_image &)> &done,
                          int timeout_ms = 30000) const {
        vram_image v;
        wait_until(
            [&] {
                v = vram();
                return v.ok() && done(v);
            },
            timeout_ms);
        return v;
    }

    // kob's exit status once it ended (-1 when it did not end in time).
    int exit_status(int timeout_ms = 30000) const {
        if (!wait_until([&] { return read_file(path("kob.status")).size() > 0; }, timeout_ms))
            return -1;
        return std::atoi(read_file(path("kob.status")).c_str());
    }
};
