// ZMODEM: frames on the line, the receiver and the sender, and the watch for a host that
// starts a transfer (its sz or rz).
//
//   frame types   ZM_RQINIT .. ZM_STDERR, the header formats ZM_HEX, ZM_BIN16, ZM_BIN32,
//                 the subpacket ends ZM_CRCE, ZM_CRCG, ZM_CRCQ, ZM_CRCW, the ZRINIT and
//                 ZFILE flags
//   checks        zm_crc16, zm_crc32 (one byte at a time and over a run)
//   building      zm_out, zm_put_header, zm_put_data, zm_put_escaped, zm_put_cancel,
//                 zm_pos_header, zm_header_pos
//   parsing       zm_parser, zm_parser_reset, zm_feed and its events ZM_EV_*, zm_feed_run
//   watch         zm_watch, zm_watch_reset, zm_watch_block: a whole valid ZRQINIT or ZRINIT
//                 among received bytes
//   names         zm_safe_name, zm_name_from_line, zm_name_to_line, zm_keep_both_name
//   sessions      zm_options, zm_result, zmodem_receive, zmodem_send, zmodem_send_command,
//                 zmodem_autostart
#pragma once
#include <cstddef>
#include <cstdint>

// Frame types.
constexpr uint8_t ZM_RQINIT = 0;
constexpr uint8_t ZM_RINIT = 1;
constexpr uint8_t ZM_SINIT = 2;
constexpr uint8_t ZM_ACK = 3;
constexpr uint8_t ZM_FILE = 4;
constexpr uint8_t ZM_SKIP = 5;
constexpr uint8_t ZM_NAK = 6;
constexpr uint8_t ZM_ABORT = 7;
constexpr uint8_t ZM_FIN = 8;
constexpr uint8_t ZM_RPOS = 9;
constexpr uint8_t ZM_DATA = 10;
constexpr uint8_t ZM_EOF = 11;
constexpr uint8_t ZM_FERR = 12;
constexpr uint8_t ZM_CRC = 13;
constexpr uint8_t ZM_CHALLENGE = 14;
constexpr uint8_t ZM_COMPL = 15;
constexpr uint8_t ZM_CAN = 16;
constexpr uint8_t ZM_FREECNT = 17;
constexpr uint8_t ZM_COMMAND = 18;
constexpr uint8_t ZM_STDERR = 19;

// Line bytes.
constexpr uint8_t ZM_PAD = '*';
constexpr uint8_t ZM_DLE = 0x18; // ZDLE, which is also CAN
constexpr uint8_t ZM_HEX = 'B';
constexpr uint8_t ZM_BIN16 = 'A';
constexpr uint8_t ZM_BIN32 = 'C';
constexpr uint8_t ZM_CRCE = 'h'; // end of frame, no answer
constexpr uint8_t ZM_CRCG = 'i'; // more follows, no answer
constexpr uint8_t ZM_CRCQ = 'j'; // more follows, ZACK wanted
constexpr uint8_t ZM_CRCW = 'k'; // end of frame, ZACK wanted
constexpr uint8_t ZM_RUB0 = 'l'; // 0x7F
constexpr uint8_t ZM_RUB1 = 'm'; // 0xFF

// Header bytes: positions are ZP0 (lowest) to ZP3; flags are ZF0 = byte 3 down to ZF3 = 0.
constexpr int ZM_F0 = 3;
constexpr int ZM_F1 = 2;
// ZRINIT ZF0.
constexpr uint8_t ZM_CANFDX = 0x01;
constexpr uint8_t ZM_CANOVIO = 0x02;
constexpr uint8_t ZM_CANFC32 = 0x20;
constexpr uint8_t ZM_ESCCTL = 0x40;
// ZFILE ZF0.
constexpr uint8_t ZM_CBIN = 1;
constexpr uint8_t ZM_CRESUM = 3;

// The longest data subpacket taken (lrzsz's largest, -8), and the one sent.
constexpr int ZM_MAX_DATA = 8192;
constexpr int ZM_BLOCK = 1024;

// CRC-16/XMODEM (polynomial 0x1021, start 0) and CRC-32 (IEEE, reflected); the 32-bit one
// is kept uninverted between bytes: start 0xFFFFFFFF, send the complement.
uint16_t zm_crc16(uint16_t crc, uint8_t b);
uint32_t zm_crc32(uint32_t crc, uint8_t b);
uint16_t zm_crc16_run(uint16_t crc, const uint8_t *p, size_t n);
uint32_t zm_crc32_run(uint32_t crc, const uint8_t *p, size_t n);

// A frame being built: the bytes that go on the line, and the last byte put (CR after '@'
// is escaped, as a Telenet-style network would take "@ CR" for a command).
struct zm_out {
    uint8_t bytes[2 * ZM_MAX_DATA + 64];
    size_t n = 0;
    uint8_t last = 0;
    bool escape_ctl = false; // the receiver asked for every control character escaped
};
void zm_put_escaped(zm_out &o, uint8_t b);
// A header of type and four bytes in format ZM_HEX, ZM_BIN16 or ZM_BIN32.
void zm_put_header(zm_out &o, uint8_t format, uint8_t type, const uint8_t hdr[4]);
// A data subpacket ending in end (ZM_CRCE, G, Q, W), with a 32- or 16-bit check.
void zm_put_data(zm_out &o, bool crc32, const uint8_t *data, size_t n, uint8_t end);
// The cancel sequence: 8 CAN and 8 BS, as lrzsz sends it.
void zm_put_cancel(zm_out &o);
void zm_pos_header(uint32_t pos, uint8_t hdr[4]);
uint32_t zm_header_pos(const uint8_t hdr[4]);

