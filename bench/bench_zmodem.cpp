// ZMODEM throughput of kob against lrzsz on a pty line (the peer on kob's pty, or behind
// socat's pty pair), and of lrzsz with itself (sz into rz) on a pty pair made by socat,
// 4 MiB of random data each way. Each iteration is one
// whole transfer, from starting the peer to the peer's end, so that both sides count the
// same.
//
//   bench_zmodem --benchmark_filter=...   (bench/zmodem_ratio.sh runs it and gives ratios)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>

#include "comm/comm.h"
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

void finish(benchmark::State &state, bool ok, const std::string &file, clock_type::time_point t0) {
    state.SetIterationTime(std::chrono::duration<double>(clock_type::now() - t0).count());
    comm_close();
    std::error_code e;
    if (!ok || fs::file_size(file, e) != FILE_BYTES) state.SkipWithError("transfer failed");
}

// The peer's command on kob's pty line: the peer itself, or, with relay, the peer on a pty
// of socat's, as in the lrzsz pair (two ptys and socat between the two ends).
std::string peer_line(const std::string &folder, const char *peer, bool relay) {
    if (!relay) return "pty:cd " + folder + " && exec " + peer + " 2>/dev/null";
    return "pty:cd " + folder + " && exec socat -,raw,echo=0 SYSTEM:'exec " + peer +
           "',pty,raw,echo=0 2>/dev/null";
}

void BM_kob_receives_from_sz(benchmark::State &state) {
    term_init();
    std::string dir = fresh_dir("recv");
    std::string line = peer_line(dir + "/in", "sz src.bin", state.range(0));
    std::string out = dir + "/out";
    zm_options.folder = out.c_str();
    zm_options.ask_existing = false;
    for (auto _ : state) {
        fs::remove(out + "/src.bin");
        auto t0 = clock_type::now();
        uint16_t n = 0;
        size_t at = 0;
        uint8_t hdr[4];
        bool ok = comm_open(line.c_str(), 1024, 1024) && first_header(ZM_RQINIT, &n, &at, hdr) &&
                  zmodem_receive(CODING_JUNET, at, n, nullptr) && peer_gone();
        finish(state, ok, out + "/src.bin", t0);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * FILE_BYTES));
    fs::remove_all(dir);
}

void BM_kob_sends_to_rz(benchmark::State &state) {
    term_init();
    std::string dir = fresh_dir("send");
    std::string line = peer_line(dir + "/out", "rz", state.range(0));
    std::string src = dir + "/in/src.bin";
    const char *names[] = {src.c_str()};
    for (auto _ : state) {
        fs::remove(dir + "/out/src.bin");
        auto t0 = clock_type::now();
        uint16_t n = 0;
        size_t at = 0;
        uint8_t hdr[4];
        bool ok = comm_open(line.c_str(), 1024, 1024) && first_header(ZM_RINIT, &n, &at, hdr) &&
                  zmodem_send(names, 1, CODING_JUNET, hdr, at, n, nullptr) && peer_gone();
        finish(state, ok, dir + "/out/src.bin", t0);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * FILE_BYTES));
    fs::remove_all(dir);
}

// lrzsz with itself: sz and rz on the two ends of socat's pty pair.
void BM_lrzsz_sz_to_rz(benchmark::State &state) {
    std::string dir = fresh_dir("lrzsz");
    std::string cmd = "socat SYSTEM:'cd " + dir + "/in && exec sz src.bin',pty,raw,echo=0 " +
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

} // namespace

BENCHMARK(BM_start_after_first_header)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_lrzsz_sz_to_rz)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
// Argument 0: the peer on kob's pty; 1: through socat's pty pair.
BENCHMARK(BM_kob_receives_from_sz)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(0)->Arg(1);
BENCHMARK(BM_kob_sends_to_rz)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(0)->Arg(1);
BENCHMARK_MAIN();
