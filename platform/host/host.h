// The user's terminal, which plays the machine's screen and keyboard.
//
//   life        host_start: the signals, and the user's terminal when it can show the
//               screen; host_stop: the terminal back (also at exit and on signals). The
//               process entry calls them around the program, after the machine is on;
//               before host_start and after host_stop the layer has no terminal
//   ticks       host_tick: draw what changed (at most ~60 times a second), read the user's
//               keys into the machine's keyboard; called from the keyboard sense and the
//               driver's reads
//   keyboard    host_key_sense: the pacing of a machine's keyboard sense (below)
//               host_key_wait: one wait of a blocking key read
//               host_line_active: the line has bytes waiting; no nap for now
//   waiting     host_idle_wait: sleep a few ms in one poll() on the user's terminal and the
//               watched line, returning at once when either has input
//               host_watch_fd: the line the driver reads (or -1)
//               host_fd_quiet, host_quiet_window: what the last wait said of the line
//   handing     host_suspend, host_resume: the terminal as a normal terminal for a child
//               host_pause: while it is handed over, a line and a wait for one key
//   children    host_child_signals: in a forked child, the signal handling a new program
//               expects (every signal at its default, none blocked)
//   sound       host_bell
//   geometry    host_terminal_size: the user's terminal when kob started (asked before the
//               layer starts, for the machine's screen)
//   checks      host_terminal_problem: asked at any time; the layer takes no terminal
//               that has one
//
// A quit signal, and the end of the terminal's input, set the DOS break flag
// (platform/dos: dos_break_requested); the layer keeps no quit flag of its own.
#pragma once
#include <cstdint>

// Installs the quit signals and SIGUSR1; takes the user's terminal when standard input and
// output are one that can show the screen (host_terminal_problem), saying first on the
// standard error stream, in a locale whose character set has no kanji, that Japanese text
// will not show. Without a terminal nothing is drawn and no key is read, and the machine
// keeps its own screen and an empty keyboard.
void host_start();
void host_stop();
void host_tick();
void host_idle_wait(int ms);
// A machine's keyboard BIOS calls this on every sense, telling whether a key waits. It draws
// what changed and, on every 4096th sense in a row that finds no key, waits in one poll() of
// the user's terminal and the line for up to 800 ms, returning at once when either has
// input, so that 65536 idle passes (the call clock's refresh) take about 13 s. After a wait
// that timed out, the senses and the line's reads up to the next wait answer from what it
// found, without a system call: an idle pass then costs next to nothing. True when it
// waited, so that the caller looks at its key buffer again.
bool host_key_sense(bool key_waiting);
// The line has bytes waiting for the program: it is not idle, so the senses that follow start
// counting towards a wait afresh (a loop that asks the keyboard before each byte of a busy
// line must not nap with bytes in hand).
void host_line_active();
// One turn of a read that waits for a key: draws, then waits in the same poll().
void host_key_wait();
void host_watch_fd(int fd);
// True while the last idle wait timed out with nothing on fd (the watched line) nor on the
// user's terminal, and the reads since have not used up that answer: the line has received
// nothing since. Each true answer uses one.
bool host_fd_quiet(int fd);
// While that answer holds for fd: a number that names the wait it came from (the same for
// every pass until the next wait); 0 when it does not hold. Does not use an answer.
uint32_t host_quiet_window(int fd);
void host_suspend();
void host_resume();
// Between host_suspend and host_resume: writes text on the normal terminal and waits for one
// key, read raw and dropped. The break flag or the end of the terminal's input ends the wait.
// Does nothing when the layer has no terminal.
void host_pause(const char *text);
void host_child_signals();
void host_bell();
void host_terminal_size(int *cols, int *rows);
// Why the user's terminal cannot play the machine's screen (standard input or output not a
// terminal, a terminal type without cursor addressing), one line of text; nullptr when it can.
const char *host_terminal_problem();
