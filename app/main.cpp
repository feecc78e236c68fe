// The process entry of both builds: the words after the program name go to kob_main.
#include "app/app.h"

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv) {
    // A standard stream that came closed gets /dev/null: otherwise the first file or line
    // that kob opens would take its number, be written to as the error stream, or be taken
    // for the user's terminal.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) != fd) return EXIT_NO_TERMINAL;
    return kob_main(argc - 1, argv + 1);
}
