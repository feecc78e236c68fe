// Receiving from a pseudo-terminal: comm_read_block against a plain read() loop on the same
// pty. The program on the line writes zeros without pause; each iteration takes 1 MB.
#include <benchmark/benchmark.h>

#include <cerrno>
#include <unistd.h>

#include "comm/comm.h"
#include "platform/driver/driver.h"

namespace {

constexpr size_t CHUNK = 1 << 20;

// One line for all benchmarks: opened at the first use, closed at exit.
struct line_holder {
    int fd = -1;
    line_holder() {
        if (comm_open("pty:stty raw -echo; exec cat /dev/zero", 1024, 1024))
            fd = driver_fd(0); // the only line open
    }
    ~line_holder() {
        if (fd >= 0) comm_close();
    }
};

int line_fd() {
    static line_holder h;
    return h.fd;
}

void BM_CommReadBlock(benchmark::State &state) {
    if (line_fd() < 0) return state.SkipWithError("no pty line");
    for (auto _ : state) {
        size_t got = 0;
        while (got < CHUNK) got += comm_read_block();
        benchmark::DoNotOptimize(rx_block[0]);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * CHUNK));
}
BENCHMARK(BM_CommReadBlock)->UseRealTime();

void BM_PlainRead(benchmark::State &state) {
    int fd = line_fd();
    if (fd < 0) return state.SkipWithError("no pty line");
    static uint8_t buf[RX_BLOCK_SIZE];
    for (auto _ : state) {
        size_t got = 0;
        while (got < CHUNK) {
            ssize_t r = read(fd, buf, sizeof buf);
            if (r > 0) got += size_t(r);
        }
        benchmark::DoNotOptimize(buf[0]);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * CHUNK));
}
BENCHMARK(BM_PlainRead)->UseRealTime();

// The main loop's idle pass: a read entry with nothing waiting, against a read() that finds
// nothing, on a second line whose program stays silent.
struct quiet_line {
    int line = -1;
    far_ptr read_entry, buf;
    uint8_t block[RX_BLOCK_SIZE];
    quiet_line() {
        line = driver_open("pty:exec sleep 100000");
        uint8_t rec[10] = {};
        put_word(rec, DRV_CONTROL_REQUEST);
        if (line < 0 || !driver_ioctl_read(line, rec, 10, nullptr)) return;
        const uint8_t *table = far_addr(get_far(rec + 2));
        read_entry = far_ptr{get_word(table + 2 * DRV_ENTRY_READ), get_word(rec + 6)};
        buf = far_share(block, sizeof block);
    }
    ~quiet_line() {
        if (line >= 0) driver_close(line);
    }
};

quiet_line &quiet() {
    static quiet_line q;
    return q;
}

void BM_IdleReadEntry(benchmark::State &state) {
    quiet_line &q = quiet();
    if (q.line < 0) return state.SkipWithError("no pty line");
    for (auto _ : state)
        benchmark::DoNotOptimize(far_call(q.read_entry, {q.buf.off, q.buf.seg, RX_BLOCK_SIZE}));
}
BENCHMARK(BM_IdleReadEntry);

void BM_IdlePlainRead(benchmark::State &state) {
    quiet_line &q = quiet();
    int fd = driver_fd(q.line);
    if (fd < 0) return state.SkipWithError("no pty line");
    for (auto _ : state) benchmark::DoNotOptimize(read(fd, q.block, sizeof q.block));
}
BENCHMARK(BM_IdlePlainRead);

} // namespace

BENCHMARK_MAIN();
