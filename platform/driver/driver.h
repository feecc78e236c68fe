// The resident communications driver, as a character device of its own.
//
//   DOS side      driver_open, driver_ioctl_read, driver_close (dos_open & co. come here)
//   far calls     far_call: calls an entry whose far address came from the entry table;
//                 the entries only move bytes between the program's buffers and the rings
//   serving       driver_wait_fds, driver_serve, driver_due_ms: what the platform's wait
//                 polls for the lines and runs when it wakes; driver_rx_waiting,
//                 driver_tx_room, driver_tx_done, driver_tx_waiting, driver_control_answer,
//                 driver_settled: what it tells its callers
//   constants     DRV_CONTROL_REQUEST, DRV_STATUS_*, DRV_FLOW_XOFF, DRV_FLOW_XON,
//                 DRV_CONTROL_BREAK, DRV_CONTROL_HANG_UP, DRV_ENTRY_*,
//                 DRV_LINES
//   lines         the device name picks the line:
//                   PATH[@SPEED[,FRAME][,FLOW]]
//                                      a serial port, PATH in /dev or any character
//                                      device (links followed), raw: SPEED in bit/s
//                                      (default 9600), FRAME as 7E1 (default 8N1), FLOW
//                                      none or rtscts;
//                                      UUCP lock under KOB_LOCK_DIR (default /var/lock)
//                   pty:COMMAND        COMMAND run by /bin/sh on a new pseudo-terminal
//                                      (the user's shell when COMMAND is empty), with
//                                      LC_CTYPE from driver_pty_ctype
//                   tcp:HOST:PORT      a TCP connection, raw
//                   telnet:HOST[:PORT] a telnet connection (port 23 by default)
//                   rfc2217:HOST:PORT[@SPEED[,FRAME][,FLOW]]
//                                      a serial port on a serial server (RFC 2217),
//                                      set as a local one; carrier from its DCD
//                   modem:             an emulated Hayes modem that dials HOST:PORT over TCP
//                   aux, aux1..aux9    the line named by KOBAUX, KOBAUX1..KOBAUX9; aux with
//                                      KOBAUX unset is pty: (the user's shell)
//   call record   drv_calls, drv_calls_clear: the entries called, as tests observe them
//   the locale    driver_runs_in_users_locale: the lines whose far end speaks it
//   diagnostics   driver_fd: the file descriptor under a line (benchmarks compare with it)
//   failures      driver_open_reason: why the last driver_open failed, one line of text
//
// The control record the driver answers (10 bytes): word 0 request, far pointer (2) to the
// entry table of 13 words, word 6 the segment of every entry, word 8 unused.
// Entries: 2 status, 3 flow, 4 read, 5 line control, 7 buffers, 8 getc, 9 putc, 11 tx ready,
// 12 rx ready; 0, 1, 6 and 10 exist and do nothing.
// Line control (entry 5, one word): DRV_CONTROL_BREAK a break of 250 ms, DRV_CONTROL_HANG_UP
// DTR dropped for 1 s; on a serial port, local or rfc2217:. The result is 1 when started, 0
// on a line without it; the platform's wait holds it for its time, and what is sent
// meanwhile goes out after it. On rfc2217: the server's answer comes later
// (driver_control_answer).
// The status word: 0x2000 carrier, 0x0020 RTS; 0x0001 on a line whose call ends when it is
// closed (pty:, tcp:, telnet:, modem:; a serial port's modem may stay on line, also on
// rfc2217:), 0x0002 on the line that is the user's own session (aux with KOBAUX unset: the
// user's shell), 0x0004 on a line that the system buffers (pty:, tcp:, telnet:, modem:):
// nothing it sends is lost while the program reads nothing, so it needs no Xoff around the
// program's disk access.
// On a pty:, tcp: or telnet: line whose far end goes away, the status entry that first finds
// the carrier gone puts CR LF "NO CARRIER" CR LF behind what the far end sent, as a modem does.
// Flow on a pty: line: an Xoff stops reading the program's output, so that the program
// waits once its terminal's buffer is full, and an Xon reads on. No byte goes into the
// program's input (it would be a typed CTRL+S or CTRL+Q there), and none of its output is
// lost, whatever its terminal's modes.
// The flow record (8 bytes): word 0 Xoffs sent, word 2 Xons sent, word 6 non-zero while an
// Xoff is in force.
#pragma once
#include <cstdint>
#include <initializer_list>

#include <poll.h>

#include "platform/far/far.h"

constexpr uint16_t DRV_CONTROL_REQUEST = 0x0015;
constexpr uint16_t DRV_STATUS_CARRIER = 0x2000;
constexpr uint16_t DRV_STATUS_RTS = 0x0020;
constexpr uint16_t DRV_STATUS_HANGS_UP = 0x0001;
constexpr uint16_t DRV_STATUS_OWN_SESSION = 0x0002;
constexpr uint16_t DRV_STATUS_BUFFERED = 0x0004;
constexpr uint16_t DRV_FLOW_XOFF = 0x0100;
constexpr uint16_t DRV_FLOW_XON = 0x0200;
constexpr uint16_t DRV_CONTROL_BREAK = 1;
constexpr uint16_t DRV_CONTROL_HANG_UP = 2;

