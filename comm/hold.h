// The line hold around disk access: Xoff before, Xon after, unless an Xoff was in force or
// the line is one that the system buffers (comm_buffered), which loses nothing meanwhile.
//
//   hold          line_hold, line_release
//   files         file_open_held, file_close_held
//   capture       capture_put, capture_put_block, FLUSH_MARGIN, capture_lf_after_cr
#pragma once
#include <cstdint>

#include "platform/dos/dos.h"

constexpr int FLUSH_MARGIN = 8;

// -a: every CR captured is followed by a LF. Set once by start-up.
extern bool capture_lf_after_cr;

void line_hold();
void line_release();
dos_stream *file_open_held(const char *name, const char *mode, int options = 0);
int file_close_held(dos_stream *s);
// Adds the byte (and an LF after a CR under capture_lf_after_cr), writing the buffer out inside a
// hold first when it is nearly full. False once a write of the stream has failed (the
// reason is dos_ferror): the caller ends the capture.
bool capture_put(uint8_t b, dos_stream *s);
// The same for n bytes, as whole pieces between write-outs; how many were taken (all of
// them unless a write failed).
uint32_t capture_put_block(const uint8_t *p, uint32_t n, dos_stream *s);
