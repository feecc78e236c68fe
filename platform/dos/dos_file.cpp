// Buffered files in the C library's manner of MS-DOS: one buffer of DOS_STREAM_BUFFER bytes,
// written out only when it is full, flushed or closed; text mode turns LF into CR LF on the
// way to the disk and CR LF back into LF on the way in.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/dos.h"

struct dos_stream {
    int fd = -1;
    bool can_read = false;
    bool can_write = false;
    bool text = false;
    bool error = false;
    bool eof = false;
    uint8_t buf[DOS_STREAM_BUFFER];
    int wlen = 0;          // bytes waiting to be written
    int rpos = 0, rlen = 0; // unread bytes of the last read are buf[rpos .. rlen-1]
};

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

bool write_out(dos_stream *s) {
    if (s->wlen == 0) return true;
    bool ok = write_all(s->fd, s->buf, size_t(s->wlen));
    s->wlen = 0;
    if (!ok) s->error = true;
    return ok;
}

// Before writing: what was read ahead is given up (appending writes go to the end anyway).
void to_writing(dos_stream *s) {
    if (s->rlen > s->rpos) lseek(s->fd, s->rpos - s->rlen, SEEK_CUR);
    s->rpos = s->rlen = 0;
}

// The next raw byte, refilling the buffer; -1 at the end or on error.
int raw_getc(dos_stream *s) {
    if (s->rpos == s->rlen) {
        if (!write_out(s)) return -1;
        s->rpos = s->rlen = 0;
        ssize_t r;
        do r = read(s->fd, s->buf, sizeof s->buf);
        while (r < 0 && errno == EINTR);
        if (r <= 0) {
            if (r < 0) s->error = true;
            else s->eof = true;
            return -1;
        }
        s->rlen = int(r);
    }
    return s->buf[s->rpos++];
}

int raw_putc(dos_stream *s, uint8_t b) {
    to_writing(s);
    if (s->wlen == DOS_STREAM_BUFFER && !write_out(s)) return -1;
    s->buf[s->wlen++] = b;
    return b;
}

} // namespace

dos_stream *dos_fopen(const char *name, const char *mode) {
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
    int fd = open(name, flags | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    auto *s = new (std::nothrow) dos_stream;
    if (!s) {
        close(fd);
        return nullptr;
    }
    s->fd = fd;
    s->can_read = r;
    s->can_write = w;
    s->text = text;
    return s;
}

int dos_fclose(dos_stream *s) {
    if (!s) return -1;
    bool ok = s->can_write ? write_out(s) : true;
    if (close(s->fd) != 0) ok = false;
    delete s;
    return ok ? 0 : -1;
}

int dos_fgetc(dos_stream *s) {
    if (!s || !s->can_read) return -1;
    int c = raw_getc(s);
    if (c == '\r' && s->text) {
        int next = raw_getc(s);
        if (next == '\n') return '\n';
        if (next >= 0) --s->rpos; // the byte stays for the next read
    }
    return c;
}

uint32_t dos_fread(dos_stream *s, uint8_t *buf, uint32_t n) {
    if (!s || !buf || !s->can_read) return 0;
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

int dos_fputc(dos_stream *s, uint8_t b) {
    if (!s || !s->can_write) return -1;
    if (s->text && b == '\n') {
        // CR LF go to the buffer together, so a full buffer never splits them.
        to_writing(s);
        if (s->wlen > DOS_STREAM_BUFFER - 2 && !write_out(s)) return -1;
        s->buf[s->wlen++] = '\r';
        s->buf[s->wlen++] = '\n';
        return b;
    }
    return raw_putc(s, b);
}

uint32_t dos_fwrite(dos_stream *s, const uint8_t *buf, uint32_t n) {
    if (!s || !buf || !s->can_write) return 0;
    uint32_t done = 0;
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

int dos_stream_room(const dos_stream *s) { return s ? DOS_STREAM_BUFFER - s->wlen : 0; }

bool dos_file_exists(const char *name) {
    struct stat st;
    return name && *name && stat(name, &st) == 0;
}
