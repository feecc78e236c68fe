// The break flag, as DOS keeps its Ctrl-Break flag: the user's terminal has asked the
// program to end (a quit signal, or the terminal gone). The host layer sets it, from a
// signal handler too; everything from the keyboard BIOS up reads it here.
#include <csignal>

#include "platform/dos/dos.h"

namespace {
volatile sig_atomic_t break_flag;
} // namespace

bool dos_break_requested() {
    return break_flag != 0;
}

void dos_break_set() {
    break_flag = 1;
}
