// The command interpreter: COMSPEC (or /bin/sh) -c LINE, with the user's terminal lent to it.
// kob runs one command line through it, the filer's.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos/dos.h"
#include "platform/host/host.h"

int dos_system(const char *command_line) {
    if (!command_line) return -1;
    const char *interp = dos_getenv("COMSPEC");
    if (!interp || !*interp) interp = "/bin/sh";

    // The child reports a failed exec through this pipe; a successful exec closes it.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;

    host_suspend();
    struct sigaction ign = {}, old_int, old_quit;
    ign.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ign, &old_int);
    sigaction(SIGQUIT, &ign, &old_quit);

    pid_t pid = fork();
    if (pid == 0) {
        host_child_signals();
        close(report[0]);
        close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        execlp(interp, interp, "-c", command_line, static_cast<char *>(nullptr));
        int e = errno;
        ssize_t w = write(report[1], &e, sizeof e);
        (void)w;
        _exit(127);
    }
    int fork_error = errno;
    close(report[1]);
    int result = -1;
    int exec_error = 0, signalled = 0;
    if (pid > 0) {
        int e = 0;
        ssize_t r;
        do r = read(report[0], &e, sizeof e);
        while (r < 0 && errno == EINTR);
        int status = 0;
        pid_t done;
        do done = waitpid(pid, &status, 0);
        while (done < 0 && errno == EINTR);
        if (r == sizeof e) exec_error = e != 0 ? e : ENOEXEC;
        if (r == sizeof e || done != pid) {
            result = -1;
        } else if (WIFEXITED(status)) {
            result = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            signalled = WTERMSIG(status);
            result = 128 + signalled;
        }
    }
    close(report[0]);

    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    // What a failing command wrote is on the normal terminal: it stays there until the user
    // has read it, and only then does the machine's screen come back over it.
    if (result != 0) {
        char text[320];
        if (pid < 0 || exec_error != 0)
            snprintf(text, sizeof text, "[kob: cannot run %.200s: %s -- press a key to return]",
                     interp, strerror(pid < 0 ? fork_error : exec_error));
        else if (signalled != 0)
            snprintf(text, sizeof text,
                     "[kob: the filer was ended by signal %d (%s) -- press a key to return]",
                     signalled, strsignal(signalled));
        else
            snprintf(text, sizeof text,
                     "[kob: the filer ended with status %d -- press a key to return]", result);
        host_pause(text);
    }
    host_resume();
    return result;
}
