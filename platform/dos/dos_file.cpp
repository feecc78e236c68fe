// Buffered files in the C library's manner of MS-DOS: one buffer of DOS_STREAM_BUFFER bytes,
// written out only when it is full, flushed or closed; text mode turns LF into CR LF on the
// way to the disk and CR LF back into LF on the way in.
//
// No file operation waits for another program. Every file is opened with O_NONBLOCK, so
// that opening a named pipe never waits for its other end; a regular file gets the flag
// cleared again (its reads and writes never wait anyway). A pipe opened for writing without
// a reader fails at the open (ENXIO), one opened for reading without a writer is refused
// after one read finds its end. On a file that is not regular, a read that finds nothing
// yet says so (DOS_NOT_YET, dos_fnot_yet) instead of waiting, and a write that finds no
// room waits for it in short slices, giving up when nothing has been taken for
// DOS_WRITE_STALL_MS.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/dos.h"

struct dos_stream {
    int fd = -1;
    bool can_read = false;
    bool can_write = false;
    bool text = false;
    bool eof = false;
    bool waits = false;   // not a regular file: its reads and writes may find nothing yet
    bool pipe = false;    // a named pipe: how much its reader has still to read is known
    bool not_yet = false; // the last read stopped because nothing was there yet
    int err = 0;          // errno of the first failure; 0 while none failed
    int size = DOS_STREAM_BUFFER; // the buffer in use: buf[0 .. size-1]
    uint8_t buf[DOS_STREAM_BUFFER_MAX];
    int wlen = 0;          // bytes waiting to be written
    int rpos = 0, rlen = 0; // unread bytes of the last read are buf[rpos .. rlen-1]
};

