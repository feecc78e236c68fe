// The VRAM snapshot (KOBVRAM, on SIGUSR1): columns and rows (one byte each), the first
// plane, the second plane (rows * columns * 2 bytes each), the cursor column and row (one
// byte each). Written into a temporary file beside the target, then renamed over it, so a
// reader never sees half a snapshot.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/machine/machine.h"
#include "platform/machine/wait.h"

namespace {

bool write_all(int fd, const uint8_t *p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

} // namespace

bool snapshot_write(const char *path) {
    int cols = 0, rows = 0;
    machine_screen_size(&cols, &rows);
    if (cols <= 0 || rows <= 0 || cols > 255 || rows > 255) return false;
    size_t plane = size_t(cols) * rows * 2;
    size_t size = 2 + 2 * plane + 2;
    uint8_t *data = static_cast<uint8_t *>(malloc(size));
    size_t name_len = strlen(path) + 8;
    char *temp = static_cast<char *>(malloc(name_len));
    bool ok = data != nullptr && temp != nullptr;
    if (ok) {
        int col = 0, row = 0;
        data[0] = uint8_t(cols);
        data[1] = uint8_t(rows);
        machine_snapshot(data + 2, data + 2 + plane, &col, &row);
        data[size - 2] = uint8_t(col);
        data[size - 1] = uint8_t(row);
        snprintf(temp, name_len, "%s.XXXXXX", path);
        int fd = mkstemp(temp);
        ok = fd >= 0;
        if (ok) {
            mode_t mask = umask(0); // mkstemp makes the file private; give it the usual mode
            umask(mask);
            fchmod(fd, 0666 & ~mask);
            ok = write_all(fd, data, size);
            ok = close(fd) == 0 && ok;
            ok = ok && rename(temp, path) == 0;
            if (!ok) unlink(temp);
        }
    }
    free(data);
    free(temp);
    return ok;
}
