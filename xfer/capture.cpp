// Capture of the received text into a file: F5 with a typed name, SHIFT+F5 with the date.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "comm/comm.h"
#include "comm/hold.h"
#include "term/console.h"
#include "term/term.h"
#include "xfer/xfer.h"

bool capture_on = false;
dos_stream *capture_stream = nullptr;
char capture_name[NAME_BUFFER] = "";

const char *path_base_name(const char *path) {
    const char *colon = strchr(path, ':');
    const char *text = colon ? colon + 1 : path;
    const char *slash = strrchr(text, '/');
    const char *backslash = strrchr(text, '\\');
    const char *sep = slash > backslash ? slash : backslash;
    return sep ? sep + 1 : text;
}

namespace {

// Asks for a name; an existing file is appended to only after a y answer. False when the
// user gave no name or declined.
bool ask_name(char *name) {
    strcpy(name, "Down: ");
    status_prompt(0, name);
    if (!name[0])
        return false;
    if (!dos_file_exists(name))
        return true;
    con_bell();
    char question[NAME_BUFFER + 16]; // the longest name and the question after it
    snprintf(question, sizeof question, "%s; add? y/n: ", name);
    status_prompt(0, question);
    return question[0] == 'y' || question[0] == 'Y';
}

// The date name "%y%m%d.msg", in the KOBMSG folder when that is set. False when the
// folder's name is too long for the name buffer: no capture rather than a cut-off name
// that would point somewhere else.
bool date_name(char *name) {
    struct tm now {};
    dos_localtime(dos_time(), &now);
    char date[16];
    strftime(date, sizeof date, "%y%m%d.msg", &now);
    const char *dir = dos_getenv("KOBMSG");
    if (!dir || !*dir) {
        strcpy(name, date);
        return true;
    }
    size_t len = strlen(dir);
    const char *sep = (dir[len - 1] == '/' || dir[len - 1] == '\\') ? "" : "/";
    int n = snprintf(name, NAME_BUFFER, "%s%s%s", dir, sep, date);
    return n > 0 && n < NAME_BUFFER;
}

// Closes the capture file and turns the capture off. A capture whose file did not take
// every byte has failed: the bell, and one line that tells why.
void capture_end() {
    int err = dos_ferror(capture_stream);
    int closed = file_close_held(capture_stream);
    if (!err && closed != 0) err = errno ? errno : EIO; // the last write-out failed
    capture_stream = nullptr;
    capture_on = false;
    capture_name[0] = 0;
    if (!err) return;
    con_bell();
    // A pipe or a device whose reader stopped taking bytes.
    const char *reason = err == EAGAIN ? "Nothing takes the bytes any more" : strerror(err);
    char line[NAME_BUFFER];
    snprintf(line, sizeof line, "Capture ended: %s", reason);
    if (con_get_col() != 0) term_newline();
    term_puts(line);
    term_newline();
}

} // namespace

bool capture_byte(uint8_t b) {
    if (capture_put(b, capture_stream)) return true;
    capture_end();
    return false;
}

bool capture_show_block(const uint8_t *p, size_t n) {
    size_t taken = 0;
    if (capture_on)
        taken = capture_put_block(p, uint32_t(n), capture_stream);
    if (!capture_on || taken == n) {
        term_show_block(p, n);
        return false;
    }
    // The file refused byte `taken`: the bytes before it are on the screen when the
    // capture's end is told, and the rest follow it.
    term_show_block(p, taken);
    capture_end();
    term_show_block(p + taken, n - taken);
    return true;
}

bool capture_end_if_failed() {
    if (!capture_on || dos_ferror(capture_stream) == 0) return false;
    capture_end();
    return true;
}

void capture_command(bool ask) {
    if (capture_on) {
        capture_end();
        return;
    }
    char name[NAME_BUFFER];
    if (ask) {
        if (!ask_name(name))
            return;
    } else if (!date_name(name)) {
        con_bell();
        return;
    }
    // A date name lies in a folder (KOBMSG) that others may share: never through a link.
    dos_stream *s = file_open_held(name, "a+b", ask ? 0 : DOS_NO_LINK);
    if (!s) {
        con_bell();
        return;
    }
    // On a line that the system buffers no hold pauses the host, and the write-outs may be
    // large: a fast host costs few of them. A serial port keeps each hold short.
    if (comm_buffered())
        dos_stream_buffer(s, DOS_STREAM_BUFFER_MAX);
    capture_stream = s;
    capture_on = true;
    snprintf(capture_name, sizeof capture_name, "%s", path_base_name(name));
}
