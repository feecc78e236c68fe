// File transfer.
//
//   prompt      status_prompt, status_prompt_typed, PROMPT_COLUMNS
//   capture     capture_on, capture_stream, capture_name, capture_command, capture_byte,
//               capture_show_block, capture_end_if_failed, path_base_name
//   upload      upload_command, upload_options
//   XMODEM      xmodem_send_command, xmodem_recv_command, xmodem_send_file,
//               xmodem_recv_file, xmodem_send, xmodem_receive, wait_rx, get_rx, purge_rx,
//               block_store, xm_progress, xm_message, xm_line_begin, xm_carrier_lost,
//               xm_fail
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/dos/dos.h"

// The prompt and the answer show in the first PROMPT_COLUMNS columns of the field, the
// cursor mark after them. The buffer holds the prompt on entry (up to 160 bytes are shown)
// and the answer, up to NAME_BUFFER - 1 bytes, on return; it has room for both.
constexpr int PROMPT_COLUMNS = 38;
constexpr int NAME_BUFFER = 80;
void status_prompt(uint16_t column, char *buffer);
// As status_prompt, and typed text beyond ASCII (KEY_TEXT bytes, in the line's coding
// system) goes into the answer as it came; the field shows each of its bytes as '?', and BS
// takes back a run of it whole.
void status_prompt_typed(uint16_t column, char *buffer);

extern bool capture_on;
extern dos_stream *capture_stream;
extern char capture_name[NAME_BUFFER];
void capture_command(bool ask);
// A received byte into the running capture. False when the file failed to take it: the
// capture has ended (bell, a line with the reason) and the status field wants a redraw.
bool capture_byte(uint8_t b);
// A received block on its way to the user: every byte into the running capture first (an
// LF after each CR under -a), then the block onto the screen. The main loop and the upload
// show what they receive with it. True when the file failed to take a byte: the capture
// has ended and the status field wants a redraw.
bool capture_show_block(const uint8_t *p, size_t n);
// Ends a running capture whose file has failed (bell, a line with the reason). True when it
// did, so that the status field wants a redraw.
bool capture_end_if_failed();
// What the upload does with the file's CR, LF and the pacing, and whether it echoes; set
// once by start-up from -c, -d, -w and -b.
struct upload_options_rec {
    bool upload_cr = false;
    bool upload_no_lf = false;
    bool local_echo = false;
    int16_t upload_wait = 0;
};
extern upload_options_rec upload_options;
void upload_command();
const char *path_base_name(const char *path);

void xmodem_send_command();
void xmodem_recv_command();
bool xmodem_send_file(const char *name);
bool xmodem_recv_file(const char *name);
bool xmodem_send(dos_stream *s);
bool xmodem_receive(dos_stream *s);
// At the start of a transfer: from now on a carrier that drops ends every wait at once
// (a line without carrier at the start is not watched).
void xm_line_begin();
// True once the carrier present at xm_line_begin has dropped.
bool xm_carrier_lost();
// Waits up to seconds for a received byte; false on an abort key, at the deadline, or once
// the carrier has dropped.
bool wait_rx(int seconds);
bool get_rx(int seconds, uint8_t *out);
void purge_rx();
bool block_store(dos_stream *s, bool final, const uint8_t *block);
void xm_progress(int16_t done, int16_t error);
void xm_message(const char *text);
// The message of a failed wait: "No carrier" once the carrier has dropped, else text.
void xm_fail(const char *text);
