// Sending into a tcp: line whose host reads everything: a megabyte handed over one byte a
// call (comm_put_char, the driver's putc entry) in 16 KB pieces, as the upload sends, against the same bytes
// written into a socket of the same kind with write() in 16 KB blocks (what `cat` does).
// The difference is the cost of the entries per byte, the floor of an upload: the putc
// entry alone, and with the read and status entries that the upload calls before each byte.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "comm/comm.h"

namespace {

constexpr size_t MEGABYTE = 1 << 20;
constexpr size_t PIECE = 16384; // the upload's piece on a line the system buffers

// A host on loopback that takes every connection and reads all it is sent.
struct reading_host {
    int listener = -1;
    int port = 0;
    std::atomic<uint64_t> got{0};
    std::thread thread;
    reading_host() {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(listener, reinterpret_cast<sockaddr *>(&a), len) != 0 || listen(listener, 4) != 0)
            return;
        getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        thread = std::thread([this] {
            for (;;) {
                int c = accept(listener, nullptr, nullptr);
                if (c < 0) return;
                std::thread([this, c] {
                    static thread_local char buf[1 << 16];
                    ssize_t n;
                    while ((n = read(c, buf, sizeof buf)) > 0) got += uint64_t(n);
                    close(c);
                }).detach();
            }
        });
        thread.detach();
    }
    void wait_for(uint64_t total) const {
        while (got.load() < total) std::this_thread::yield();
    }
};

reading_host &host() {
    static reading_host h;
    return h;
}

// In pieces as the upload hands them over: the wait until the line takes more, then a
// piece, a byte a call; with the upload's read of the line and look at its carrier before
// each byte when with_reads (-w0), or the putc entry alone.
void send_megabytes(benchmark::State &state, bool with_reads) {
    reading_host &h = host();
    std::string line = "tcp:127.0.0.1:" + std::to_string(h.port);
    if (h.port == 0 || !comm_open(line.c_str(), 1024, 1024)) return state.SkipWithError("no line");
    uint64_t sent = h.got.load();
    bool carrier = true;
    for (auto _ : state) {
        for (size_t i = 0; i < MEGABYTE;) {
            while (!comm_tx_ready()) comm_tx_wait(1000);
            for (size_t end = i + PIECE; i < end; ++i) {
                if (with_reads) {
                    comm_read_block();
                    carrier = carrier && comm_carrier();
                }
                comm_put_char(uint8_t('a' + i % 26));
            }
        }
        sent += MEGABYTE;
        while (h.got.load() < sent) comm_tx_wait(1000);
    }
    comm_close();
    if (!carrier) state.SkipWithError("the carrier went");
    state.SetBytesProcessed(int64_t(state.iterations() * MEGABYTE));
}

void BM_PutCharEachByte(benchmark::State &state) { send_megabytes(state, false); }
BENCHMARK(BM_PutCharEachByte)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_UploadEntriesEachByte(benchmark::State &state) { send_megabytes(state, true); }
BENCHMARK(BM_UploadEntriesEachByte)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_WriteBlocks(benchmark::State &state) {
    reading_host &h = host();
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(h.port));
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        return state.SkipWithError("no connection");
    static char block[16384];
    std::memset(block, 'a', sizeof block);
    uint64_t sent = h.got.load();
    for (auto _ : state) {
        for (size_t done = 0; done < MEGABYTE;) {
            ssize_t w = write(fd, block, sizeof block);
            if (w > 0) done += size_t(w);
        }
        sent += MEGABYTE;
        h.wait_for(sent);
    }
    close(fd);
    state.SetBytesProcessed(int64_t(state.iterations() * MEGABYTE));
}
BENCHMARK(BM_WriteBlocks)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
