// The user's terminal, which plays the machine's screen and keyboard. The lowest layer of
// the platform: it knows nothing of the machine, the driver or DOS; the platform's wait
// (platform/machine/wait.h) polls its descriptors and runs its services.
//
//   life        host_start: the signals, and the user's terminal when it can show the
//               screen; host_stop: the terminal back (also at exit and on signals). The
//               process entry calls them around the program, after the machine is on;
//               before host_start and after host_stop the layer has no terminal
//   waiting     host_input_fd: the terminal while keys are wanted (or -1); host_signal_fd:
//               the self-pipe every signal writes into; host_signals_take: empties it;
//               host_input_due: when a lone ESC counts as the Escape key
//   keys        host_read_keys: what the terminal sent, decoded into the read-ahead;
//               host_key_peek, host_key_pop: the read-ahead's oldest key
//   quitting    host_quit_requested: a quit signal came or the terminal went away
//   frames      host_frame_needed, host_frame_cells, host_frame_draw: a frame of the
//               machine's screen; host_resized: the terminal changed its size;
//               host_snapshot_requested: SIGUSR1 asks for the VRAM snapshot
//   handing     host_suspend, host_resume: the terminal as a normal terminal for a child
//               host_pause, host_pausing: while it is handed over, a line and one key asked
//               for (the platform's wait reads it)
//   children    host_child_signals: in a forked child, the signal handling a new program
//               expects (every signal at its default, none blocked)
//   sound       host_bell
//   geometry    host_terminal_size: the user's terminal when kob started (asked before the
//               layer starts, for the machine's screen)
//   checks      host_terminal_problem: asked at any time; the layer takes no terminal
//               that has one
//   clock       host_now_ns: the monotonic clock
#pragma once
#include <cstdint>

#include "platform/host/host_types.h"

// Installs the quit signals and SIGUSR1; takes the user's terminal when standard input and
// output are one that can show the screen (host_terminal_problem), saying first on the
// standard error stream, in a locale whose character set has no kanji, that Japanese text
// will not show. Without a terminal nothing is drawn and no key is read, and the machine
// keeps its own screen and an empty keyboard.
void host_start();
void host_stop();

// The terminal's descriptor while the layer wants to read keys (a terminal, not lent to a
// child, with room in the read-ahead); -1 otherwise.
int host_input_fd();
// The read end of the self-pipe: readable once a signal has come (a quit, a resize,
// SIGUSR1), so that a wait in poll() ends for it. -1 before host_start.
int host_signal_fd();
void host_signals_take();
// When what was read needs a look without new input (a lone ESC becomes the Escape key), on
// the clock of host_now_ns; 0 when nothing waits so.
int64_t host_input_due();
// Decodes what was read (readable: the terminal has input, read it once), as far as the read-ahead has room, and
// decodes it into keys. The read-ahead holds HOST_KEYS_AHEAD keys; beyond them the terminal
// keeps the bytes, so typed-ahead and pasted text is neither lost nor reordered.
constexpr int HOST_KEYS_AHEAD = 4096;
void host_read_keys(int64_t now_ns, bool readable);
// The oldest key read ahead, or nullptr; host_key_pop removes it.
const host_key *host_key_peek();
void host_key_pop();
int host_keys_ahead();
// True once a quit signal (SIGTERM, SIGHUP, SIGINT) came or the terminal's input ended.
bool host_quit_requested();

// Frames. host_frame_needed: the terminal is there to draw on and the screen differs from
// what the last frame drew (or everything is to be drawn again); host_frame_cells: where
// the caller renders the screen's cells, then host_frame_draw sends what changed.
bool host_frame_needed(const host_screen &s);
host_cell *host_frame_cells(const host_screen &s);
void host_frame_draw(const host_screen &s);
// A resize came since the last call: the terminal has taken its new size, and the next
// frame draws everything.
bool host_resized();
bool host_snapshot_requested();

void host_suspend();
void host_resume();
// Between host_suspend and host_resume: writes text on the normal terminal and asks for one
// key, read raw and dropped by the platform's wait (host_read_keys; host_input_fd is the
// terminal meanwhile). A host_resume meanwhile waits for that key; the key, a quit request
// or the end of the terminal's input ends the pause. Does nothing when the layer has no
// terminal. host_pausing: the key has not come yet.
void host_pause(const char *text);
bool host_pausing();
void host_child_signals();
void host_bell();
void host_terminal_size(int *cols, int *rows);
// Why the user's terminal cannot play the machine's screen (standard input or output not a
// terminal, a terminal type without cursor addressing), one line of text; nullptr when it can.
const char *host_terminal_problem();
int64_t host_now_ns();
