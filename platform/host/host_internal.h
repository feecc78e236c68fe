// What the files of the host layer share among themselves (not for the rest of kob).
//
//   flags       host_sig_winch, host_sig_snapshot, host_sig_suspended, host_sig_quit
//   signals     signals_install (quit, snapshot, the self-pipe), signals_install_terminal
//               (crash, resize), restore_prepare (what a crash writes to put the terminal
//               back), restore_arm, signal_pipe, signal_wake
//   drawing     draw_start, draw_needed, draw_cells, draw_frame, draw_invalidate,
//               draw_resized
//   renditions  rendition_setup, rendition_of, rendition_colour
//   input       input_poll, input_forget, input_due, input_keys (the read-ahead)
//   type        terminal_type
//   locale      locale_shows_japanese
#pragma once
#include <csignal>
#include <cstdint>

#include <curses.h>
#include <termios.h>

#include "platform/host/host_types.h"

extern volatile sig_atomic_t host_sig_winch;     // the terminal changed its size
extern volatile sig_atomic_t host_sig_snapshot;  // SIGUSR1: write the VRAM snapshot
extern volatile sig_atomic_t host_sig_suspended; // a child has the terminal (host_suspend)
extern volatile sig_atomic_t host_sig_quit;      // a quit signal, or the terminal gone

// The self-pipe's read end (-1 before signals_install); signal_wake writes into it
// (async-signal-safe).
extern int signal_pipe;
void signal_wake();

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
// True when a frame would change what the terminal shows: the screen's memory or cursor
// changed since the last frame (a comparison of memory, no rendering), or all is to be
// drawn again.
bool draw_needed(const host_screen &s);
// The cells the caller renders the frame into (s.cols * s.rows).
host_cell *draw_cells(const host_screen &s);
// Draws what changed since the last frame from the cells rendered; all after draw_invalidate.
void draw_frame(const host_screen &s);
void draw_invalidate();
// Takes the terminal's new size; the next frame draws everything.
void draw_resized();

void rendition_setup();
void rendition_of(const host_cell &c, attr_t *attr, short *pair);
short rendition_colour(uint8_t colour); // colour bits to the curses colour number

// Reads what the user's terminal sent (readable: it has input, read once) and decodes it
// into the read-ahead, as far as it has room. False when the terminal is gone (end of file
// or an error).
bool input_poll(int64_t now_ns, bool readable);
void input_forget();
int64_t input_due();
const host_key *input_peek();
void input_pop();
int input_count();
bool input_room();

// The terminal type to draw with: TERM, or where terminfo does not know it, xterm's and then
// VT100's, which most terminals understand; nullptr when none is known. *addressable: the
// type can move the cursor.
const char *terminal_type(bool *addressable);

// Sets the locale's character type from the environment; true when its character set can
// show Japanese text. *charset is the set's name.
bool locale_shows_japanese(const char **charset);
