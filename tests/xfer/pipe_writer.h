// A named pipe with a writer of the test's own, which writes its pieces one after another
// with a pause before each but the first, from a thread, and then closes or keeps the pipe
// open as asked (a writer that stops for ever).
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

struct pipe_writer {
    std::string name;
    int fd = -1;
    std::thread thread;

    explicit pipe_writer(const std::string &path) : name(path) {
        unlink(name.c_str());
        mkfifo(name.c_str(), 0600);
    }
    ~pipe_writer() {
        if (thread.joinable()) thread.join();
        if (fd >= 0) close(fd);
        unlink(name.c_str());
    }
    // Opens the writing end now (read and write, so that no reader is needed for the open).
    void start(std::vector<std::string> pieces, int pause_ms, bool close_after) {
        fd = open(name.c_str(), O_RDWR | O_CLOEXEC);
        if (!pieces.empty() && write(fd, pieces[0].data(), pieces[0].size()) < 0) return;
        thread = std::thread([this, pieces, pause_ms, close_after] {
            for (size_t i = 1; i < pieces.size(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
                if (write(fd, pieces[i].data(), pieces[i].size()) < 0) return;
            }
            if (close_after) {
                close(fd);
                fd = -1;
            }
        });
    }
};
