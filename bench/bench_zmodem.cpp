// ZMODEM throughput of kob against lrzsz, 4 MiB of random data each way, on three lines: the
// peer on kob's own pty (pty:), the peer behind socat on kob's pty (as a tcp: host's shell
// would be), and the peer on the far end of socat's pty pair, whose near end kob opens as a
// serial port. Beside them lrzsz with itself (sz into rz): on a pty pair made by socat (two
// ptys and socat between sz and rz, as the relay and the serial port have it), and on one
// pty pair (as kob's pty has it). Each iteration is one whole transfer, from starting the
// peer to the peer's end, so that both sides count the same; the counter kob_ms is the part
// until kob's transfer returns, own_ms the same part of the program in kob's place.
//
//   bench_zmodem --benchmark_filter=...   (bench/zmodem_ratio.sh runs it and gives ratios;
//   bench_zmodem_fmr is the same in the FM-R build)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "comm/comm.h"
#include "platform/far/far.h"
#include "platform/machine/machine.h"
#include "term/codes.h"
#include "term/term.h"
#include "xfer/zmodem.h"

namespace {

constexpr size_t FILE_BYTES = size_t(4) << 20;
using clock_type = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A folder with in/src.bin and an empty out/.
std::string fresh_dir(const char *name) {
    std::string dir = fs::temp_directory_path().string() + "/kob_bench_zmodem_" + name + "_" +
                      std::to_string(getpid());
    fs::remove_all(dir);
    fs::create_directories(dir + "/in");
    fs::create_directories(dir + "/out");
    std::mt19937 rng(1);
    std::string data(FILE_BYTES, '\0');
    for (char &c : data) c = char(rng());
    FILE *f = fopen((dir + "/in/src.bin").c_str(), "wb");
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    return dir;
}

// The peer has ended: its line has gone (a pty's program, or socat on a serial port).
bool peer_gone() {
    auto end = clock_type::now() + std::chrono::seconds(30);
    while (clock_type::now() < end) {
        if (!comm_carrier()) return true;
        if (!comm_read_block()) comm_rx_wait(1); // the line served meanwhile
    }
    return false;
}

// Reads the line until the peer's first header of the type; the offset past it in rx_block.
bool first_header(uint8_t type, uint16_t *n, size_t *at, uint8_t hdr[4]) {
    zm_watch w;
    zm_watch_reset(w);
    auto end = clock_type::now() + std::chrono::seconds(30);
    while (clock_type::now() < end) {
        *n = comm_read_block();
        if (*n == 0) comm_rx_wait(1); // the line served meanwhile
        size_t from;
        if (*n && zm_watch_block(w, rx_block, *n, &from, at, hdr) == type) return true;
    }
    return false;
}

enum line_kind { ON_PTY, ON_RELAY, ON_SERIAL };

// The peer's line. socat ends with its peer (-t 0): its other side, kob's, never ends by
// itself, and socat's default half a second of waiting for it is no part of a transfer.
struct peer_rec {
    std::string line; // the name kob opens
    pid_t socat = -1; // the pty pair's socat, on a serial port
};

bool peer_start(peer_rec &p, line_kind kind, const std::string &folder, const char *peer,
                const std::string &dir) {
    if (kind == ON_PTY) {
        p.line = "pty:cd " + folder + " && exec " + peer + " 2>/dev/null";
        return true;
    }
    std::string system = "SYSTEM:'cd " + folder + " && exec " + peer + "',pty,raw,echo=0";
    if (kind == ON_RELAY) {
        p.line = "pty:exec socat -t 0 -,raw,echo=0 " + system + " 2>/dev/null";
        return true;
    }
    std::string link = dir + "/tty";
    fs::remove(link);
    p.socat = fork();
    if (p.socat == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2); // sz's and rz's progress
        std::string port = "PTY,link=" + link + ",raw,echo=0";
        std::string quoted = "SYSTEM:cd " + folder + " && exec " + peer + ",pty,raw,echo=0";
        execlp("socat", "socat", "-t", "0", port.c_str(), quoted.c_str(), nullptr);
        _exit(127);
    }
    auto end = clock_type::now() + std::chrono::seconds(10);
    std::error_code e;
    // Looked for often: socat's start is timed, the look's sleep should not be.
    while (!fs::exists(link, e) && clock_type::now() < end)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    p.line = fs::read_symlink(link, e).string();
    return !e;
}

void peer_end(peer_rec &p) {
    if (p.socat <= 0) return;
    kill(p.socat, SIGTERM);
    waitpid(p.socat, nullptr, 0);
    p.socat = -1;
}

