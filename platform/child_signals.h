// What a forked child does before it runs a new program: every signal at its default
// action and none blocked, as a program expects to start. Shared by the layers that start
// programs (the driver's pty: lines, the host's and DOS's command interpreter).
//
//   child_signals_default
#pragma once
#include <csignal>

inline void child_signals_default() {
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}
