// Serial ports: raw, at the speed, frame and flow control that the name asks for (9600 bit/s,
// 8N1, no flow control by default), opened without waiting for the carrier, and held under a
// UUCP lock file so that two programs never share a port.
//
//   /dev/NAME[@SPEED[,FRAME][,FLOW]]   FRAME: data bits 5-8, parity N/E/O, stop bits 1/2 (7E1)
//                                      FLOW: none or rtscts
//
// Every failure says why (driver_set_reason): the word that is wrong, the setting the port did
// not take, the system's message for the device, or the process that holds the lock.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/driver/line.h"

namespace {

constexpr const char *DEFAULT_LOCK_DIR = "/var/lock";
constexpr mode_t LOCK_MODE = 0644;
constexpr int TEMP_NAME_TRIES = 100;

struct speed_entry {
    int bps;
    speed_t code;
};
constexpr speed_entry SPEEDS[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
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

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool word_is(const char *w, size_t n, const char *name) {
    return n == std::strlen(name) && strncasecmp(w, name, n) == 0;
}

bool parse_speed(const char *w, size_t n, port_settings *s) {
    bool digits = n > 0 && n <= 9;
    for (size_t i = 0; digits && i < n; ++i)
        digits = is_digit(w[i]);
    if (!digits) {
        driver_set_reason("bad speed \"%.*s\": bit/s such as 9600", int(n), w);
        return false;
    }
    int bps = 0;
    for (size_t i = 0; i < n; ++i)
        bps = bps * 10 + (w[i] - '0');
    speed_t code;
    if (!speed_code(bps, &code)) {
        driver_set_reason("speed %d bit/s is not a port speed (such as 9600, 38400, 115200)", bps);
        return false;
    }
    s->bps = bps;
    return true;
}

// FRAME as in 7E1: data bits, parity (either case), stop bits.
bool parse_frame(const char *w, size_t n, port_settings *s) {
    char parity = n == 3 ? char(w[1] & ~0x20) : 0;
    if (n != 3 || w[0] < '5' || w[0] > '8' || (parity != 'N' && parity != 'E' && parity != 'O') ||
        (w[2] != '1' && w[2] != '2')) {
        driver_set_reason("bad frame \"%.*s\": data bits 5 to 8, parity N, E or O, stop bits 1 "
                          "or 2, such as 7E1",
                          int(n), w);
        return false;
    }
    s->data_bits = w[0] - '0';
    s->parity = parity;
    s->stop_bits = w[2] - '0';
    return true;
}

} // namespace

// The words after '@': SPEED first, then FRAME, then FLOW; either of the last two may be left
// out (so "9600,rtscts" is 8N1 with RTS/CTS). Any other word, an empty one included, and a
// word out of its place are refused.
bool parse_port_settings(const char *text, port_settings *s) {
    enum { SPEED, FRAME, FLOW, END } next = SPEED;
    for (const char *w = text;;) {
        const char *comma = std::strchr(w, ',');
        size_t n = comma ? size_t(comma - w) : std::strlen(w);
        bool frame_like = n > 0 && is_digit(w[0]);
        bool flow_like = word_is(w, n, "none") || word_is(w, n, "rtscts");
        if (next == SPEED) {
            if (!parse_speed(w, n, s)) return false;
            next = FRAME;
        } else if (frame_like && next == FRAME) {
            if (!parse_frame(w, n, s)) return false;
            next = FLOW;
        } else if (flow_like && next != END) {
            s->rtscts = word_is(w, n, "rtscts");
            next = END;
        } else if (frame_like || flow_like) {
            driver_set_reason("\"%.*s\" out of place: /dev/NAME@SPEED,FRAME,FLOW", int(n), w);
            return false;
        } else {
            driver_set_reason("bad setting \"%.*s\": a frame such as 7E1, or a flow: none or "
                              "rtscts",
                              int(n), w);
            return false;
        }
        if (!comma) return true;
        w = comma + 1;
    }
}

void port_settings_text(const port_settings &s, char *out, size_t size) {
    std::snprintf(out, size, "%d bit/s, %d%c%d, flow %s", s.bps, s.data_bits, s.parity,
                  s.stop_bits, s.rtscts ? "rtscts" : "none");
}

namespace {

void frame_text(const port_settings &s, char *out, size_t size) {
    std::snprintf(out, size, "%d%c%d", s.data_bits, s.parity, s.stop_bits);
}

constexpr tcflag_t FRAME_FLAGS = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;

tcflag_t frame_flags(const port_settings &s) {
    tcflag_t size = s.data_bits == 5 ? CS5 : s.data_bits == 6 ? CS6 : s.data_bits == 7 ? CS7 : CS8;
    tcflag_t f = size | (s.stop_bits == 2 ? CSTOPB : 0);
    if (s.parity != 'N') f |= PARENB | (s.parity == 'O' ? PARODD : 0);
    return f;
}

// Raw, no software flow control, the settings asked for; then reads the modes back, since a
// driver that cannot do a setting may quietly keep another. A port that refuses gets its
// modes back as they were.
bool set_port(int fd, const port_settings &s) {
    termios was;
    if (tcgetattr(fd, &was) != 0) {
        driver_set_reason("not a serial port (%s)", std::strerror(errno));
        return false;
    }
    termios t = was;
    cfmakeraw(&t);
    t.c_cflag &= ~tcflag_t(FRAME_FLAGS | CRTSCTS | HUPCL);
    t.c_cflag |= frame_flags(s) | CREAD | CLOCAL;
    if (s.rtscts) t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK | ISTRIP);
    // With parity, a byte that fails the check is dropped rather than shown wrong; bytes of
    // fewer than 8 bits come without whatever the port leaves above them.
    if (s.parity != 'N') t.c_iflag |= INPCK | IGNPAR;
    if (s.data_bits < 8) t.c_iflag |= ISTRIP;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    speed_t speed = B9600;
    speed_code(s.bps, &speed);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    termios got;
    if (tcsetattr(fd, TCSANOW, &t) != 0 || tcgetattr(fd, &got) != 0) {
        char all[64];
        port_settings_text(s, all, sizeof all);
        driver_set_reason("the port refused %s (%s)", all, std::strerror(errno));
        tcsetattr(fd, TCSANOW, &was);
        return false;
    }
    speed_t in = cfgetispeed(&got);
    if (cfgetospeed(&got) != speed || (in != speed && in != B0)) {
        driver_set_reason("the port refused %d bit/s", s.bps);
    } else if ((got.c_cflag & FRAME_FLAGS) != frame_flags(s)) {
        char frame[8];
        frame_text(s, frame, sizeof frame);
        driver_set_reason("the port refused %s", frame);
    } else if (bool(got.c_cflag & CRTSCTS) != s.rtscts) {
        driver_set_reason("the port refused flow control %s", s.rtscts ? "rtscts" : "none");
    } else {
        return true;
    }
    tcsetattr(fd, TCSANOW, &was);
    return false;
}

// The folder of UUCP lock files: KOB_LOCK_DIR, or /var/lock.
const char *lock_dir() {
    const char *d = std::getenv("KOB_LOCK_DIR");
    return d && *d ? d : DEFAULT_LOCK_DIR;
}

// What stands at a lock file's name.
enum lock_state : uint8_t {
    LOCK_NONE,       // nothing
    LOCK_STALE,      // binds nobody: its process is gone, or it names none (empty, garbage,
                     // not a plain file)
    LOCK_HELD,       // a process that runs holds it
    LOCK_UNREADABLE, // a file this user may not read
};
struct lock_look {
    lock_state state = LOCK_NONE;
    pid_t owner = 0;
    int error = 0; // LOCK_UNREADABLE: why
    dev_t dev = 0; // the file looked at, so that only that one is removed
    ino_t ino = 0;
};

bool process_alive(pid_t pid) {
    return kill(pid, 0) == 0 || errno == EPERM;
}

// The owner in HDB form (ten ASCII digits, blank-padded, a newline; some programs add their
// name and user after a blank) or the old binary form (four bytes); 0 for anything else.
// A pid is below 2^22, so the binary form's high byte is 0, which no text holds.
pid_t lock_text_owner(const char *text, ssize_t n) {
    if (n == 4 && text[3] == 0) {
        int32_t binary;
        std::memcpy(&binary, text, 4);
        return binary > 0 ? pid_t(binary) : 0;
    }
    ssize_t i = 0;
    while (i < n && text[i] == ' ')
        ++i;
    long pid = 0;
    ssize_t digits = 0;
    for (; i < n && is_digit(text[i]) && digits < 11; ++i, ++digits)
        pid = pid * 10 + (text[i] - '0');
    bool ends = i == n || text[i] == ' ' || text[i] == '\n' || text[i] == '\t';
    if (digits == 0 || digits > 10 || !ends || pid > INT_MAX) return 0;
    return pid_t(pid);
}

bool held_by_open_line(const char *path) {
    for (int i = 0; i < DRV_LINES; ++i)
        if (lines[i].open && std::strcmp(lines[i].lock_path, path) == 0) return true;
    return false;
}

// Reads the lock at path without following a link and without waiting (a FIFO planted there
// must not hold the open up).
lock_look look_at_lock(const char *path) {
    lock_look r;
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        struct stat st;
        if (errno == ENOENT) return r;
        if (errno != ELOOP) {
            r.state = LOCK_UNREADABLE;
            r.error = errno;
            return r;
        }
        if (lstat(path, &st) != 0) return r; // the link went away meanwhile
        r.state = LOCK_STALE;
        r.dev = st.st_dev;
        r.ino = st.st_ino;
        return r;
    }
    struct stat st;
    char text[32];
    ssize_t n = -1;
    if (fstat(fd, &st) == 0) {
        r.dev = st.st_dev;
        r.ino = st.st_ino;
        if (S_ISREG(st.st_mode)) n = read(fd, text, sizeof text);
    }
    close(fd);
    r.owner = n > 0 ? lock_text_owner(text, n) : 0;
    r.state = r.owner > 0 && process_alive(r.owner) ? LOCK_HELD : LOCK_STALE;
    return r;
}

