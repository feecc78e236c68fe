// libFuzzer target: the XMODEM receiver fed arbitrary line bytes, on a clock of its own.
//
// It is built with the receiver's sources (xfer/xmodem_recv.cpp, xfer/xmodem_line.cpp) and
// plays what they ask of the rest of the program: the line (comm_rx_ready, comm_get_char,
// comm_put_char), the keyboard and the emulator's text output. The DOS files and
// clock are the real ones; the clock is frozen and moves on by a second whenever the
// receiver polls a quiet line, so a whole run of timeouts takes no time.
//
// The input: byte 0 is the marker M. Bit 0 of byte 1 picks the file: a memory file, or
// /dev/full where every write fails. The rest is the line: each byte arrives as it stands,
// except M followed by one more byte c: c = M is the byte M itself; otherwise c % 4 < 3 is a
// quiet line for c / 4 % 16 + 1 seconds; c % 4 = 3 is the ESC key typed when c / 4 is even,
// and the carrier dropping (for good) when it is odd. After the input
// the line stays quiet, and the receiver ends by its timeouts.
//
// Checks, besides what the sanitizers watch: the receiver sends only NAK and ACK; it prints
// only its progress and its own messages; it ends in a bounded time; and no block is written
// that was not acknowledged as good. For the last, every ACK is matched against the bytes
// on the line before it: the 128-byte pieces of the file, in order, must each be the data
// of an intact packet (SOH, the block number 1, 2, ... modulo 256, its complement, the data,
// a right checksum) that was acknowledged; every other acknowledged packet must be a repeat
// of the block before (its number, its data) or, after a failed write or a failure with
// blocks still held, one of at most 7 held blocks (none at a lost carrier, which writes
// them); an EOT is acknowledged only at success.
#include "term/keyboard.h"
#include "term/term.h"
#include "xfer/xfer.h"
#include "xfer/xmodem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int32_t START = 857'473'200;   // 4 March 1997, 12:00 UTC
constexpr int32_t LONGEST_RUN = 100'000; // seconds: far beyond 8 timeouts of 12 s and a file

struct event {
    uint8_t kind; // 0 byte, 1 quiet, 2 ESC key
    uint8_t value;
};
std::vector<event> events;
size_t next_event;
int32_t now;
int32_t quiet_until;
bool key_waiting;
bool carrier_gone;

std::vector<uint8_t> line;  // the bytes the receiver took, in order
std::vector<size_t> ack_at; // line.size() when each ACK was sent
std::string shown;

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "fuzz_xmodem: %s (line byte %zu)\n", what, line.size());
    std::abort();
}

void tick() {
    now += 1;
    dos_clock_freeze(now);
    if (now - START > LONGEST_RUN) fail("the receiver does not end");
}

// Steps past quiet times that are over and typed keys; true when a line byte is next.
bool byte_next() {
    while (next_event < events.size()) {
        const event &e = events[next_event];
        if (e.kind == 0) return true;
        if (e.kind == 2 || e.kind == 3) {
            (e.kind == 2 ? key_waiting : carrier_gone) = true;
            ++next_event;
            continue;
        }
        if (quiet_until == 0) quiet_until = now + e.value;
        if (now < quiet_until) return false;
        quiet_until = 0;
        ++next_event;
    }
    return false;
}

} // namespace

// The line.
bool comm_rx_ready() {
    if (byte_next()) return true;
    tick();
    return false;
}

bool comm_carrier() { return !carrier_gone; }

// The time a quiet line takes has passed in comm_rx_ready already.
bool comm_rx_wait(int) { return byte_next(); }

uint8_t comm_get_char() {
    if (!byte_next()) fail("a byte read that was not there");
    uint8_t b = events[next_event++].value;
    line.push_back(b);
    return b;
}

void comm_put_char(uint8_t b) {
    if (b == XM_ACK)
        ack_at.push_back(line.size());
    else if (b != XM_NAK)
        fail("the receiver sent a byte other than ACK and NAK");
}

// The keyboard.
bool key_available() {
    return key_waiting;
}
uint16_t read_key() {
    if (!key_waiting) fail("a key read that was not typed");
    key_waiting = false;
    return 0x1B;
}

// The emulator's output.
void term_puts(const char *text) {
    shown += text;
}
void term_newline() {
    shown += "\r\n";
}

