// Character devices: DOS handles for the communications driver's lines, and whether the
// standard devices are a console.
#include "platform/dos/dos.h"
#include "platform/driver/driver.h"
#include "platform/host/host.h"

namespace {

// DOS gives handles 0 to 4 to the standard devices; ours start after them.
constexpr int FIRST_HANDLE = 5;
// Raising this needs as many more -1 entries below: a missing one would be 0, which counts as a
// line in use.
constexpr int HANDLES = 8;
int handle_line[HANDLES] = {-1, -1, -1, -1, -1, -1, -1, -1};

const char *open_error = "";

// Handle 7 is slot 2; handles outside 5 to 12 and closed ones give -1, so callers test only for a
// negative line.
int line_of(int handle) {
    int i = handle - FIRST_HANDLE;
    return i >= 0 && i < HANDLES ? handle_line[i] : -1;
}

} // namespace

int dos_open(const char *name, uint8_t access) {
    open_error = "";
    if (!name || access > 2) {
        open_error = "invalid name or access";
        return -1;
    }
    // The slot is found before the driver opens anything, so a full table never leaves an open
    // line without a handle.
    int slot = 0;
    while (slot < HANDLES && handle_line[slot] >= 0) ++slot;
    if (slot == HANDLES) {
        open_error = "too many open handles";
        return -1;
    }
    int line = driver_open(name);
    if (line < 0) {
        open_error = driver_open_reason();
        return -1;
    }
    handle_line[slot] = line;
    return FIRST_HANDLE + slot;
}

bool dos_ioctl_read(int handle, uint8_t *buf, uint16_t count, uint16_t *got) {
    int line = line_of(handle);
    if (line < 0 || !buf) return false;
    return driver_ioctl_read(line, buf, count, got);
}

void dos_close(int handle) {
    int line = line_of(handle);
    if (line < 0) return;
    driver_close(line);
    // Frees the slot for the next dos_open; until then a second close of this handle does nothing.
    handle_line[handle - FIRST_HANDLE] = -1;
}

const char *dos_open_failed(int handle) {
    int line = line_of(handle);
    // nullptr would mean still open, so a bad handle gets a text.
    return line < 0 ? "invalid handle" : driver_open_failed(line);
}

const char *dos_open_error_text() { return open_error; }

const char *dos_console_problem() {
    return host_terminal_problem();
}