double ms_since(clock_type::time_point t0) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
}

void finish(benchmark::State &state, bool ok, const std::string &file, clock_type::time_point t0,
            double kob_ms, peer_rec &p) {
    state.SetIterationTime(ms_since(t0) / 1000);
    state.counters["kob_ms"] = kob_ms;
    comm_close();
    peer_end(p);
    std::error_code e;
    if (!ok || fs::file_size(file, e) != FILE_BYTES) state.SkipWithError("transfer failed");
}

void BM_kob_receives_from_sz(benchmark::State &state) {
    term_init();
    std::string dir = fresh_dir("recv");
    std::string out = dir + "/out";
    zm_options.folder = out.c_str();
    zm_options.ask_existing = false;
    for (auto _ : state) {
        fs::remove(out + "/src.bin");
        auto t0 = clock_type::now();
        peer_rec p;
        uint16_t n = 0;
        size_t at = 0;
        uint8_t hdr[4];
        bool ok = peer_start(p, line_kind(state.range(0)), dir + "/in", "sz src.bin", dir) &&
                  comm_open(p.line.c_str(), 1024, 1024) &&
                  first_header(ZM_RQINIT, &n, &at, hdr) &&
                  zmodem_receive(CODING_JUNET, at, n, nullptr);
        double kob_ms = ms_since(t0);
        ok = ok && peer_gone();
        finish(state, ok, out + "/src.bin", t0, kob_ms, p);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * FILE_BYTES));
    fs::remove_all(dir);
}

void BM_kob_sends_to_rz(benchmark::State &state) {
    term_init();
    std::string dir = fresh_dir("send");
    std::string src = dir + "/in/src.bin";
    const char *names[] = {src.c_str()};
    for (auto _ : state) {
        fs::remove(dir + "/out/src.bin");
        auto t0 = clock_type::now();
        peer_rec p;
        uint16_t n = 0;
        size_t at = 0;
        uint8_t hdr[4];
        bool ok = peer_start(p, line_kind(state.range(0)), dir + "/out", "rz", dir) &&
                  comm_open(p.line.c_str(), 1024, 1024) && first_header(ZM_RINIT, &n, &at, hdr) &&
                  zmodem_send(names, 1, CODING_JUNET, hdr, at, n, nullptr);
        double kob_ms = ms_since(t0);
        ok = ok && peer_gone();
        finish(state, ok, dir + "/out/src.bin", t0, kob_ms, p);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * FILE_BYTES));
    fs::remove_all(dir);
}

