/*
 * Replaces the line, keyboard and screen calls with functions that work on one shared record,
 * which a test scripts beforehand and inspects afterwards. A finished unit sent through
 * comm_put_char releases the next scripted reply, and comm_rx_ready and comm_get_char hand its
 * bytes back. Time moves only when the line is polled empty, so long timeouts pass without real
 * waiting. Call world_reset first, since it discards everything scripted or recorded so far.
 */
#include "tests/xfer/fake_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "app/app.h"
#include "comm/comm.h"
#include "comm/hold.h"
#include "platform/dos/dos.h"
#include "term/console.h"
#include "term/keyboard.h"
#include "term/term.h"

world_rec world;
uint8_t rx_block[RX_BLOCK_SIZE];

void world_reset() {
    world = world_rec{};
    world.field.assign(40, ' ');
    // tm counts years from 1900 and months from 0, so 97 and 2 mean March 1997; the -1 below lets
    // mktime work out daylight saving itself.
    struct tm t {};
    t.tm_year = 97;
    t.tm_mon = 2;
    t.tm_mday = 4;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    world.clock = int32_t(mktime(&t));
    dos_clock_freeze(world.clock);
}

void world_keys(const std::vector<uint16_t> &keys) {
    world.keys.insert(world.keys.end(), keys.begin(), keys.end());
}

void world_late_keys(const std::vector<uint16_t> &keys, int delay) {
    // Replaces late keys set earlier, whereas world_keys appends to its queue.
    world.late_keys.assign(keys.begin(), keys.end());
    world.late_delay = delay;
}

void world_text_keys(const std::string &text) {
    for (char c : text)
        world.keys.push_back(uint8_t(c));
    world.keys.push_back(0x0D);
}

void world_reply(const std::vector<uint8_t> &bytes, int delay) {
    world.replies.push_back({bytes, delay});
}

// Nonzero deltas spoil a packet on purpose: number 1 has complement 254, and a delta of 1 makes it
// 255. Data is cut or zero-filled to 128 bytes, and the sum, modulo 256, covers those alone.
std::vector<uint8_t> xm_block(uint8_t number, const std::vector<uint8_t> &data,
                              int complement_delta, int checksum_delta) {
    std::vector<uint8_t> p = {0x01, number, uint8_t(255 - number + complement_delta)};
    uint8_t sum = 0;
    for (int i = 0; i < 128; i++) {
        uint8_t b = i < int(data.size()) ? data[size_t(i)] : 0;
        p.push_back(b);
        sum = uint8_t(sum + b);
    }
    p.push_back(uint8_t(sum + checksum_delta));
    return p;
}

// --- the line ---
void comm_put_char(uint8_t b) {
    world.sent.push_back(b);
    size_t len = world.sent.size() - world.unit_start;
    // The unit's first byte decides: 0x01 opens a packet of 3 header bytes, 128 data bytes and a
    // checksum, so 0x01 within the data starts nothing new.
    bool whole = world.sent[world.unit_start] == 0x01 ? len == 132 : true;
    if (!whole)
        return;
    world.unit_start = world.sent.size();
    if (world.replies.empty())
        return;
    auto r = world.replies.front();
    world.replies.pop_front();
    if (r.delay > 0) {
        world.late = r.bytes;
        world.late_due = world.clock + r.delay;
        return;
    }
    world.rx.insert(world.rx.end(), r.bytes.begin(), r.bytes.end());
}

// With a delay of 3 and nothing else waiting, three polls return false and move the clock on; the
// fourth delivers the reply.
bool comm_rx_ready() {
    if (!world.late.empty() && world.clock >= world.late_due) {
        world.rx.insert(world.rx.end(), world.late.begin(), world.late.end());
        world.late.clear();
    }
    if (!world.rx.empty())
        return true;
    dos_clock_freeze(++world.clock); // a quiet line: time passes
    return false;
}

uint8_t comm_get_char() {
    // Needs a waiting byte, so callers poll comm_rx_ready first.
    uint8_t b = world.rx.front();
    world.rx.pop_front();
    world.taken++;
    return b;
}

