// The process entry of both builds: the platform's life around kob_main, step by step.
// Nothing below starts itself: the machine and the host layer are on from here to the end.
#include "app/app.h"

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "platform/driver/driver.h"
#include "platform/host/host.h"
#include "platform/machine/machine.h"

int main(int argc, char **argv) {
    // A standard stream that came closed gets /dev/null: otherwise the first file or line
    // that kob opens would take its number, be written to as the error stream, or be taken
    // for the user's terminal.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) != fd) return EXIT_NO_TERMINAL;

    // 1. The machine on, its screen the size of the user's terminal as kob found it.
    int cols, rows;
    host_terminal_size(&cols, &rows);
    machine_power_on(cols, rows);
    //    A program on a pty: line gets the machine's terminal area: its screen less the
    //    status row.
    machine_screen_size(&cols, &rows);
    driver_pty_cols = cols;
    driver_pty_rows = rows - 1;
    // 2. The host started: the quit signals, and the user's terminal taken as the machine's
    //    screen and keyboard when it can be one.
    host_start();
    // 3. The program, on the words after its name.
    int status = kob_main(argc - 1, argv + 1);
    // 4. The host stopped: the user's terminal as kob found it.
    host_stop();
    // 5. What the program has to say, on the terminal given back.
    std::fputs(kob_answer(), stdout);
    std::fputs(kob_last_words(), stderr);
    return status;
}
