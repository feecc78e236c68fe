// The break flag, as DOS keeps its Ctrl-Break flag: the user's terminal has asked the
// program to end (a quit signal, or the terminal gone). The platform's wait raises it from
// the host's quit request; a request that came since the last wait stands here already, as
// the machine's break interrupt would have set it, so that no caller misses it. Everything
// from the keyboard BIOS up reads it here.
#include <csignal>

#include "platform/dos/dos.h"
#include "platform/host/host.h"

namespace {
volatile sig_atomic_t break_flag;
} // namespace

bool dos_break_requested() {
    return break_flag != 0 || host_quit_requested();
}

void dos_break_set() {
    break_flag = 1;
}
