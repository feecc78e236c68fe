// libFuzzer target: the ZMODEM receiver, its frame parser and its names, fed by a peer that
// sends anything, on a clock of its own.
//
// It is built with the receiver's sources (xfer/zmodem_*.cpp but the sender and the front)
// and plays what they ask of the rest of the program: the line (comm_read_block, rx_block,
// comm_put_char, comm_carrier, comm_rx_wait, comm_serve), the keyboard, the prompt and the emulator's text output.
// The clock is frozen and moves on by a second whenever the receiver finds the line quiet,
// so a run of timeouts takes no time.
//
// The input: byte 0 is the marker M, and M % 4 the line's coding system. Every other byte arrives as it stands, except M
// followed by c, by c % 8: 0 to 2 a quiet line for c / 8 % 16 + 1 seconds; 3 the ESC key;
// 4 the byte M itself; 5 a header built right from the next six bytes (format, type, four
// header bytes); 6 a subpacket built right from the next bytes (end and check, length L,
// L bytes); 7 the carrier lost.
//
// Checks, besides what the sanitizers watch: the receiver ends in a bounded time; it sends
// only headers and the cancel sequence (its bytes parse as such); nothing is created
// outside the download folder, and nothing in it but plain files; the files hold no more
// bytes than the peer sent.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "comm/comm.h"
#include "platform/dos/dos.h"
#include "term/codes.h"
#include "term/keyboard.h"
#include "term/term.h"
#include "xfer/xfer.h"
#include "xfer/zmodem.h"

uint8_t rx_block[RX_BLOCK_SIZE];

namespace {

constexpr int32_t START = 857'473'200;   // 4 March 1997, 12:00 UTC
constexpr int32_t LONGEST_RUN = 100'000; // seconds: far beyond every timeout in a row

enum kind : uint8_t { BYTES, QUIET, KEY, NO_CARRIER };
struct event {
    kind k;
    uint32_t value;
    std::vector<uint8_t> bytes;
};
std::vector<event> events;
size_t next_event, next_byte;
int32_t now, quiet_until;
bool key_waiting, carrier;
uint64_t sent_bytes;
zm_parser *answers;

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "fuzz_zmodem: %s\n", what);
    std::abort();
}

void tick() {
    now += 1;
    dos_clock_freeze(now);
    if (now - START > LONGEST_RUN) fail("the receiver does not end");
}

} // namespace

uint16_t comm_read_block() {
    while (next_event < events.size()) {
        event &e = events[next_event];
        if (e.k == KEY) {
            key_waiting = true;
            ++next_event;
            continue;
        }
        if (e.k == NO_CARRIER) {
            carrier = false;
            ++next_event;
            continue;
        }
        if (e.k == QUIET) {
            if (quiet_until == 0) quiet_until = now + int32_t(e.value);
            if (now < quiet_until) break;
            quiet_until = 0;
            ++next_event;
            continue;
        }
        size_t n = e.bytes.size() - next_byte;
        if (n > RX_BLOCK_SIZE) n = RX_BLOCK_SIZE;
        memcpy(rx_block, e.bytes.data() + next_byte, n);
        next_byte += n;
        if (next_byte == e.bytes.size()) {
            next_byte = 0;
            ++next_event;
        }
        if (n) return uint16_t(n);
    }
    tick();
    return 0;
}

bool comm_carrier() { return carrier; }
bool comm_tx_ready() { return true; }
// The time a quiet line takes has passed in comm_read_block already.
bool comm_rx_wait(int) { return false; }
void comm_serve() {}

void comm_put_char(uint8_t b) {
    zm_event e = zm_feed(*answers, b);
    if (e == ZM_EV_BAD_HEADER || e == ZM_EV_BAD_DATA || e == ZM_EV_DATA)
        fail("the receiver sent something other than headers");
}

bool key_available() { return key_waiting; }
uint16_t read_key() {
    if (!key_waiting) fail("a key read that was not typed");
    key_waiting = false;
    return 0x1B;
}

void term_puts(const char *) {}
void term_newline() {}
void status_prompt(uint16_t, char *buffer) { buffer[0] = 0; }

namespace {

void parse(const uint8_t *data, size_t size) {
    events.clear();
    uint8_t marker = data[0];
    std::vector<uint8_t> run;
    auto flush = [&] {
        if (!run.empty()) events.push_back({BYTES, 0, run});
        run.clear();
    };
    static zm_out o;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] != marker || i + 1 == size) {
            run.push_back(data[i]);
            continue;
        }
        uint8_t c = data[++i];
        switch (c % 8) {
        case 0: case 1: case 2:
            flush();
            events.push_back({QUIET, uint32_t(c / 8 % 16 + 1), {}});
            break;
        case 3: flush(); events.push_back({KEY, 0, {}}); break;
        case 4: run.push_back(marker); break;
        case 5: {
            if (i + 6 >= size) break;
            static const uint8_t formats[] = {ZM_HEX, ZM_BIN16, ZM_BIN32};
            o.n = 0;
            zm_put_header(o, formats[data[i + 1] % 3], uint8_t(data[i + 2] % 20), data + i + 3);
            run.insert(run.end(), o.bytes, o.bytes + o.n);
            i += 6;
            break;
        }
        case 6: {
            if (i + 2 >= size) break;
            uint8_t how = data[i + 1];
            size_t len = data[i + 2];
            if (i + 2 + len >= size) len = size - i - 3;
            o.n = 0;
            zm_put_data(o, how & 4, data + i + 3, len, uint8_t(ZM_CRCE + how % 4));
            run.insert(run.end(), o.bytes, o.bytes + o.n);
            i += 2 + len;
            break;
        }
        default: flush(); events.push_back({NO_CARRIER, 0, {}}); break;
        }
    }
    flush();
    sent_bytes = 0;
    for (auto &e : events) sent_bytes += e.bytes.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    parse(data, size);
    next_event = next_byte = 0;
    quiet_until = 0;
    key_waiting = false;
    carrier = true;
    now = START;
    dos_clock_freeze(now);
    static zm_parser p;
    answers = &p;
    zm_parser_reset(p);

    static std::string base;
    if (base.empty()) base = [] {
        char t[] = "/tmp/fuzz_zmodem_XXXXXX";
        if (!mkdtemp(t)) fail("no scratch folder");
        std::atexit([] { std::filesystem::remove_all(base); });
        return std::string(t);
    }();
    std::string folder = base + "/down";
    std::filesystem::remove_all(folder);
    mkdir(folder.c_str(), 0755);
    zm_options = zm_options_rec{};
    zm_options.folder = folder.c_str();
    zmodem_receive(uint8_t(data[0] % 4), 0, 0, nullptr);

    uint64_t held = 0;
    for (auto &e : std::filesystem::directory_iterator(base))
        if (e.path().filename() != "down") fail("a file outside the download folder");
    for (auto &e : std::filesystem::directory_iterator(folder)) {
        if (!e.is_regular_file() || e.is_symlink()) fail("something other than a plain file");
        held += e.file_size();
    }
    if (held > sent_bytes) fail("the files hold more than the peer sent");
    return 0;
}