constexpr int DRV_ENTRY_STATUS = 2;
constexpr int DRV_ENTRY_FLOW = 3;
constexpr int DRV_ENTRY_READ = 4;
constexpr int DRV_ENTRY_CONTROL = 5;
constexpr int DRV_ENTRY_BUFFERS = 7;
constexpr int DRV_ENTRY_GETC = 8;
constexpr int DRV_ENTRY_PUTC = 9;
constexpr int DRV_ENTRY_TX_READY = 11;
constexpr int DRV_ENTRY_RX_READY = 12;
constexpr int DRV_ENTRIES = 13;

constexpr int DRV_LINES = 4; // lines open at one time

// The locale whose character set programs on a pty: line get (LC_CTYPE), or nullptr to leave
// them the locale they inherit. Set once at start-up.
extern const char *driver_pty_ctype;
// The program's terminal on a pty: line erases UTF-8 characters whole (IUTF8), for a line
// that starts in utf-8. Set once at start-up.
extern bool driver_pty_utf8;
// The size of the program's terminal on a pty: line, and the window a telnet: host is told:
// the machine's terminal area (its screen less the status row). Set once at start-up;
// 80 x 24 until then.
extern int driver_pty_cols;
extern int driver_pty_rows;

// The terminal type of programs on a pty: line: "kob" (the default), or "kob-color" when
// kob shows the host's colours. Set once at start-up.
extern const char *driver_pty_term;

// The line that name names runs a program of this system in the user's locale: aux with
// KOBAUX unset (the user's shell) or pty:COMMAND, as the word names it.
bool driver_runs_in_users_locale(const char *name);

// Opens the line a device name names; -1 when the name names none or the line cannot be
// had (a missing or locked port, a refused connection, an unset auxN variable).
// A connection (tcp:, telnet:, rfc2217:) is only started here: its connect, and a serial
// server's option and settings, go on in the platform's wait until driver_settled; then
// driver_open_failed tells why it failed (nullptr when it is open).
int driver_open(const char *name);
const char *driver_open_failed(int line);
// Why the last driver_open gave -1, as one line for the user ("No such file or directory",
// "Device or resource busy (locked by process 123)", "Connection refused"); "" after an
// open that succeeded.
const char *driver_open_reason();
bool driver_ioctl_read(int line, uint8_t *buf, uint16_t count, uint16_t *got);
void driver_close(int line);
int driver_fd(int line);

// The lines' side of the platform's wait. driver_wait_fds fills fds with the descriptor of
// every open line that the wait is to poll, with the events it waits for (POLLIN while its
// receive side has room, POLLOUT while bytes wait to go out or a dial is in progress), and
// returns their count (at most max). After the poll, driver_serve gets the same fds with
// their revents: every open line sends what waits and takes in what came; it returns the
// count of bytes received. driver_due_ms: the earliest time (now_ms clock: CLOCK_MONOTONIC
// in ms) a line wants serving without an event (the modem's timers, a pty's answer held
// for the peer's flush); 0 when none does.
int driver_wait_fds(pollfd *fds, int max);
uint32_t driver_serve(const pollfd *fds, int n);
int64_t driver_due_ms();
bool driver_rx_waiting(); // an open line has received bytes the program has not read
bool driver_tx_room();    // every open line's send ring has room
// Every open line has handed all the program gave it to the system (or takes nothing more);
// driver_tx_waiting: the bytes still held back, in all. A close or a line control waits for
// this first (in the platform's wait), so that what was sent before still goes out.
bool driver_tx_done();
uint32_t driver_tx_waiting();
// The line control (entry 5) that the program started: -1 while a line's first answer is
// awaited (a serial server's), then 1 when a line took it, 0 when none did.
int driver_control_answer();
// No line has an operation in progress that its caller waits for: a line control's first
// answer, a closed pty's program that has not ended yet (given 2 s after its hang-up).
bool driver_settled();
// Bytes the program's entries have moved so far (read, getc, putc): the program is busy
// with the line while it grows.
uint32_t driver_traffic();

// Calls the far entry at addr with the argument words in the order the caller lists them
// (first argument first; a far pointer is its offset word, then its segment word).
// Returns the entry's result word (0 for entries without a result).
uint16_t far_call(far_ptr addr, std::initializer_list<uint16_t> args);

// The record of entry calls since the last drv_calls_clear: every call is counted, the
// first DRV_CALL_RECORD are kept. For drv_buffers and drv_flow the record passed (12 or 8
// bytes) is kept as it stood when the call returned; far_frees is far_frees() at the call.
// entry is 0xFF for an address that is no entry of an open line.
constexpr int DRV_CALL_RECORD = 64;
struct drv_call {
    uint8_t entry = 0;
    uint8_t nargs = 0;
    uint16_t args[4] = {};
    uint16_t result = 0;
    uint32_t far_frees = 0;
    uint8_t record[12] = {};
};
struct drv_call_record {
    uint32_t count = 0;
    drv_call calls[DRV_CALL_RECORD];
};
extern drv_call_record drv_calls;
void drv_calls_clear();
