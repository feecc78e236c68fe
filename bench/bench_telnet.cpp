// Receiving random bytes (0xFF among them) over the network, 4 MB an iteration by
// comm_read_block:
//   /0  a tcp: line from socat running cat
//   /1  a telnet: line from the same socat and cat, the stream the same bytes as a host in
//       BINARY sends them (WILL and DO BINARY first, then IAC doubled): only the codec differs
//   /2  a telnet: line from the system's telnetd running the same cat on its pty
#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "comm/comm.h"

namespace {

constexpr size_t CHUNK = 4 << 20;

std::string folder() {
    static std::string dir = [] {
        char t[] = "/tmp/kob-bench-telnet-XXXXXX";
        std::string d = mkdtemp(t);
        std::mt19937 rng(2217);
        std::string data(8 << 20, '\0');
        for (char &c : data)
            c = char(rng());
        std::ofstream(d + "/rand.bin", std::ios::binary) << data;
        std::string encoded = "\xff\xfb\x00\xff\xfd\x00"; // WILL BINARY, DO BINARY
        for (char c : data)
            encoded += c == '\xff' ? std::string("\xff\xff") : std::string(1, c);
        std::ofstream(d + "/rand.tel", std::ios::binary) << encoded;
        std::ofstream(d + "/flood.sh") << "#!/bin/sh\nstty raw -echo 2>/dev/null\n"
                                       << "while :; do cat " << d << "/rand.bin; done\n";
        // The recorded host: its answers to the line's offers, then the doubled data.
        std::ofstream(d + "/flood_tel.sh")
            << "#!/bin/sh\nwhile :; do cat " << d << "/rand.tel; done\n";
        std::system(("chmod 755 " + d + "/flood.sh " + d + "/flood_tel.sh").c_str());
        return d;
    }();
    return dir;
}

int free_port() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

// The far end under socat on a fresh port, and the line to it, bound by comm_open.
struct far_end {
    std::string pid_file = folder() + "/socat.pid";
    bool open = false;
    explicit far_end(int kind) {
        int port = free_port();
        bool telnet = kind != 0;
        std::string exec = kind == 2   ? "/usr/sbin/telnetd -h -E " + folder() + "/flood.sh,nofork"
                           : kind == 1 ? folder() + "/flood_tel.sh"
                                       : folder() + "/flood.sh";
        std::string cmd = "socat TCP-LISTEN:" + std::to_string(port) +
                          ",bind=127.0.0.1,reuseaddr EXEC:'" + exec + "' >/dev/null 2>&1 & " +
                          "echo $! > " + pid_file;
        std::system(cmd.c_str());
        std::string line =
            std::string(telnet ? "telnet" : "tcp") + ":127.0.0.1:" + std::to_string(port);
        for (int i = 0; i < 200 && !open; ++i) {
            open = comm_open(line.c_str(), 4096, 1024);
            if (!open) usleep(20000);
        }
    }
    ~far_end() {
        if (open) comm_close();
        std::ifstream f(pid_file);
        int pid = 0;
        if (f >> pid && pid > 0) kill(pid, SIGTERM);
    }
};

void BM_NetworkLine(benchmark::State &state) {
    far_end far(int(state.range(0)));
    if (!far.open) return state.SkipWithError("no far end");
    for (auto _ : state) {
        size_t got = 0;
        while (got < CHUNK)
            got += comm_read_block();
        benchmark::DoNotOptimize(rx_block[0]);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * CHUNK));
    static const char *const labels[] = {"tcp:", "telnet: (same far end)", "telnet: telnetd"};
    state.SetLabel(labels[state.range(0)]);
}
BENCHMARK(BM_NetworkLine)->Arg(0)->Arg(1)->Arg(2)->UseRealTime()->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
