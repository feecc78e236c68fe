// Serial ports: 8 data bits, no parity, one stop bit, raw, opened without waiting for the
// carrier, and held under a UUCP lock file so that two programs never share a port.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/driver/line.h"

namespace {

constexpr const char *LOCK_DIR = "/var/lock";
constexpr int DEFAULT_SPEED = 9600;

struct speed_entry {
    int bps;
    speed_t code;
};
constexpr speed_entry SPEEDS[] = {
    {50, B50},         {75, B75},         {110, B110},         {134, B134},
    {150, B150},       {200, B200},       {300, B300},         {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},       {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},     {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800},   {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {3000000, B3000000}, {4000000, B4000000},
};

bool speed_code(int bps, speed_t *code) {
    for (const speed_entry &s : SPEEDS)
        if (s.bps == bps) {
            *code = s.code;
            return true;
        }
    return false;
}

// The process that holds a lock file: HDB (ten ASCII digits) or the old binary form.
// 0 when the file holds no process number (it may still be being written).
pid_t lock_owner(const char *path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? -1 : 0;
    char text[32] = {};
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return 0;
    if (n == 4 && (text[0] < ' ' || text[0] > '9')) {
        int32_t binary;
        std::memcpy(&binary, text, 4);
        return binary;
    }
    char *end = nullptr;
    long pid = std::strtol(text, &end, 10);
    if (end == text || pid <= 0 || pid > INT_MAX) return -1; // garbage: stale
    return pid_t(pid);
}

bool process_alive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// Takes the lock at path. A lock of a process that no longer runs is stale and removed.
bool uucp_lock(const char *path) {
    char tmp[64];
    std::snprintf(tmp, sizeof tmp, "%s/LTMP.%d", LOCK_DIR, int(getpid()));
    int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    char text[16];
    int len = std::snprintf(text, sizeof text, "%10d\n", int(getpid()));
    bool written = write(fd, text, size_t(len)) == len;
    close(fd);
    bool locked = false;
    for (int attempt = 0; written && attempt < 2 && !locked; ++attempt) {
        if (link(tmp, path) == 0) {
            locked = true;
            break;
        }
        if (errno != EEXIST) break;
        pid_t owner = lock_owner(path);
        if (owner == 0 || (owner > 0 && process_alive(owner))) break;
        unlink(path);
    }
    unlink(tmp);
    return locked;
}

// The lock file's name: LCK.. and the device's name under /dev, '/' turned into '_'.
bool lock_name(const char *device, char *out, size_t out_size) {
    char real[PATH_MAX];
    if (!realpath(device, real)) return false;
    const char *name = std::strncmp(real, "/dev/", 5) == 0 ? real + 5 : real;
    int n = std::snprintf(out, out_size, "%s/LCK..%s", LOCK_DIR, name);
    if (n < 0 || size_t(n) >= out_size) return false;
    for (char *p = out + std::strlen(LOCK_DIR) + 1; *p; ++p)
        if (*p == '/') *p = '_';
    return true;
}

bool set_raw(int fd, speed_t speed) {
    termios t;
    if (tcgetattr(fd, &t) != 0) return false;
    cfmakeraw(&t);
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

} // namespace

bool serial_open(line_rec &l, const char *name) {
    char path[PATH_MAX];
    const char *at = std::strrchr(name, '@');
    size_t path_len = at ? size_t(at - name) : std::strlen(name);
    if (path_len >= sizeof path) return false;
    std::memcpy(path, name, path_len);
    path[path_len] = '\0';
    int bps = DEFAULT_SPEED;
    if (at) {
        char *end = nullptr;
        long v = std::strtol(at + 1, &end, 10);
        if (end == at + 1 || *end || v <= 0 || v > INT_MAX) return false;
        bps = int(v);
    }
    speed_t speed;
    if (!speed_code(bps, &speed)) return false;
    if (!lock_name(path, l.lock_path, sizeof l.lock_path)) return false;
    if (!uucp_lock(l.lock_path)) {
        l.lock_path[0] = '\0';
        return false;
    }
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || !set_raw(fd, speed)) {
        if (fd >= 0) close(fd);
        serial_close(l);
        return false;
    }
    int bits;
    l.modem_lines = ioctl(fd, TIOCMGET, &bits) == 0;
    l.fd = fd;
    return true;
}

void serial_close(line_rec &l) {
    if (l.lock_path[0]) unlink(l.lock_path);
    l.lock_path[0] = '\0';
}

void serial_status(line_rec &l, bool *carrier, bool *rts) {
    *carrier = !l.dead;
    *rts = !l.dead;
    if (l.dead || !l.modem_lines) return;
    int bits;
    if (ioctl(l.fd, TIOCMGET, &bits) != 0) {
        if (errno == EIO || errno == ENXIO || errno == ENODEV) line_failed(l);
        *carrier = *rts = false;
        return;
    }
    *carrier = bits & TIOCM_CAR;
    *rts = bits & TIOCM_RTS;
}
