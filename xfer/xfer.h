// File transfer.
//
//   prompt      status_prompt, PROMPT_COLUMNS
//   capture     capture_on, capture_stream, capture_name, capture_command, capture_byte,
//               capture_show_block, capture_end_if_failed, path_base_name
//   upload      upload_command, upload_options
//   XMODEM      xmodem_send_command, xmodem_recv_command, xmodem_send_file,
//               xmodem_recv_file, xmodem_send, xmodem_receive, wait_rx, get_rx, purge_rx,
//               block_store, xm_progress, xm_message
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/dos/dos.h"

constexpr int PROMPT_COLUMNS = 38;
constexpr int NAME_BUFFER = 80;
void status_prompt(uint16_t column, char *buffer);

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
bool wait_rx(int seconds);
bool get_rx(int seconds, uint8_t *out);
void purge_rx();
bool block_store(dos_stream *s, bool final, const uint8_t *block);
void xm_progress(int16_t done, int16_t error);
void xm_message(const char *text);