// What one received byte completed.
enum zm_event : uint8_t {
    ZM_EV_NONE,
    ZM_EV_HEADER,     // type, hdr, format
    ZM_EV_DATA,       // data, len, end (a whole subpacket whose check was right)
    ZM_EV_BAD_HEADER, // a header whose check failed or whose bytes were wrong
    ZM_EV_BAD_DATA,   // a subpacket whose check failed, over-long or with a wrong escape
    ZM_EV_CANCEL,     // five CAN in a row
};

// Bytes in, headers and subpackets out. After a header that carries data (ZFILE, ZDATA,
// ZSINIT, ZCOMMAND, ZSTDERR) its subpackets follow, checked as the header was (32 bits
// after ZM_BIN32), until one ends with ZM_CRCE or ZM_CRCW. With headers_only (the watch)
// no subpacket is ever read.
struct zm_parser {
    uint8_t state = 0;
    bool escaped = false;
    bool restart = false; // the next subpacket byte starts a new subpacket
    bool headers_only = false;
    bool crc32 = false; // the subpackets' check
    uint8_t cans = 0;   // CAN bytes in a row
    uint8_t format = 0;
    uint8_t got = 0;    // header bytes (or hex digits) so far
    uint8_t raw[9];
    uint8_t type = 0;
    uint8_t hdr[4] = {};
    uint8_t end = 0;
    size_t len = 0;
    uint64_t count = 0; // bytes fed in all
    uint64_t start = 0; // count at the first ZPAD of the header last reported
    uint8_t data[ZM_MAX_DATA + 8];
};
void zm_parser_reset(zm_parser &p);
zm_event zm_feed(zm_parser &p, uint8_t b);
// The bytes b[0, n) as zm_feed takes them one by one, up to the first that completes an
// event (returned; ZM_EV_NONE when none did); *used is how many were taken. A subpacket's
// plain bytes go in as a run.
zm_event zm_feed_run(zm_parser &p, const uint8_t *b, size_t n, size_t *used);

// The main loop's watch: the type (ZM_RQINIT or ZM_RINIT) of the first whole valid header
// of those two types in the n bytes, with *at the offset past it and *from the offset of its
// first byte within this block (0 when it began in an earlier one); -1 when none.
struct zm_watch {
    zm_parser p;
};
void zm_watch_reset(zm_watch &w);
int zm_watch_block(zm_watch &w, const uint8_t *bytes, size_t n, size_t *from, size_t *at,
                   uint8_t hdr[4]);

// A received name made safe as one file name in the folder, in place, NUL-terminated:
// everything up to the last '/' or '\' goes; control characters and DEL become '_'; a
// leading '.' or '-' becomes '_'; it is cut at a character's end to ZM_NAME_MAX bytes. False
// when nothing is left (an empty name, ".", "..").
constexpr size_t ZM_NAME_MAX = 200;
bool zm_safe_name(char *name);
// A name from the line in coding system coding (CODING_*) as UTF-8 into out (room
// for size). Bytes the coding system cannot carry become '_'.
void zm_name_from_line(const uint8_t *name, size_t n, uint8_t coding, char *out, size_t size);
// A UTF-8 name in coding system coding; false when it cannot carry the name.
bool zm_name_to_line(const char *name, uint8_t coding, char *out, size_t size);
// The k-th name that keeps both: "a.txt" → "a.1.txt", "a" → "a.1".
void zm_keep_both_name(const char *name, int k, char *out, size_t size);

// How the sessions behave; start-up sets them.
struct zm_options_rec {
    bool autostart = true;            // off with -z
    const char *folder = ".";         // the download folder (KOBDOWNLOAD)
    bool ask_existing = true;         // ask before a received name meets an existing file
    int answer_wait = 10;             // seconds a sender waits for the receiver, beyond the
                                      // time the line takes to carry what is in flight
};
extern zm_options_rec zm_options;

// What a session did, for the caller and the tests.
struct zm_result {
    int files = 0;       // files received or sent whole
    uint64_t bytes = 0;  // data bytes taken from the line (received) or put on it (sent)
    uint32_t errors = 0; // subpackets and headers that came wrong, ZRPOS asked or answered
};

// Receives a batch into zm_options.folder, the names taken in coding. The line's bytes
// rx_block[at, n) came after the host's first header. True at ZFIN.
bool zmodem_receive(uint8_t coding, size_t at, size_t n, zm_result *result);
// Sends the files (names as given on this system), to a receiver whose ZRINIT header was
// hdr (nullptr: none seen yet; a ZRQINIT asks for it). The names go out in coding.
bool zmodem_send(const char *const *names, int count, uint8_t coding, const uint8_t *rinit,
                 size_t at, size_t n, zm_result *result);
// The host's rz asked: the "Zsend: " prompt, the names (words, with shell patterns), the
// send, the bell on failure.
void zmodem_send_command(uint8_t coding, const uint8_t *rinit, size_t at, size_t n);
// The main loop's hook for a received block in rx_block[0, n): false when it holds no start.
// True when a transfer ran; the bytes before the header have been shown, and the status
// field wants a redraw.
bool zmodem_autostart(uint16_t n, uint8_t coding);
