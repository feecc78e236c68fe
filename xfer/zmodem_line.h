// The ZMODEM sessions' line: received bytes from the driver's blocks with a timeout, the
// abort keys and the carrier watched meanwhile; frames out; the messages and the progress
// line.
//
//   reading    zm_line, zm_line_start, zm_get, zm_poll, zm_wait_event, zm_ending,
//              zm_drop_header_tail, ZM_TIMEOUT, ZM_ABORTED, ZM_NO_CARRIER, ZM_QUIET (and
//              zm_fail's ZM_PEER_CANCELLED, ZM_FAILED)
//   sending    zm_queue, zm_send, zm_send_header, zm_send_pos_header, zm_send_cancel,
//              zm_drop_rest
//   showing    zm_progress_rec, zm_progress_start, zm_progress, zm_message, zm_fail
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "comm/comm.h"
#include "xfer/zmodem.h"

// What zm_get and zm_poll give instead of a byte.
constexpr int ZM_TIMEOUT = -1;    // nothing came in the time
constexpr int ZM_ABORTED = -2;    // an abort key, or CTRL+X five times, was typed
constexpr int ZM_NO_CARRIER = -3; // the line lost its carrier
constexpr int ZM_QUIET = -4;      // zm_poll: nothing waiting now
constexpr int ZM_PEER_CANCELLED = -5; // zm_fail: the peer sent its cancel sequence
constexpr int ZM_FAILED = -6;     // zm_fail: too many errors, or a file that failed

// The unread part of rx_block.
struct zm_line_rec {
    uint16_t at = 0, n = 0;
    uint8_t ctrl_x = 0; // CTRL+X typed in a row
    uint8_t blocks = 0; // blocks read since the keyboard was looked at
    bool waited = true; // a wait came since the keyboard was looked at
};
extern zm_line_rec zm_line;

// The bytes rx_block[at, n) are the first to read.
void zm_line_start(size_t at, size_t n);
int zm_get_wait(int seconds);
int zm_poll_line();
// The next byte, waiting up to seconds for one.
inline int zm_get(int seconds) {
    if (zm_line.at < zm_line.n) return rx_block[zm_line.at++];
    return zm_get_wait(seconds);
}
// The next byte if one waits, without waiting.
inline int zm_poll() {
    if (zm_line.at < zm_line.n) return rx_block[zm_line.at++];
    return zm_poll_line();
}
// Feeds bytes to the parser until it reports something (a zm_event) or the line gives a
// ZM_TIMEOUT, ZM_ABORTED or ZM_NO_CARRIER (negative) after seconds of nothing reported.
int zm_wait_event(zm_parser &p, int seconds);

// The zm_fail reason that an event or a line result (of zm_wait_event) ends a session
// with: the line's (negative), or the peer's cancel; 0 for any other event.
inline int zm_ending(int e) { return e < 0 ? e : e == ZM_EV_CANCEL ? ZM_PEER_CANCELLED : 0; }

// Drops the end of a hex header just read (CR, LF with or without the top bit, XON) as far
// as it has come, so that it does not reach the screen after the transfer.
void zm_drop_header_tail();

// The frame into the send ring (zm_queue), and out at once (zm_send).
void zm_queue(zm_out &o);
void zm_send(zm_out &o);
void zm_send_header(uint8_t format, uint8_t type, const uint8_t hdr[4]);
void zm_send_pos_header(uint8_t format, uint8_t type, uint32_t pos);
void zm_send_cancel();
// Drops what the peer still sends after a cancel, until the line is quiet a moment.
void zm_drop_rest();

// The progress line of one file.
struct zm_progress_rec {
    const char *name = ""; // as shown: in the line's coding system
    uint32_t bytes = 0;
    uint32_t first = 0; // the bytes there were before this transfer (a resume)
    uint32_t errors = 0;
    std::chrono::steady_clock::time_point began;
    int32_t shown_at = -1; // the calendar second it was last drawn
};
void zm_progress_start(zm_progress_rec &pr, const char *shown_name);
// Draws the line when a second has passed since it was last drawn, or when forced.
void zm_progress(zm_progress_rec &pr, bool force);
// A line of its own: newline, text, newline (as XMODEM's messages).
void zm_message(const char *text);
// Ends a session for why (a zm_get result or ZM_EV_CANCEL's text): the cancel sequence
// after an abort key, then the message. Always false.
bool zm_fail(int why);
