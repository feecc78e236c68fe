// Placeholder until the terminal drawing lands: waits on the watched line, draws nothing.
#include "platform/host/host.h"

#include <poll.h>

namespace {
int watched_fd = -1;
}

void host_start() {}
void host_stop() {}
void host_tick() {}
void host_watch_fd(int fd) { watched_fd = fd; }
void host_idle_wait(int ms) {
    pollfd p{watched_fd, POLLIN, 0};
    poll(&p, watched_fd >= 0 ? 1 : 0, ms);
}
void host_suspend() {}
void host_resume() {}
void host_bell() {}
void host_terminal_size(int *cols, int *rows) {
    *cols = 80;
    *rows = 25;
}
bool host_quit_requested() { return false; }
