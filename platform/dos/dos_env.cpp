// The environment and the calendar clock.
#include <cstdlib>
#include <ctime>

#include "platform/dos/dos.h"

namespace {
// Reads the environment and the calendar time through the C library. A freeze replaces only what
// dos_time returns; dos_localtime converts whatever time it is given, frozen or not.
bool clock_frozen;
int32_t frozen_time;
} // namespace

const char *dos_getenv(const char *name) { return name ? std::getenv(name) : nullptr; }

int32_t dos_time() {
    if (clock_frozen) return frozen_time;
    return int32_t(std::time(nullptr));
}

bool dos_localtime(int32_t t, struct tm *out) {
    if (!out) return false;
    time_t tt = t;
    return localtime_r(&tt, out) != nullptr;
}

void dos_clock_freeze(int32_t t) {
    clock_frozen = true;
    frozen_time = t;
}

void dos_clock_thaw() { clock_frozen = false; }
