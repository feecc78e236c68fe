// The user's terminal, which plays the machine's screen and keyboard.
//
//   life        host_start (lazy: the first call of any other host function starts it when
//               stdin and stdout are terminals), host_stop (also at exit and on signals)
//   ticks       host_tick: draw what changed (at most ~60 times a second), read the user's
//               keys into the machine's keyboard; called from the keyboard sense and the
//               driver's reads
//   waiting     host_idle_wait: sleep a few ms in one poll() on the user's terminal and the
//               watched line, returning at once when either has input
//               host_watch_fd: the line the driver reads (or -1)
//   handing     host_suspend, host_resume: the terminal as a normal terminal for a child
//   sound       host_bell
//   geometry    host_terminal_size: the user's terminal when kob started (asked without
//               starting the layer)
//   signals     host_quit_requested: SIGTERM or SIGHUP came; the program should end
//               the ordinary way
#pragma once
#include <cstdint>

void host_start();
void host_stop();
void host_tick();
void host_idle_wait(int ms);
void host_watch_fd(int fd);
void host_suspend();
void host_resume();
void host_bell();
void host_terminal_size(int *cols, int *rows);
bool host_quit_requested();