// Removes the stale lock that was looked at, and nothing that took its place since.
bool remove_stale(const char *path, const lock_look &look) {
    struct stat st;
    if (lstat(path, &st) != 0) return errno == ENOENT;
    if (st.st_dev != look.dev || st.st_ino != look.ino) return true; // look again
    if (unlink(path) == 0 || errno == ENOENT) return true;
    driver_set_reason("cannot remove the stale lock %s: %s", path, std::strerror(errno));
    return false;
}

uint32_t random_word() {
    uint32_t r = 0;
    if (getrandom(&r, sizeof r, GRND_NONBLOCK) != ssize_t(sizeof r))
        r = uint32_t(now_ms()) * 2654435761u ^ uint32_t(getpid());
    return r;
}

// A new file in dir for the lock's contents, named LTMP.<pid> (LTMP.<pid>.<random> when
// that is taken). O_EXCL and O_NOFOLLOW: it is never a file that was there before, nor the
// target of a link that someone planted in the world-writable folder.
int make_temp(const char *dir, char *out, size_t size) {
    for (int attempt = 0; attempt < TEMP_NAME_TRIES; ++attempt) {
        int n = attempt == 0 ? std::snprintf(out, size, "%s/LTMP.%d", dir, int(getpid()))
                             : std::snprintf(out, size, "%s/LTMP.%d.%08x", dir, int(getpid()),
                                             random_word());
        if (n < 0 || size_t(n) >= size) {
            driver_set_reason("the lock folder's name is too long: %s", dir);
            return -1;
        }
        int fd = open(out, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, LOCK_MODE);
        if (fd >= 0) {
            fchmod(fd, LOCK_MODE); // whatever the umask
            return fd;
        }
        if (errno != EEXIST) break;
    }
    driver_set_reason("cannot make a lock file in %s: %s", dir, std::strerror(errno));
    return -1;
}

