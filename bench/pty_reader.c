/* The pty limit of bench/compare.py, and the user's terminal of kob beside it: runs a shell
 * command on a new pseudo-terminal, reads the master as fast as the kernel gives it, and
 * prints, once the marker has come through (the first figure is -1 when the command ended
 * first):
 *
 *     SECONDS WALL READER_CPU CHILD_CPU READER_RUNS CHILD_RUNS
 *
 * the seconds from the command's start to the marker, that moment by the wall clock
 * (date +%s.%N, for a command that notes its own start), the reader's processor seconds,
 * and the processor seconds of the command's process (kob, when the command execs it) by
 * the scheduler's accounting (/proc/PID/schedstat), both up to the marker; then the times
 * each of the two was put on a processor until then (its wake-ups, and preemptions), from
 * the same accounting.
 *
 *     pty_reader MARKER COMMAND
 *
 * The command's terminal has the size of the reader's own when it has one, else 80x25.
 * At the end the command gets SIGTERM (a second later SIGKILL).
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static double own_cpu(void) {
    struct timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

/* A process's processor seconds and the times it was run, by /proc/PID/schedstat (PID 0:
 * this one); -1 each when unknown. */
static void sched_of(pid_t pid, double *cpu, long long *runs) {
    char path[64];
    if (pid) snprintf(path, sizeof path, "/proc/%d/schedstat", (int)pid);
    else snprintf(path, sizeof path, "/proc/self/schedstat");
    *cpu = -1;
    *runs = -1;
    FILE *f = fopen(path, "r");
    if (!f) return;
    unsigned long long ns = 0, waited = 0, slices = 0;
    int got = fscanf(f, "%llu %llu %llu", &ns, &waited, &slices);
    fclose(f);
    if (got >= 1) *cpu = ns / 1e9;
    if (got == 3) *runs = (long long)slices;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: pty_reader MARKER COMMAND\n");
        return 2;
    }
    const char *marker = argv[1];
    size_t mlen = strlen(marker);
    if (mlen == 0 || mlen > 255) return 2;
    struct winsize ws = {.ws_row = 25, .ws_col = 80};
    struct winsize own;
    if (ioctl(0, TIOCGWINSZ, &own) == 0 && own.ws_col > 0) ws = own;
    int master;
    double start = now();
    pid_t pid = forkpty(&master, NULL, NULL, &ws);
    if (pid < 0) return 1;
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", argv[2], (char *)NULL);
        _exit(127);
    }
    /* The marker may straddle two reads: the last mlen - 1 bytes of the one before are kept
     * in front of the buffer, so that each byte is searched once or twice, never copied
     * beyond that. */
    static char buf[256 + (1 << 16)];
    char *in = buf + 256;
    size_t kept = 0;
    double seen = -1, seen_at = -1, reader = -1, child = -1, unused;
    long long reader_runs = -1, child_runs = -1;
    for (;;) {
        ssize_t n = read(master, in, 1 << 16);
        if (n <= 0) break;
        char *from = in - kept;
        if (memmem(from, kept + (size_t)n, marker, mlen)) {
            seen_at = now();
            seen = seen_at - start;
            reader = own_cpu();
            sched_of(pid, &child, &child_runs);
            sched_of(0, &unused, &reader_runs);
            break;
        }
        size_t total = kept + (size_t)n;
        kept = total < mlen - 1 ? total : mlen - 1;
        memmove(in - kept, from + total - kept, kept);
    }
    kill(pid, SIGTERM);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    for (int i = 0; i < 100 && waitpid(pid, NULL, WNOHANG) == 0; ++i) {
        /* Keep the terminal drained, so that the command's goodbye never blocks it. */
        struct timespec tick = {0, 10 * 1000 * 1000};
        while (read(master, in, 1 << 16) > 0) {}
        nanosleep(&tick, NULL);
        if (i == 99) {
            kill(pid, SIGKILL);
            waitpid(pid, NULL, 0);
        }
    }
    printf("%.6f %.6f %.6f %.6f %lld %lld\n", seen, seen_at, reader, child, reader_runs,
           child_runs);
    return seen < 0;
}