namespace {

constexpr int WRITE_SLICE_MS = 50;

// The streams whose last read found nothing yet, for the platform's wait.
constexpr int WATCHED_MAX = 8;
dos_stream *watched[WATCHED_MAX];

void watch(dos_stream *s, bool on) {
    int free_slot = -1;
    for (int i = 0; i < WATCHED_MAX; ++i) {
        if (watched[i] == s) {
            if (!on) watched[i] = nullptr;
            return;
        }
        if (!watched[i] && free_slot < 0) free_slot = i;
    }
    if (on && free_slot >= 0) watched[free_slot] = s;
}

void fail(dos_stream *s, int e) {
    if (s->err == 0) s->err = e != 0 ? e : EIO;
}

int64_t now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A pipe whose reader has gone fails the write with EPIPE and raises SIGPIPE, whose default
// action would end the program: the signal is held back during the write and taken away.
ssize_t write_quietly(int fd, const uint8_t *p, size_t n) {
    sigset_t pipe_only, old, pending;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigpending(&pending);
    bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    sigprocmask(SIG_BLOCK, &pipe_only, &old);
    ssize_t w = write(fd, p, n);
    int e = errno;
    if (w < 0 && e == EPIPE && !was_pending) {
        timespec zero{};
        while (sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    errno = e;
    return w;
}

// Bytes still unread in a pipe, -1 when unknown.
int pipe_queued(const dos_stream *s) {
    int n = -1;
    if (!s->pipe || ioctl(s->fd, FIONREAD, &n) != 0) return -1;
    return n;
}

// Writes all n bytes. A file without room waits for it in slices, up to DOS_WRITE_STALL_MS
// in which its reader takes nothing; a break request ends the wait at once, except at the
// close, which gives the reader its whole time so that the last bytes are not lost.
bool write_all(dos_stream *s, const uint8_t *p, size_t n, bool closing) {
    int64_t taken_at = now_ms();
    int queued = -1;
    while (n > 0) {
        ssize_t w = s->waits ? write_quietly(s->fd, p, n) : write(s->fd, p, n);
        if (w > 0) {
            p += w;
            n -= size_t(w);
            taken_at = now_ms();
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w == 0 || !s->waits || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            fail(s, w == 0 ? EIO : errno);
            return false;
        }
        // The reader reading part of a full pipe may free no room for a while: what it
        // takes counts as progress too, so a slow but steady reader never fails the write.
        int q = pipe_queued(s);
        if (q >= 0 && queued >= 0 && q < queued) taken_at = now_ms();
        queued = q;
        if ((!closing && dos_break_requested()) || now_ms() - taken_at >= DOS_WRITE_STALL_MS) {
            fail(s, EAGAIN);
            return false;
        }
        pollfd pf = {s->fd, POLLOUT, 0};
        poll(&pf, 1, WRITE_SLICE_MS);
    }
    return true;
}

// The buffer goes to the file; it is empty afterwards, also when the write failed (what
// the file took stays there, the rest is lost).
bool write_out(dos_stream *s, bool closing = false) {
    if (s->wlen == 0) return true;
    bool ok = write_all(s, s->buf, size_t(s->wlen), closing);
    s->wlen = 0;
    return ok;
}

// Before writing: what was read ahead is given up (appending writes go to the end anyway).
void to_writing(dos_stream *s) {
    if (s->rlen > s->rpos) lseek(s->fd, s->rpos - s->rlen, SEEK_CUR);
    s->rpos = s->rlen = 0;
}

// The next raw byte, refilling the buffer; -1 at the end or on error, DOS_NOT_YET when a
// file that is not regular has nothing yet.
int raw_getc(dos_stream *s) {
    if (s->rpos == s->rlen) {
        if (!write_out(s)) return -1;
        s->rpos = s->rlen = 0;
        ssize_t r;
        do r = read(s->fd, s->buf, size_t(s->size));
        while (r < 0 && errno == EINTR);
        if (r < 0 && s->waits && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            s->not_yet = true;
            watch(s, true);
            return DOS_NOT_YET;
        }
        if (s->waits) watch(s, false);
        if (r <= 0) {
            if (r < 0)
                fail(s, errno);
            else s->eof = true;
            return -1;
        }
        s->rlen = int(r);
    }
    return s->buf[s->rpos++];
}

int raw_putc(dos_stream *s, uint8_t b) {
    to_writing(s);
    if (s->wlen == s->size && !write_out(s)) return -1;
    s->buf[s->wlen++] = b;
    return b;
}

// Named pipes are opened for reading or for writing only: opened for both, a pipe is its
// own reader and writer, and neither missing end would show.
int open_flags(const char *name, int flags) {
    struct stat st;
    if ((flags & O_ACCMODE) == O_RDWR && stat(name, &st) == 0 && S_ISFIFO(st.st_mode))
        flags = (flags & ~O_ACCMODE) | O_WRONLY;
    return flags;
}

// A pipe opened for reading: one read tells a waiting writer (nothing yet) from none (the
// end at once, nothing to read: refused). What the read brings stays for the reader.
bool pipe_has_writer(dos_stream *s) {
    ssize_t r;
    do
        r = read(s->fd, s->buf, size_t(s->size));
    while (r < 0 && errno == EINTR);
    if (r > 0) s->rlen = int(r);
    if (r == 0) errno = ENXIO;
    return r > 0 || (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

} // namespace

dos_stream *dos_fopen(const char *name, const char *mode, int options) {
    if (!name || !mode || !*name) return nullptr;
    int flags;
    bool text = false, r = false, w = false;
    if (std::strcmp(mode, "rb") == 0) {
        flags = O_RDONLY;
        r = true;
    } else if (std::strcmp(mode, "wb") == 0) {
        flags = O_WRONLY | O_CREAT | O_TRUNC;
        w = true;
    } else if (std::strcmp(mode, "a+b") == 0 || std::strcmp(mode, "a+") == 0) {
        flags = O_RDWR | O_CREAT | O_APPEND;
        r = w = true;
        text = mode[2] == '\0';
    } else {
        return nullptr;
    }
    flags = open_flags(name, flags);
    if (options & DOS_NO_LINK) flags |= O_NOFOLLOW;
    int fd = open(name, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat st;
    bool refused = fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) ||
                   (S_ISFIFO(st.st_mode) && (flags & O_ACCMODE) == O_RDWR);
    auto *s = refused ? nullptr : new (std::nothrow) dos_stream;
    if (!s) {
        close(fd);
        return nullptr;
    }
    s->fd = fd;
    s->can_read = r && (flags & O_ACCMODE) != O_WRONLY;
    s->can_write = w;
    s->text = text;
    s->pipe = S_ISFIFO(st.st_mode);
    s->waits = !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode);
    if (!s->waits) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (s->pipe && s->can_read && !pipe_has_writer(s)) {
        int e = errno;
        close(fd);
        delete s;
        errno = e;
        return nullptr;
    }
    return s;
}

int dos_fclose(dos_stream *s) {
    if (!s) return -1;
    bool ok = s->can_write ? write_out(s, true) : true;
    if (close(s->fd) != 0) {
        fail(s, errno);
        ok = false;
    }
    int e = s->err;
    ok = ok && s->err == 0;
    watch(s, false);
    delete s;
    if (ok) return 0;
    errno = e;
    return -1;
}

int dos_fgetc(dos_stream *s) {
    if (!s || !s->can_read) return -1;
    s->not_yet = false;
    int c = raw_getc(s);
    if (c == '\r' && s->text) {
        int next = raw_getc(s);
        if (next == '\n') return '\n';
        if (next >= 0) --s->rpos; // the byte stays for the next read
        if (next == DOS_NOT_YET) {
            // Whether an LF follows is not known yet: the CR waits for the next read.
            s->buf[0] = '\r';
            s->rpos = 0;
            s->rlen = 1;
            return DOS_NOT_YET;
        }
    }
    return c;
}

uint32_t dos_fread(dos_stream *s, uint8_t *buf, uint32_t n) {
    if (!s || !buf || !s->can_read) return 0;
    s->not_yet = false;
    uint32_t got = 0;
    if (!s->text) {
        while (got < n) {
            if (s->rpos == s->rlen && raw_getc(s) >= 0) --s->rpos;
            if (s->rpos == s->rlen) break;
            uint32_t take = uint32_t(s->rlen - s->rpos);
            if (take > n - got) take = n - got;
            std::memcpy(buf + got, s->buf + s->rpos, take);
            s->rpos += int(take);
            got += take;
        }
        return got;
    }
    while (got < n) {
        int c = dos_fgetc(s);
        if (c < 0) break;
        buf[got++] = uint8_t(c);
    }
    return got;
}

bool dos_fnot_yet(const dos_stream *s) {
    return s && s->not_yet;
}

int dos_wait_fds(pollfd *fds, int max) {
    int n = 0;
    for (int i = 0; i < WATCHED_MAX && n < max; ++i)
        if (watched[i]) fds[n++] = {watched[i]->fd, POLLIN, 0};
    return n;
}

int dos_ferror(const dos_stream *s) {
    return s ? s->err : 0;
}

int dos_fputc(dos_stream *s, uint8_t b) {
    if (!s || !s->can_write) return -1;
    if (s->text && b == '\n') {
        // CR LF go to the buffer together, so a full buffer never splits them.
        to_writing(s);
        if (s->wlen > s->size - 2 && !write_out(s)) return -1;
        s->buf[s->wlen++] = '\r';
        s->buf[s->wlen++] = '\n';
        return b;
    }
    return raw_putc(s, b);
}

uint32_t dos_fwrite(dos_stream *s, const uint8_t *buf, uint32_t n) {
    if (!s || !buf || !s->can_write) return 0;
    uint32_t done = 0;
    if (!s->text) { // binary: whole pieces into the buffer
        to_writing(s);
        while (done < n) {
            if (s->wlen == s->size && !write_out(s)) break;
            uint32_t k = std::min(n - done, uint32_t(s->size - s->wlen));
            std::memcpy(s->buf + s->wlen, buf + done, k);
            s->wlen += int(k);
            done += k;
        }
        return done;
    }
    while (done < n) {
        if (dos_fputc(s, buf[done]) < 0) break;
        ++done;
    }
    return done;
}

int dos_fputs(dos_stream *s, const char *text) {
    if (!text) return -1;
    uint32_t n = uint32_t(std::strlen(text));
    return dos_fwrite(s, reinterpret_cast<const uint8_t *>(text), n) == n ? 0 : -1;
}

int dos_fflush(dos_stream *s) {
    if (!s) return -1;
    return write_out(s) ? 0 : -1;
}

int dos_stream_room(const dos_stream *s) { return s ? s->size - s->wlen : 0; }

bool dos_stream_buffer(dos_stream *s, int size) {
    if (!s || size < 16 || size > DOS_STREAM_BUFFER_MAX || s->wlen || s->rlen) return false;
    s->size = size;
    return true;
}

bool dos_file_exists(const char *name) {
    struct stat st;
    return name && *name && stat(name, &st) == 0;
}