// Takes the lock at path: writes the lock in full under a temporary name, then links it into
// place, so that nobody ever sees it half written. A stale lock is removed and the link tried
// again; a lock of a process that runs refuses the port.
bool uucp_lock(const char *dir, const char *path) {
    char tmp[PATH_MAX];
    int fd = make_temp(dir, tmp, sizeof tmp);
    if (fd < 0) return false;
    char text[16];
    int len = std::snprintf(text, sizeof text, "%10d\n", int(getpid()));
    bool written = write(fd, text, size_t(len)) == len;
    int write_error = errno;
    if (close(fd) != 0 && written) {
        written = false;
        write_error = errno;
    }
    if (!written) {
        driver_set_reason("cannot write a lock file in %s: %s", dir, std::strerror(write_error));
        unlink(tmp);
        return false;
    }
    bool locked = false;
    for (int attempt = 0;; ++attempt) {
        if (link(tmp, path) == 0) {
            locked = true;
            break;
        }
        if (errno != EEXIST) {
            driver_set_reason("cannot make the lock %s: %s", path, std::strerror(errno));
            break;
        }
        lock_look look = look_at_lock(path);
        // A lock with our own pid is held by us only where a line of ours holds it; otherwise
        // an earlier process of that pid left it behind (pids come round again, in a
        // container at once), and it binds nobody.
        if (look.state == LOCK_HELD && look.owner == getpid() && !held_by_open_line(path))
            look.state = LOCK_STALE;
        if (look.state == LOCK_HELD) {
            driver_set_reason("Device or resource busy (locked by process %d)", int(look.owner));
            break;
        }
        if (look.state == LOCK_UNREADABLE) {
            driver_set_reason("Device or resource busy (the lock %s cannot be read: %s)", path,
                              std::strerror(look.error));
            break;
        }
        if (attempt == 2) { // others keep taking it as fast as it goes
            driver_set_reason("Device or resource busy (locked)");
            break;
        }
        if (look.state == LOCK_STALE && !remove_stale(path, look)) break;
    }
    unlink(tmp);
    return locked;
}

