// MS-DOS services over POSIX.
//
//   devices       dos_open (3Dh), dos_ioctl_read (4402h), dos_close (3Eh), dos_open_failed
//   files         dos_stream, dos_fopen ("rb", "wb", "a+b", "a+" text mode), dos_fclose,
//                 dos_fgetc, dos_fread, dos_fnot_yet, dos_wait_fds, dos_fputc, dos_fwrite,
//                 dos_fputs, dos_fflush, dos_ferror, dos_stream_room, dos_stream_buffer,
//                 DOS_STREAM_BUFFER, DOS_STREAM_BUFFER_MAX,
//                 DOS_NOT_YET, DOS_WRITE_STALL_MS
//   file system   dos_file_exists
//   environment   dos_getenv
//   clock         dos_time, dos_localtime, dos_clock_freeze, dos_clock_thaw (tests)
//   interpreter   dos_system (COMSPEC, else /bin/sh)
//   break         dos_break_requested, dos_break_set: the program is asked to end
//   console       dos_console_problem: whether the standard streams are a console
//
// Character devices are the communications driver's lines (platform/driver): dos_open
// hands any name to the driver, which decides whether it names a line.
#pragma once
#include <cstdint>
#include <ctime>
#include <poll.h>

// --- character devices ---
// Opens a device by name, access 2 = read and write. Returns a handle, or -1 on error.
int dos_open(const char *name, uint8_t access);
// The extended error of the last failed dos_open, as a text for the user ("" after success).
const char *dos_open_error_text();
// Receives count bytes of control data from a character device into buf (the caller has
// put the request in the buffer). False on error; *got, when given, is the count delivered.
bool dos_ioctl_read(int handle, uint8_t *buf, uint16_t count, uint16_t *got);
void dos_close(int handle);
// A device whose open goes on in the platform's wait (a connection): why it failed once the
// wait has settled it, nullptr while it is open.
const char *dos_open_failed(int handle);

// --- buffered files ---
// No file operation waits for another program: a named pipe, a terminal or another device
// never holds the caller up. A pipe without a reader (opened to write) or without a writer
// (opened to read) cannot be opened; reads that find nothing yet say so; a write that finds
// no room waits for it only while the reader keeps taking bytes (below).
constexpr int DOS_STREAM_BUFFER = 1024;     // a stream's buffer, unless dos_stream_buffer
constexpr int DOS_STREAM_BUFFER_MAX = 65536; // the largest it may be given
constexpr int DOS_NOT_YET = -2;          // dos_fgetc: nothing to read yet, try again later
constexpr int DOS_WRITE_STALL_MS = 2000; // a write fails when its reader took nothing this long
struct dos_stream;
// Modes: "rb" read binary, "wb" write binary (created or emptied), "a+b" read and append
// binary (created when missing), "a+" the same in text mode: every LF written goes to the
// disk as CR LF. Returns nullptr when the file cannot be opened. With DOS_NO_LINK a name that
// is a symbolic link is not opened (errno ELOOP): a file in a folder that others may write to
// is never one that somebody planted there as a link.
constexpr int DOS_NO_LINK = 1;
dos_stream *dos_fopen(const char *name, const char *mode, int options = 0);
// Writes out the buffer and closes; 0 when every read and write of the stream succeeded,
// else -1 (errno: the first failure). Frees the stream either way.
int dos_fclose(dos_stream *s);
// The byte; -1 at end of file or error; DOS_NOT_YET when a file that is not regular (a pipe
// whose writer is slow) has nothing yet.
int dos_fgetc(dos_stream *s);
uint32_t dos_fread(dos_stream *s, uint8_t *buf, uint32_t n);  // bytes read
// True when the last dos_fgetc or dos_fread stopped because nothing was there yet, not at
// the end of the file or an error.
bool dos_fnot_yet(const dos_stream *s);
// The files that the platform's wait watches besides the lines: each whose last read found
// nothing yet, for POLLIN (its writer wrote more, or went away). Fills fds and returns
// their count (at most max).
int dos_wait_fds(pollfd *fds, int max);
// Writes are buffered: an error shows at the write-out (buffer full, flush, close), and the
// buffer is empty afterwards: what the file took stays in it, the rest is lost. A write
// that finds no room (a pipe whose reader is slow) waits in short slices while the reader
// takes bytes, and fails (EAGAIN) once it has taken none for DOS_WRITE_STALL_MS, or at once
// on a break request (dos_break_requested), except at the close. A reader that has gone
// fails it with EPIPE.
int dos_fputc(dos_stream *s, uint8_t b);          // b, or -1 on error
uint32_t dos_fwrite(dos_stream *s, const uint8_t *buf, uint32_t n); // bytes taken
int dos_fputs(dos_stream *s, const char *text);   // 0, or -1 on error
int dos_fflush(dos_stream *s);                    // writes the buffer out; 0 or -1
// The errno of the stream's first failed read or write; 0 while none failed.
int dos_ferror(const dos_stream *s);
// Bytes that can still be added before the buffer is full.
int dos_stream_room(const dos_stream *s);
// Gives a stream that has not been read or written yet a buffer of size bytes (16 up to
// DOS_STREAM_BUFFER_MAX); false, and the buffer as it was, otherwise.
bool dos_stream_buffer(dos_stream *s, int size);

bool dos_file_exists(const char *name);
const char *dos_getenv(const char *name);

// --- clock ---
int32_t dos_time();                          // calendar time in whole seconds
bool dos_localtime(int32_t t, struct tm *out); // local broken-down time, tm_wday 0 = Sunday
// Tests and fuzz targets set the calendar clock: dos_time returns t until thawed.
void dos_clock_freeze(int32_t t);
void dos_clock_thaw();

// --- command interpreter ---
// Runs a command line through COMSPEC (or /bin/sh when unset) as "INTERPRETER -c LINE" and
// waits for it. The user's terminal is handed to it as a normal terminal meanwhile; when the
// command fails (a status other than 0, a signal, an interpreter that cannot be run), one
// line says so there and a key is awaited before the terminal is taken back.
// Returns the exit status, or -1 when it could not be run.
int dos_system(const char *command_line);

// --- break ---
// The break flag, set once the user's terminal asks the program to end (SIGTERM, SIGHUP,
// SIGINT, or the terminal gone) and standing for the rest of the run; the platform's wait
// raises it from the host's quit request. Every wait of the
// program gives up when it stands; the keyboard hands out CTRL+G meanwhile, the key that
// ends every prompt and wait. dos_break_set is async-signal-safe.
bool dos_break_requested();
void dos_break_set();

// --- console ---
// Why the standard input and output are not a console that can show the machine's screen
// (not a terminal, a terminal type without cursor addressing), one line of text; nullptr
// when they are. The host layer takes the user's terminal at its start only when they are.
const char *dos_console_problem();