// Draws on block_feed, not rx, so scripted replies never come out here. An empty feed returns 0.
uint16_t comm_read_block() {
    world.reads++;
    size_t n = std::min<size_t>(world.block_feed.size(), RX_BLOCK_SIZE);
    if (n)
        std::memcpy(rx_block, world.block_feed.data(), n);
    world.block_feed.erase(world.block_feed.begin(), world.block_feed.begin() + long(n));
    return uint16_t(n);
}

bool comm_tx_ready() { return true; }
bool comm_carrier() { return world.sent.size() < world.carrier_until_sent; }
bool comm_buffered() { return world.buffered; }
bool comm_tx_wait(int) { return true; }
// The second that a quiet line takes has passed in comm_rx_ready already.
bool comm_rx_wait(int) { return !world.rx.empty(); }
// A file that had nothing yet: the world's time does not pass for it.
void comm_wait_any(int) {}

// --- the hold (only counted here) ---
dos_stream *file_open_held(const char *name, const char *mode, int options) {
    world.held_opens++;
    return dos_fopen(name, mode, options);
}
int file_close_held(dos_stream *s) {
    world.held_closes++;
    return dos_fclose(s);
}
// The byte is recorded even when the stream then fails, and a null stream counts as success.
// Flushing comes before the put, while there is still room.
bool capture_put(uint8_t b, dos_stream *s) {
    world.captured.push_back(b);
    world.order += 'c';
    if (!s) return true;
    if (dos_stream_room(s) < FLUSH_MARGIN) dos_fflush(s);
    dos_fputc(s, b);
    return dos_ferror(s) == 0;
}
// Stops at the first failure; the failed byte is in captured but not in the returned count.
uint32_t capture_put_block(const uint8_t *p, uint32_t n, dos_stream *s) {
    uint32_t taken = 0;
    while (taken < n && capture_put(p[taken], s)) ++taken;
    return taken;
}

// --- keyboard and the transmitter wait ---
bool key_available() {
    // With late_delay 2, two calls find nothing once keys is empty, and the third swaps the late
    // keys in.
    if (world.keys.empty() && !world.late_keys.empty()) {
        if (world.late_delay > 0) {
            world.late_delay--;
            return false;
        }
        world.keys.swap(world.late_keys);
    }
    return !world.keys.empty() && world.taken >= world.keys_after;
}
uint16_t read_key() {
    uint16_t k = world.keys.front();
    world.keys.pop_front();
    return k;
}
// Drains the waiting keys, dropping those that do not abort; keys behind an abort key stay queued.
bool tx_wait_abortable() {
    while (key_available())
        if (key_is_abort(read_key()))
            return false;
    return comm_tx_ready();
}

// --- text output, status field, bell ---
void term_puts(const char *text) { world.shown += text; }
void term_newline() { world.shown += "\r\n"; }
void term_show_byte(uint8_t b) {
    world.shown += char(b);
    world.order += 's';
}
void term_show_block(const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; i++)
        term_show_byte(p[i]);
}
void con_bell() { world.bells++; }
// Counts what follows the last line feed: "ab\r\ncd" gives 6 - 3 - 1 = 2.
uint16_t con_get_col() {
    size_t nl = world.shown.rfind('\n');
    return uint16_t(nl == std::string::npos ? world.shown.size() : world.shown.size() - nl - 1);
}
void con_status_put_text(uint16_t pos, const char *text) {
    for (size_t i = 0; text[i]; i++) {
        // Three characters at column 38 fill 38 and 39, then the third fails the test.
        if (pos + i >= world.field.size()) {
            ADD_FAILURE() << "drawn outside the status field at column " << pos + i;
            break;
        }
        world.field[pos + i] = text[i];
    }
    world.fields.push_back(world.field);
}
void con_status_put_char(uint16_t pos, uint8_t ch) {
    if (pos >= world.field.size())
        ADD_FAILURE() << "drawn outside the status field at column " << pos;
    else
        world.field[pos] = char(ch);
    world.fields.push_back(world.field);
}
