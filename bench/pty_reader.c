/* The pty limit of bench/compare.py: runs a shell command on a new pseudo-terminal, reads
 * the master as fast as the kernel gives it, and prints the seconds from the command's
 * start to the moment the marker has come through (or -1 when the command ended first),
 * and that moment by the wall clock (date +%s.%N), for a command that notes its own start.
 *
 *     pty_reader MARKER COMMAND
 */
#define _GNU_SOURCE
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: pty_reader MARKER COMMAND\n");
        return 2;
    }
    const char *marker = argv[1];
    size_t mlen = strlen(marker);
    int master;
    double start = now();
    pid_t pid = forkpty(&master, NULL, NULL, NULL);
    if (pid < 0) return 1;
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", argv[2], (char *)NULL);
        _exit(127);
    }
    static char buf[1 << 16];
    char tail[256] = {0};
    size_t tlen = 0;
    double seen = -1, seen_at = -1;
    for (;;) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        /* The marker may straddle two reads: keep the last bytes of the one before. */
        size_t keep = tlen + (size_t)n <= sizeof tail ? tlen : sizeof tail - (size_t)n;
        if ((size_t)n >= sizeof tail) keep = 0;
        char joined[sizeof tail + sizeof buf];
        memcpy(joined, tail + tlen - keep, keep);
        memcpy(joined + keep, buf, (size_t)n);
        if (memmem(joined, keep + (size_t)n, marker, mlen)) {
            seen_at = now();
            seen = seen_at - start;
            break;
        }
        size_t total = keep + (size_t)n;
        tlen = total < sizeof tail ? total : sizeof tail;
        memcpy(tail, joined + total - tlen, tlen);
    }
    kill(pid, SIGKILL);
    waitpid(pid, NULL, 0);
    printf("%.6f %.6f\n", seen, seen_at);
    return seen < 0;
}
