// XMODEM throughput of kob against lrzsz on a pty line, and of lrzsz with itself on a pty
// pair made by socat, 1 MiB of random data each way. Each iteration is one whole transfer,
// from starting the peer to the peer's end, so that both sides count the same.
//
//   bench_xmodem --benchmark_filter=...   (bench/xmodem_ratio.sh runs it and gives ratios)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "comm/comm.h"
#include "term/term.h"
#include "xfer/xfer.h"

namespace {

constexpr size_t FILE_BYTES = size_t(1) << 20;
using clock_type = std::chrono::steady_clock;

// The process id in the name keeps runs going on at the same time apart, and remove_all clears
// what an earlier process with the same id left behind.
std::string fresh_dir(const char *name) {
    std::string dir = std::filesystem::temp_directory_path().string() + "/kob_bench_xmodem_" +
                      name + "_" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The fixed seed gives the same src.bin in every run.
    std::mt19937 rng(1);
    FILE *f = fopen((dir + "/src.bin").c_str(), "wb");
    for (size_t i = 0; i < FILE_BYTES; i++)
        fputc(int(rng() & 0xFF), f);
    fclose(f);
    return dir;
}

// Tests done about every 200 microseconds, so a wait inside a timed transfer can add about that
// much to it.
bool wait_until(auto done, int seconds) {
    auto end = clock_type::now() + std::chrono::seconds(seconds);
    while (clock_type::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

// Opens the file anew at each call, as the peer may still be writing it; a file not there yet is
// no match. One byte of buf is kept for the NUL that strstr needs.
bool file_holds(const std::string &path, const char *text) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char buf[4096];
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = 0;
    return strstr(buf, text) != nullptr;
}

bool peer_gone() {
    if (!comm_carrier())
        return true;
    // What the peer still sends after the transfer is read and dropped, so that it does not pile
    // up while the line is up.
    comm_read_block();
    return false;
}

void finish(benchmark::State &state, bool ok, const std::string &dir, clock_type::time_point t0) {
    // Taken before comm_close, so closing the line is not part of the measured time.
    state.SetIterationTime(std::chrono::duration<double>(clock_type::now() - t0).count());
    comm_close();
    // ok comes first: after a failed transfer dst.bin may not exist, and file_size would throw.
    // Only the size is compared, not the contents.
    if (!ok || std::filesystem::file_size(dir + "/dst.bin") < FILE_BYTES)
        state.SkipWithError("transfer failed");
}

void BM_kob_receives_from_sx(benchmark::State &state) {
    term_init();
    std::string dir = fresh_dir("recv");
    // exec puts sx in the shell's place, so the end of sx is the end of the line's program. Its
    // messages go to peer.err, where the wait below looks for the prompt.
    std::string line = "pty:cd " + dir + " && exec sx src.bin 2>peer.err";
    for (auto _ : state) {
        // A prompt left from an earlier iteration would end the wait before the new sx is ready.
        std::filesystem::remove(dir + "/peer.err");
        auto t0 = clock_type::now();
        bool ok = comm_open(line.c_str(), 1024, 1024) &&
                  wait_until([&] { return file_holds(dir + "/peer.err", "command now"); }, 30) &&
                  xmodem_recv_file((dir + "/dst.bin").c_str()) && wait_until(peer_gone, 30);
        finish(state, ok, dir, t0);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * FILE_BYTES));
    std::filesystem::remove_all(dir);
}

void BM_kob_sends_to_rx(benchmark::State &state) {
    term_init();
    std::string dir = fresh_dir("send");
    std::string line = "pty:cd " + dir + " && exec rx dst.bin 2>peer.err";
    for (auto _ : state) {
        std::filesystem::remove(dir + "/dst.bin");
        auto t0 = clock_type::now();
        // No prompt is awaited here: in XMODEM the receiver speaks first.
        bool ok = comm_open(line.c_str(), 1024, 1024) &&
                  xmodem_send_file((dir + "/src.bin").c_str()) && wait_until(peer_gone, 30);
        finish(state, ok, dir, t0);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * FILE_BYTES));
    std::filesystem::remove_all(dir);
}

// lrzsz with itself: sx and rx on the two ends of socat's pty pair.
void BM_lrzsz_with_itself(benchmark::State &state) {
    std::string dir = fresh_dir("lrzsz");
    // raw and echo=0 keep the terminal layer from changing or echoing the binary blocks.
    std::string cmd = "cd " + dir +
                      " && socat EXEC:'sx src.bin',pty,raw,echo=0,stderr "
                      "EXEC:'rx dst.bin',pty,raw,echo=0,stderr 2>/dev/null >/dev/null";
    for (auto _ : state) {
        std::filesystem::remove(dir + "/dst.bin");
        auto t0 = clock_type::now();
        int rc = system(cmd.c_str());
        state.SetIterationTime(std::chrono::duration<double>(clock_type::now() - t0).count());
        if (rc != 0 || std::filesystem::file_size(dir + "/dst.bin") < FILE_BYTES)
            state.SkipWithError("transfer failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * FILE_BYTES));
    std::filesystem::remove_all(dir);
}

} // namespace

// Manual time, because much of the work is done in other processes, which this process's CPU time
// would not show.
BENCHMARK(BM_kob_receives_from_sx)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_kob_sends_to_rx)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lrzsz_with_itself)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
