/*
 * Runs a real peer program on a pty line and watches it from outside. Each test gets its own
 * folder, where the input file, the peer's output and its messages in peer.err meet. The waiting
 * functions poll against a steady clock and return false when the time is up.
 */
#include "tests/xfer/peer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

#include "comm/comm.h"
#include "platform/machine/wait.h"

std::string scratch_dir(const std::string &name) {
    std::string dir = std::string(KOB_BINARY_DIR) + "/xfer_scratch/" + name;
    // Clears an earlier run's leftovers, so an old peer.err or output file cannot satisfy a check.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::vector<uint8_t> write_random(const std::string &path, size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v)
        b = uint8_t(rng());
    FILE *f = fopen(path.c_str(), "wb");
    if (n)
        fwrite(v.data(), 1, n, f);
    fclose(f);
    return v;
}

// A missing file reads as empty, which lets peer_said poll before peer.err exists.
std::vector<uint8_t> read_file(const std::string &path) {
    std::vector<uint8_t> v;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return v;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        v.insert(v.end(), buf, buf + n);
    fclose(f);
    return v;
}

// A quote inside closes the word, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string shell_quote(const std::string &s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

bool line_open(const std::string &dir, const std::string &command) {
    // The command stays unquoted because it is shell text; exec puts the peer in the shell's
    // place.
    std::string name = "pty:cd " + shell_quote(dir) + " && exec " + command + " 2>peer.err";
    return comm_open(name.c_str(), 1024, 1024);
}

bool line_wait_gone(int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (!comm_carrier())
            return true;
        comm_read_block();
        platform_wait(platform_now_ns() + 5'000'000, WANT_RX); // the line served meanwhile
    }
    return false;
}

// Rereads the whole file each time, so text written before the call or in several pieces is still
// found.
bool peer_said(const std::string &dir, const std::string &text, int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        auto said = read_file(dir + "/peer.err");
        if (std::search(said.begin(), said.end(), text.begin(), text.end()) != said.end())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}
