// What the files of the host layer share among themselves (not for the rest of kob).
//
//   flags       host_sig_winch, host_sig_snapshot, host_sig_suspended
//   signals     signals_install (quit, snapshot), signals_install_terminal (crash, resize),
//               restore_prepare (what a crash writes to put the terminal back), restore_arm
//   drawing     draw_start, draw_frame, draw_pending, draw_invalidate, draw_resized
//   renditions  rendition_setup, rendition_of, rendition_colour
//   input       input_poll, input_forget
//   snapshot    snapshot_write
//   clock       host_now_ns
//   type        terminal_type
//   locale      locale_shows_japanese
#pragma once
#include <csignal>
#include <cstdint>

#include <curses.h>
#include <termios.h>

#include "platform/host/machine.h"

extern volatile sig_atomic_t host_sig_winch;     // the terminal changed its size
extern volatile sig_atomic_t host_sig_snapshot;  // SIGUSR1: write the VRAM snapshot
extern volatile sig_atomic_t host_sig_suspended; // a child has the terminal (host_suspend)

// The quit signals and SIGUSR1; installed at the host's start, terminal or not.
void signals_install();
// The crash signals, SIGQUIT and SIGWINCH; installed when the terminal is taken.
void signals_install_terminal();
// Keeps the terminal's modes as kob found them and the sequences that leave the drawing
// (attributes off, cursor shown, keypad and alternate screen left), for the crash path.
void restore_prepare(const termios &modes);
// Whether a fatal signal must put the terminal back before the process ends.
void restore_arm(bool on);

void draw_start();
// Draws what changed since the last frame; everything after draw_invalidate.
void draw_frame();
void draw_invalidate();
// True when a frame would change what the terminal shows: the machine's screen memory or
// its cursor changed since the last frame (a comparison of memory, no rendering).
bool draw_pending();
// Takes the terminal's new size and redraws everything.
void draw_resized();

void rendition_setup();
void rendition_of(const host_cell &c, attr_t *attr, short *pair);
short rendition_colour(uint8_t colour); // colour bits to the curses colour number

// Reads what the user's terminal sent, decodes it and hands the keys to the machine.
// False when the terminal is gone (end of file or an error).
bool input_poll(int64_t now_ns);
void input_forget();

// Writes the snapshot file at path, replacing it whole. False on any error.
bool snapshot_write(const char *path);

int64_t host_now_ns();

// The terminal type to draw with: TERM, or where terminfo does not know it, xterm's and then
// VT100's, which most terminals understand; nullptr when none is known. *addressable: the
// type can move the cursor.
const char *terminal_type(bool *addressable);

// Sets the locale's character type from the environment; true when its character set can
// show Japanese text. *charset is the set's name.
bool locale_shows_japanese(const char **charset);