// lrzsz with itself: sz and rz on the two ends of socat's pty pair; socat ends with the
// first of them, as on kob's lines.
void BM_lrzsz_sz_to_rz(benchmark::State &state) {
    std::string dir = fresh_dir("lrzsz");
    std::string cmd = "socat -t 0 SYSTEM:'cd " + dir + "/in && exec sz src.bin',pty,raw,echo=0 " +
                      "SYSTEM:'cd " + dir + "/out && exec rz',pty,raw,echo=0 2>/dev/null >/dev/null";
    for (auto _ : state) {
        fs::remove(dir + "/out/src.bin");
        auto t0 = clock_type::now();
        int rc = system(cmd.c_str());
        state.SetIterationTime(std::chrono::duration<double>(clock_type::now() - t0).count());
        std::error_code e;
        if (rc != 0 || fs::file_size(dir + "/out/src.bin", e) != FILE_BYTES)
            state.SkipWithError("transfer failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * FILE_BYTES));
    fs::remove_all(dir);
}

// lrzsz with itself on one pty pair, as kob's pty: line has it: the program in kob's place
// on the master, its peer on the slave, in raw mode. The argument is kob's part: 0 sending
// (sz on the master, rz on the slave), 1 receiving (rz on the master, sz on the slave). The
// counter own_ms is the part until the master's program ends, as kob_ms is kob's.
void BM_lrzsz_one_pty(benchmark::State &state) {
    std::string dir = fresh_dir("pair");
    bool sending = state.range(0) == 0;
    std::string in = "cd " + dir + "/in && exec sz src.bin 2>/dev/null";
    std::string out = "cd " + dir + "/out && exec rz 2>/dev/null";
    const std::string &on_master = sending ? in : out, &on_slave = sending ? out : in;
    auto run = [](const std::string &cmd, int fd, bool own_session) {
        pid_t pid = fork();
        if (pid == 0) {
            if (own_session) {
                setsid();
                ioctl(fd, TIOCSCTTY, 0);
            }
            dup2(fd, 0);
            dup2(fd, 1);
            execl("/bin/sh", "sh", "-c", cmd.c_str(), nullptr);
            _exit(127);
        }
        return pid;
    };
    for (auto _ : state) {
        fs::remove(dir + "/out/src.bin");
        auto t0 = clock_type::now();
        int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        bool ok = master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0;
        int slave = ok ? open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
        termios t{};
        ok = ok && slave >= 0 && tcgetattr(slave, &t) == 0;
        if (ok) {
            cfmakeraw(&t);
            ok = tcsetattr(slave, TCSANOW, &t) == 0;
        }
        pid_t peer = ok ? run(on_slave, slave, true) : -1;
        pid_t own = ok ? run(on_master, master, false) : -1;
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
        int st_own = -1, st_peer = -1;
        if (own > 0) waitpid(own, &st_own, 0);
        double own_ms = ms_since(t0);
        if (peer > 0) waitpid(peer, &st_peer, 0);
        state.SetIterationTime(ms_since(t0) / 1000);
        state.counters["own_ms"] = own_ms;
        std::error_code e;
        // The slave's program may see the master close (a hang-up) as it ends.
        bool peer_ok = st_peer == 0 || (WIFSIGNALED(st_peer) && WTERMSIG(st_peer) == SIGHUP);
        if (!ok || st_own != 0 || !peer_ok || fs::file_size(dir + "/out/src.bin", e) != FILE_BYTES)
            state.SkipWithError("transfer failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * FILE_BYTES));
    fs::remove_all(dir);
}

// From the host's first header to kob's answer, as the main loop meets it: the received
// blocks go to the auto-start watch. The peer times it and cancels.
void BM_start_after_first_header(benchmark::State &state) {
    term_init();
    std::string dir = fresh_dir("start");
    std::string out = dir + "/took";
    std::string folder = dir + "/out";
    zm_options.folder = folder.c_str();
    std::string line = "pty:exec python3 " + std::string(KOB_SOURCE_DIR) +
                       "/bench/zmodem_start_peer.py " + out;
    for (auto _ : state) {
        fs::remove(out);
        bool ok = comm_open(line.c_str(), 1024, 1024);
        auto end = clock_type::now() + std::chrono::seconds(30);
        bool started = false;
        while (ok && !started && clock_type::now() < end) {
            if (uint16_t n = comm_read_block())
                started = zmodem_autostart(n, CODING_JUNET);
            else
                comm_rx_wait(1); // as the main loop waits
        }
        peer_gone();
        comm_close();
        FILE *f = fopen(out.c_str(), "r");
        double took = -1;
        if (f) {
            if (fscanf(f, "%lf", &took) != 1) took = -1;
            fclose(f);
        }
        if (!started || took < 0) {
            state.SkipWithError("no start");
            break;
        }
        state.SetIterationTime(took);
    }
    fs::remove_all(dir);
}

// The auto-start watch over the host's text, as the main loop hands it 1 KB blocks: plain
// prose, and text with a '*' every few bytes (C comments, Markdown), which used to be
// scanned to the block's end at every '*'.
void BM_watch_text(benchmark::State &state) {
    std::string line = state.range(0) ? "/* ** a * b ** c */ x * y; " : "The quick brown fox; ";
    std::string text;
    while (text.size() < (1u << 20)) text += line;
    zm_watch w;
    zm_watch_reset(w);
    for (auto _ : state) {
        for (size_t at = 0; at + 1024 <= text.size(); at += 1024) {
            size_t from = 0, past = 0;
            uint8_t hdr[4];
            benchmark::DoNotOptimize(zm_watch_block(
                w, reinterpret_cast<const uint8_t *>(text.data()) + at, 1024, &from, &past, hdr));
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size() / 1024 * 1024));
}

} // namespace

BENCHMARK(BM_watch_text)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_start_after_first_header)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_lrzsz_sz_to_rz)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_lrzsz_one_pty)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(0)->Arg(1);
// The argument is the line_kind: 0 the peer on kob's pty, 1 behind socat on kob's pty, 2 on
// a serial port (socat's pty pair).
BENCHMARK(BM_kob_receives_from_sz)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->DenseRange(ON_PTY, ON_SERIAL);
BENCHMARK(BM_kob_sends_to_rz)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->DenseRange(ON_PTY, ON_SERIAL);
int main(int argc, char **argv) {
    // The serial port's lock goes beside the benchmark's files, not into /var/lock.
    setenv("KOB_LOCK_DIR", fs::temp_directory_path().c_str(), 0);
    far_set_limit(0xFFFFFFFF);
    machine_power_on(80, 25); // the machine's screen, as the program's start has it
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