// The lock file's name: LCK.. and the device's name under /dev, '/' turned into '_'.
bool lock_name(const char *dir, const char *device, char *out, size_t out_size) {
    char real[PATH_MAX];
    if (!realpath(device, real)) {
        driver_set_reason("%s", std::strerror(errno));
        return false;
    }
    const char *name = std::strncmp(real, "/dev/", 5) == 0 ? real + 5 : real;
    int n = std::snprintf(out, out_size, "%s/LCK..%s", dir, name);
    if (n < 0 || size_t(n) >= out_size) {
        driver_set_reason("the lock file's name is too long: %s/LCK..%s", dir, name);
        return false;
    }
    for (char *p = out + std::strlen(dir) + 1; *p; ++p)
        if (*p == '/') *p = '_';
    return true;
}

} // namespace

bool serial_names_port(const char *name) {
    if (std::strncmp(name, "/dev/", 5) == 0) return true;
    char path[PATH_MAX];
    const char *at = std::strrchr(name, '@');
    size_t path_len = at ? size_t(at - name) : std::strlen(name);
    if (path_len == 0 || path_len >= sizeof path) return false;
    std::memcpy(path, name, path_len);
    path[path_len] = '\0';
    // A word that names no file is simply no port: errno stays as it was for the reason.
    int e = errno;
    struct stat st;
    bool port = stat(path, &st) == 0 && S_ISCHR(st.st_mode);
    errno = e;
    return port;
}

bool serial_open(line_rec &l, const char *name) {
    char path[PATH_MAX];
    const char *at = std::strrchr(name, '@');
    size_t path_len = at ? size_t(at - name) : std::strlen(name);
    if (path_len >= sizeof path) {
        driver_set_reason("%s", std::strerror(ENAMETOOLONG));
        return false;
    }
    std::memcpy(path, name, path_len);
    path[path_len] = '\0';
    port_settings settings;
    if (at && !parse_port_settings(at + 1, &settings)) return false;
    const char *dir = lock_dir();
    if (!lock_name(dir, path, l.lock_path, sizeof l.lock_path)) return false;
    if (!uucp_lock(dir, l.lock_path)) {
        l.lock_path[0] = '\0';
        return false;
    }
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) driver_set_reason("%s", std::strerror(errno));
    if (fd < 0 || !set_port(fd, settings)) {
        if (fd >= 0) close(fd);
        serial_close(l);
        return false;
    }
    int bits;
    l.modem_lines = ioctl(fd, TIOCMGET, &bits) == 0;
    l.fd = fd;
    return true;
}

// Removes the lock, if it is still this process's.
void serial_close(line_rec &l) {
    if (l.lock_path[0]) {
        lock_look look = look_at_lock(l.lock_path);
        if (look.state == LOCK_HELD && look.owner == getpid()) unlink(l.lock_path);
    }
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

// A break of BREAK_MS, or DTR dropped for HANG_UP_MS (a modem that follows DTR hangs up). A
// port whose driver has no modem lines (a pseudo-terminal) has no DTR to drop. The platform's
// wait ends it (serial_control_end) when its time has come.
bool serial_control(line_rec &l, line_control what) {
    if (l.dead || l.fd < 0) return false;
    if (what == CONTROL_BREAK) {
        // tcsendbreak's length is the system's own (a quarter to half a second on Linux);
        // TIOCSBRK and TIOCCBRK around a wait give the length asked for.
        if (ioctl(l.fd, TIOCSBRK) != 0) return tcsendbreak(l.fd, 0) == 0;
    } else {
        int dtr = TIOCM_DTR;
        if (!l.modem_lines || ioctl(l.fd, TIOCMBIC, &dtr) != 0) return false;
    }
    l.control = control_rec{CONTROL_HELD, uint8_t(what), true, 0,
                            now_ms() + (what == CONTROL_BREAK ? BREAK_MS : HANG_UP_MS)};
    return true;
}

void serial_control_end(line_rec &l) {
    if (l.fd >= 0 && !l.dead) {
        if (l.control.what == CONTROL_BREAK) {
            ioctl(l.fd, TIOCCBRK);
        } else {
            int dtr = TIOCM_DTR;
            ioctl(l.fd, TIOCMBIS, &dtr);
        }
    }
    l.control = control_rec{};
}