namespace {

const char *const MESSAGES[] = {"timeout", "Timeout", "Error writing to file", "Too many retries",
                                "No carrier"};

// What was shown: progress lines, and at a failure one message on a line of its own.
void check_shown(bool ok) {
    std::string rest = shown;
    int messages = 0;
    size_t p = 0;
    while (p < rest.size()) {
        if (rest.compare(p, 6, "Done: ") == 0) {
            size_t cr = rest.find('\r', p);
            if (cr == std::string::npos) fail("a progress line without its CR");
            p = cr + 1;
            continue;
        }
        bool known = false;
        for (const char *m : MESSAGES) {
            std::string framed = std::string("\r\n") + m + "\r\n";
            if (rest.compare(p, framed.size(), framed) == 0) {
                p += framed.size();
                known = true;
                ++messages;
                break;
            }
        }
        if (!known) fail("a text the receiver does not print");
    }
    if (messages != (ok ? 0 : 1)) fail("not exactly one message at a failure, none at success");
}

bool intact_packet_before(size_t end, uint8_t *number) {
    if (end < size_t(XM_PACKET)) return false;
    const uint8_t *p = line.data() + end - XM_PACKET;
    if (p[0] != XM_SOH || uint8_t(255 - p[2]) != p[1]) return false;
    *number = p[1];
    return true;
}

// lost: the receive ended at a lost carrier, which writes every block it took.
void check_blocks(const std::vector<uint8_t> &file, bool ok, bool full, bool lost) {
    if (file.size() % XM_DATA) fail("the file is no whole number of blocks");
    size_t blocks = file.size() / XM_DATA, accepted = 0;
    if (!ok && !full && !lost && blocks % XM_HELD)
        fail("a failed receive wrote a part of its held blocks");
    const uint8_t *last = nullptr; // the data of the block accepted last
    bool eot_acked = false;
    for (size_t a = 0; a < ack_at.size(); ++a) {
        size_t end = ack_at[a];
        if (end > 0 && line[end - 1] == XM_EOT && a + 1 == ack_at.size() && ok) {
            eot_acked = true;
            break;
        }
        uint8_t number;
        if (!intact_packet_before(end, &number)) fail("an ACK after no intact packet");
        const uint8_t *data = line.data() + end - XM_PACKET + 3;
        bool sum_good = xm_checksum(data) == line[end - 1];
        if (sum_good && number == uint8_t(accepted + 1)) {
            if (accepted < blocks) {
                if (std::memcmp(data, file.data() + accepted * XM_DATA, XM_DATA))
                    fail("the file holds other data than the block acknowledged");
            } else if (ok || (lost && !full) || accepted - blocks >= size_t(XM_HELD - 1)) {
                fail("an acknowledged block is not in the file");
            }
            ++accepted;
            last = data;
        } else if (number == uint8_t(accepted) &&
                   (!last || (sum_good && !std::memcmp(data, last, XM_DATA)))) {
            // the sender repeating the block before
        } else {
            fail("an ACK for a packet that is neither the next block nor a repeat");
        }
    }
    if (accepted < blocks) fail("a block written that was not acknowledged as good");
    if (ok != eot_acked) fail("success without the EOT acknowledged, or the other way round");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    uint8_t marker = data[0];
    bool full = data[1] & 1;
    events.clear();
    for (size_t i = 2; i < size; ++i) {
        if (data[i] != marker || i + 1 == size) {
            events.push_back({0, data[i]});
            continue;
        }
        uint8_t c = data[++i];
        if (c == marker)
            events.push_back({0, c});
        else if (c % 4 < 3)
            events.push_back({1, uint8_t(c / 4 % 16 + 1)});
        else
            events.push_back({uint8_t(c / 4 % 2 ? 3 : 2), 0});
    }
    next_event = 0;
    quiet_until = 0;
    key_waiting = false;
    carrier_gone = false;
    line.clear();
    ack_at.clear();
    shown.clear();
    now = START;
    dos_clock_freeze(now);

    static int memory = memfd_create("fuzz_xmodem", 0);
    static std::string memory_name = "/proc/self/fd/" + std::to_string(memory);
    dos_stream *s = dos_fopen(full ? "/dev/full" : memory_name.c_str(), "wb");
    if (!s) fail("cannot open the file");
    bool ok = xmodem_receive(s);
    dos_fclose(s);

    std::vector<uint8_t> file;
    if (!full) {
        off_t n = lseek(memory, 0, SEEK_END);
        file.resize(size_t(n));
        if (n > 0 && pread(memory, file.data(), size_t(n), 0) != n) fail("cannot read the file");
    }
    check_shown(ok);
    check_blocks(file, ok, full, shown.find("\r\nNo carrier\r\n") != std::string::npos);
    return 0;
}
