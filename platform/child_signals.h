// What a forked child does before it runs a new program: every signal at its default
// action and none blocked, as a program expects to start. Shared by the layers that start
// programs (the driver's pty: lines, the host's and DOS's command interpreter).
//
//   child_signals_default
//   child_ends, child_ends_counted (the ended children, counted by the host's SIGCHLD)
#pragma once
#include <csignal>

// Bumped by the host's SIGCHLD handler, which also wakes the platform's wait: a pty: line
// asks for its program's status only once the count has moved. Where no handler counts
// (child_ends_counted is 0), the status is asked by the clock.
inline volatile sig_atomic_t child_ends = 0;
inline volatile sig_atomic_t child_ends_counted = 0;

inline void child_signals_default() {
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}
