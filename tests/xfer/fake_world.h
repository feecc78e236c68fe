// A scripted world around the transfer code: the line, the keyboard, the status field, the
// emulator's text output and the bell. The DOS files and clock are the real ones (the clock
// frozen, and moved on by a second whenever the line is polled with nothing to give).
//
//   world            the record: what kob sent, showed, drew; what the peer will answer
//   world_reset      a fresh world at 4 March 1997, 12:00 local time
//   world_keys       keys that key_available/read_key will deliver, in order
//   world_late_keys  keys typed a while later (a number of key polls later)
//   world_reply      the peer's next answer: bytes delivered after kob's next complete
//                    unit (a 132-byte packet or a single control byte), at once or a
//                    number of quiet seconds later
//   xm_block         one XMODEM packet on the line
#pragma once
#include <cstdint>
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

struct world_rec {
    std::vector<uint8_t> sent;       // every byte through comm_put_char
    std::string shown;               // term_puts, term_newline (CR LF), term_show_byte
    std::string field;               // the 40-column status field as drawn now
    std::vector<std::string> fields; // the field after every drawing call
    int bells = 0;
    int reads = 0;                   // comm_read_block calls
    std::deque<uint8_t> rx;          // bytes waiting on the line
    struct reply {
        std::vector<uint8_t> bytes;
        int delay; // quiet seconds before they arrive
    };
    std::deque<reply> replies;
    std::vector<uint8_t> late; // a reply on its way, and when it arrives
    int32_t late_due = 0;
    std::deque<uint16_t> keys;
    size_t keys_after = 0;           // the keys come once this many line bytes were taken
    size_t taken = 0;                // bytes taken with comm_get_char
    std::deque<uint16_t> late_keys;  // delivered once the keys are used up and
    int late_delay = 0;              // this many more key_available calls found none
    std::vector<uint8_t> block_feed; // what comm_read_block hands out, 1024 at a time
    size_t unit_start = 0;           // where kob's current unit began in sent
    int32_t clock = 0;
    int held_opens = 0, held_closes = 0;
    std::vector<uint8_t> captured;   // bytes through capture_put
    std::string order;               // 'c' for each capture_put, 's' for each term_show_byte
    size_t carrier_until_sent = SIZE_MAX; // the carrier drops once kob has sent this many bytes
    bool buffered = false;           // the line is one the system buffers (no holds)
};
extern world_rec world;

void world_reset();
void world_keys(const std::vector<uint16_t> &keys);
void world_text_keys(const std::string &text); // the characters, then CR
// Keys typed later: after the keys before them, and after `delay` more key_available calls.
void world_late_keys(const std::vector<uint16_t> &keys, int delay);
void world_reply(const std::vector<uint8_t> &bytes, int delay = 0);
std::vector<uint8_t> xm_block(uint8_t number, const std::vector<uint8_t> &data,
                              int complement_delta = 0, int checksum_delta = 0);
