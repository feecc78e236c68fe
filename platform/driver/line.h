// Inside the driver: the record of an open line, its two rings, and what each kind of line
// (serial port, pseudo-terminal, TCP, emulated modem) provides to the entries.
//
//   records    line_kind, ring, spill_rec, modem_rec, line_rec, lines
//   rings      ring_mem, ring_room, rx_push, rx_space, rx_commit, rx_pop, line_use_buffers,
//              line_own_buffers
//   serving    line_pump (send what waits, take what the receive ring has room for),
//              line_send (one byte into the send ring, beyond it into the send spill),
//              line_failed, line_watch, line_unwatch (whether the wait polls the line)
//   kinds      serial_*, pty_*, tcp_*, modem_*, telnet_*, rfc2217_*; pty_flush_rec (answers
//              held for the flush); port_settings, parse_port_settings (SPEED,FRAME,FLOW)
//   time       now_ms (monotonic)
//   failures   driver_set_reason: a kind's open says why it failed
#pragma once
#include <csignal>
#include <cstdint>
#include <sys/types.h>
#include <sys/uio.h>

#include "platform/far/far.h"
#include "platform/driver/driver.h"

enum line_kind : uint8_t {
    LINE_SERIAL,
    LINE_PTY,
    LINE_TCP,
    LINE_MODEM,
    LINE_TELNET,
    LINE_RFC2217,
};

struct telnet_rec; // the telnet codec of a telnet: or rfc2217: line (line_telnet.h)

// A ring in far memory: the driver's own or the program's lent buffer.
struct ring {
    far_ptr mem;
    uint16_t size = 0;
    uint16_t head = 0; // oldest byte
    uint16_t count = 0;
};

// Received bytes beyond the receive ring, newer than all in it: filled only where waiting
// for the kernel would otherwise deadlock (see line_send), where a smaller ring took the
// place of a fuller one, or by the modem's replies when the ring is full.
struct spill_rec {
    uint8_t *data = nullptr;
    uint32_t len = 0; // bytes in data[pos .. len-1]
    uint32_t pos = 0;
    uint32_t cap = 0;
};

constexpr int MODEM_COMMAND_MAX = 80;
enum modem_state : uint8_t { MODEM_COMMAND, MODEM_DIALLING, MODEM_ONLINE, MODEM_ESCAPED };
struct modem_rec {
    modem_state state = MODEM_COMMAND;
    bool echo = true;
    bool verbose = true;
    bool quiet = false;
    char command[MODEM_COMMAND_MAX];
    int command_len = 0;
    bool command_overflow = false;
    int64_t last_tx_ms = 0;     // when the program last sent a byte while on line
    int plus_count = 0;         // escape characters seen, each inside the guard time
    int64_t dial_deadline_ms = 0;
    struct addrinfo *dial_list = nullptr;
    struct addrinfo *dial_next = nullptr;
    bool dial_refused = false;
};

constexpr int OWN_RX_SIZE = 4096;
constexpr int OWN_TX_SIZE = 1024;

// A pty's peer that flushes its input after each of its messages (as XMODEM receivers do)
// would lose an answer that reached it before that flush: a pty has no character time to
// let the flush come first, as a real line has. The master runs in packet mode, which
// tells of those flushes; an answer to such a peer is held until its flush is seen.
struct pty_flush_rec {
    bool answer_pending = false; // the peer sent data the program has not answered yet
    int64_t answer_ms = 0;       // when that data came (noted for a peer that flushes)
    bool flushed = false;        // the peer flushed its input after its last data
    bool peer_flushes = false;   // it did so before the program's last answer
    bool flush_unsure = false;   // the flush was told with the data waiting beside it
    bool answered = false;       // the program sent something since the peer's last data
    int told_first_runs = 0;     // answered messages in a row told behind a flush
    int64_t lone_flush_ms = 0;   // a flush told alone since the program last sent, or 0
};
constexpr int PTY_FLUSH_WAIT_MS = 50;
// A flush told alone counts as told with the data that follows within this time: the
// kernel tells a flush at once, while the message written before it may still be on its way.
constexpr int PTY_FLUSH_AHEAD_MS = 5;
// A peer whose answers to the program's messages come behind a flush this many times in a
// row flushes after its messages (lrzsz's rx, read late); one such flush alone may have
// come before the message (sz's before its first header).
constexpr int PTY_FLUSH_RUNS = 2;

// The settings of a serial port, local or on a serial server: SPEED[,FRAME][,FLOW].
struct port_settings {
    int bps = 9600; // one of the speeds a local port takes
    int data_bits = 8;
    char parity = 'N'; // N, E or O
    int stop_bits = 1;
    bool rtscts = false;
};

// An open in progress (tcp:, telnet:, rfc2217:), carried on by the platform's wait: the
// connect, then a serial server's COM-PORT option and settings. The line carries no data
// until it is OPEN_DONE; OPEN_FAILED has said why (driver_set_reason).
enum open_phase : uint8_t {
    OPEN_DONE,
    OPEN_DIALLING,    // a connect waits for its answer until dial.deadline_ms
    OPEN_CONNECTED,   // connected: the kind's start comes next
    OPEN_NEGOTIATING, // rfc2217: the option and the settings, each answered in turn
    OPEN_FAILED,
};
struct dial_rec {
    struct addrinfo *list = nullptr; // the addresses to try, and the next of them
    struct addrinfo *next = nullptr;
    bool refused = false;            // one of them refused
    int64_t deadline_ms = 0;         // the connect in progress is given until then
};

// A line control in progress (entry 5): a break, or DTR dropped, held until hold_end_ms; on
// rfc2217: each half is a command that the server answers.
enum control_phase : uint8_t {
    CONTROL_IDLE,
    CONTROL_ASKED,  // rfc2217: the first half sent, its answer awaited until answer_ms
    CONTROL_HELD,   // the break or the dropped DTR lasts until hold_end_ms
    CONTROL_ENDING, // rfc2217: the second half sent, its answer awaited until answer_ms
};
struct control_rec {
    control_phase phase = CONTROL_IDLE;
    uint8_t what = 0;        // line_control
    bool taken = false;      // the line (the server) took the first half
    int64_t answer_ms = 0;   // the answer awaited until then
    int64_t hold_end_ms = 0; // the end of the break or the drop
};

struct line_rec {
    bool open = false;
    line_kind kind = LINE_TCP;
    int fd = -1;
    bool dead = false;         // the fd gives and takes nothing more (hung up, reset, pulled)
    bool send_gone = false;    // a socket takes nothing more, but what came before its
                               // end may still wait to be read
    pid_t child = -1;          // pty: the program on the line
    bool child_running = false;
    int64_t child_checked_ms = 0; // when waitpid last looked at the program
    sig_atomic_t child_ends_seen = 0; // child_ends at that look
    int64_t drain_ms = 0;      // pty: the program has ended; what it left is read until then
    bool ending = false;       // pty: closed, its program hung up and given until end_ms
    int64_t end_ms = 0;
    bool modem_lines = false;  // serial: the port reports DCD and RTS
    bool own_session = false;  // pty: the user's shell behind aux with KOBAUX unset
    bool end_told = false;     // "NO CARRIER" has been put on the receive side
    char lock_path[128] = {};
    ring rx, tx;
    far_ptr own_rx, own_tx;
    spill_rec spill;
    spill_rec tx_spill;        // bytes handed over while the send ring was full, oldest first
    bool watched = false;      // the platform's wait polls fd for this line
    bool xoff = false;         // an Xoff in force (on a pty: its output is not read)
    uint16_t xoffs = 0, xons = 0;
    modem_rec modem;
    pty_flush_rec pty;
    control_rec control;       // what is sent meanwhile waits in the send ring
    open_phase opening = OPEN_DONE;
    dial_rec dial;
    port_settings settings;    // rfc2217: asked of the server at the open
    uint8_t open_step = 0;     // rfc2217: the setting whose answer is awaited
    int64_t step_deadline_ms = 0;
    telnet_rec *telnet = nullptr; // telnet:, rfc2217: the codec between socket and rings
    uint32_t tx_wire = 0;      // telnet:, rfc2217: encoded bytes that wait for the socket
    uint16_t table[DRV_ENTRIES] = {};
    far_ptr table_ptr;
    uint8_t own_rx_mem[OWN_RX_SIZE];
    uint8_t own_tx_mem[OWN_TX_SIZE];
};

extern line_rec lines[];

int64_t now_ms();

// Records why the open in progress fails (printf format); the first reason given stands,
// so the deepest cause is kept. An open that fails without one gets the system's text for
// errno, or a generic one.
void driver_set_reason(const char *format, ...) __attribute__((format(printf, 1, 2)));

uint8_t *ring_mem(line_rec &l, ring &r);
void rx_push(line_rec &l, const uint8_t *p, uint32_t n); // into ring, the rest to the spill
// Where a read puts the next max received bytes, oldest first and without a copy between:
// the ring's free part (unless the spill holds older bytes), then the spill's tail, made
// room for (less when it cannot grow). The count of pieces, at most 3. rx_commit takes in
// the n bytes that a read put there, nothing else changed meanwhile.
int rx_space(line_rec &l, uint32_t max, iovec *iov);
void rx_commit(line_rec &l, uint32_t n);
uint32_t rx_pop(line_rec &l, uint8_t *dst, uint32_t max);
void line_own_buffers(line_rec &l);
bool line_use_buffers(line_rec &l, far_ptr send, uint16_t send_size, far_ptr recv,
                      uint16_t recv_size);
void line_release_rings(line_rec &l);
void line_pump(line_rec &l);
void line_flush_tx(line_rec &l);
void line_fill_rx(line_rec &l, bool beyond_ring);
// One byte after all handed over before it: into the send ring, or the send spill while the
// ring is full; never waits and never drops a byte of a line that carries data. The byte
// of a burst (bytes wait in the spill, which has room, on a line that takes data) goes in
// here; every other byte in line_send_rest. A transfer hands over every byte this way.
void line_send_rest(line_rec &l, uint8_t b);
inline void line_send(line_rec &l, uint8_t b) {
    spill_rec &s = l.tx_spill;
    if (s.len != s.pos && s.len < s.cap && l.kind != LINE_MODEM && l.fd >= 0 && !l.dead &&
        l.opening == OPEN_DONE && !l.send_gone) {
        s.data[s.len++] = b;
        return;
    }
    line_send_rest(l, b);
}
// Room in the send ring and nothing in the send spill (a line that carries no data always
// has room: what it is given is dropped).
bool line_tx_room(const line_rec &l);
bool line_carries_data(const line_rec &l);
uint32_t line_tx_waiting(const line_rec &l); // in the ring and the spill
uint32_t line_rx_room(line_rec &l);          // what a read may take into the ring now
void line_failed(line_rec &l);
void line_no_carrier(line_rec &l);     // CR LF "NO CARRIER" CR LF on the receive side
void line_tell_end(line_rec &l);       // ... once, after all the far end sent
void line_watch(line_rec &l, int fd);  // the platform's wait polls fd for this line
void line_unwatch(line_rec &l);        // ... and no more, if it did

// A line control in progress goes on: its phases, as their times or answers come; at once
// to its end when end_now (the line closes). line_control_due_ms: when it next wants a look
// (0 when none runs).
void line_control_step(line_rec &l, bool end_now);
int64_t line_control_due_ms(const line_rec &l);

// The words after '@'; false, with the reason given, for a word that is wrong.
bool parse_port_settings(const char *text, port_settings *s);
// "19200 bit/s, 7E1, flow rtscts"
void port_settings_text(const port_settings &s, char *out, size_t size);

// Line control of the program (entry 5): a break, or DTR dropped for a while.
enum line_control : uint8_t {
    CONTROL_BREAK = DRV_CONTROL_BREAK,
    CONTROL_HANG_UP = DRV_CONTROL_HANG_UP,
};
constexpr int BREAK_MS = 250;
constexpr int HANG_UP_MS = 1000;

// Serial ports: "PATH[@SPEED[,FRAME][,FLOW]]", where PATH is in /dev or names a character
// device (links followed: socat's, the user's own).
bool serial_names_port(const char *name);
bool serial_open(line_rec &l, const char *name);
void serial_close(line_rec &l);
void serial_status(line_rec &l, bool *carrier, bool *rts);
// Starts a break or a DTR drop on the port (l.control held for its time), and ends it;
// false when the port has no such control.
bool serial_control(line_rec &l, line_control what);
void serial_control_end(line_rec &l);

// Pseudo-terminals: COMMAND, or "" for the user's shell.
bool pty_open(line_rec &l, const char *command);
void pty_close(line_rec &l);
bool pty_carrier(line_rec &l);
// The carrier as the status tells it: on while the program runs, and after its end while
// what it left may still be on its way (until l.drain_ms, or until every holder of the
// terminal has closed it); then what came is taken in and the carrier goes.
bool pty_status_carrier(line_rec &l);
// A closed pty's program that has not ended at its hang-up yet (l.ending): looked at by the
// platform's wait, and killed when its time is up (at once when now).
void pty_ending_step(line_rec &l, bool now);
// When a held answer is to go out at the latest (pty_holding), or what the program left is
// to be taken, or an ending program is to be looked at; 0 when none of these.
int64_t pty_hold_due_ms(const line_rec &l);
// Reads the packet-mode master into the receive side (at most max data bytes); the result
// of the read, as read() gives it.
ssize_t pty_read(line_rec &l, uint32_t max);
// True while the program's next bytes must wait for the peer's input flush.
bool pty_holding(line_rec &l);
void pty_sent(line_rec &l);

// TCP: "HOST:PORT" or "[V6ADDR]:PORT".
enum dial_result { DIAL_CONNECTED, DIAL_PENDING, DIAL_REFUSED, DIAL_FAILED };
struct addrinfo *tcp_resolve(const char *host_port);
// Starts connecting to the next address of the list; *fd is the socket in progress.
dial_result tcp_dial_next(struct addrinfo **next, int *fd, bool *refused);
// Checks a connect in progress, without waiting.
dial_result tcp_dial_check(int fd);
// Starts connecting (l.opening); false, with the reason given, when no address is left to
// try. tcp_dial_step carries the connect on: ready when the socket has answered.
bool tcp_open(line_rec &l, const char *host_port);
void tcp_dial_step(line_rec &l, bool ready);
// The open in progress goes on, as the line's socket is ready (revents) or its time has
// come (line_open_due_ms; 0 when none runs).
void line_open_step(line_rec &l, short revents);
int64_t line_open_due_ms(const line_rec &l);

// Telnet (RFC 854): "HOST[:PORT]" (port 23), and a serial port on a serial server
// (RFC 2217): "HOST:PORT[@SPEED[,FRAME][,FLOW]]". The codec lies between the socket and the
// rings: telnet_fill decodes what the socket gives into the receive side (at most max
// bytes read), telnet_flush encodes the send ring for the socket.
bool telnet_open(line_rec &l, const char *host_port);
bool rfc2217_open(line_rec &l, const char *name);
void telnet_close(line_rec &l);
ssize_t telnet_fill(line_rec &l, uint32_t max);
void telnet_flush(line_rec &l);
// rfc2217: the remote port's carrier (DCD) as the server last told it.
bool rfc2217_carrier(line_rec &l);
// The COM-PORT option and the settings, each awaited in turn (l.open_step) after the
// connect; the line is OPEN_DONE or OPEN_FAILED at the end.
void rfc2217_negotiate(line_rec &l, bool readable);
// Starts a break or a DTR drop on the server's port: the first half is sent and its answer
// awaited (l.control); rfc2217_control_step takes the next phase when its answer or its
// time has come.
bool rfc2217_control(line_rec &l, line_control what);
void rfc2217_control_step(line_rec &l, bool end_now);

// The emulated modem.
bool modem_open(line_rec &l);
void modem_close(line_rec &l);
void modem_poll(line_rec &l);
void modem_command_byte(line_rec &l, uint8_t b);
void modem_sent_online(line_rec &l, uint8_t b);
void modem_far_end_gone(line_rec &l);
// When the modem's timers (the dial's time limit, the escape's guard time) want a look
// without input, 0 when none runs.
int64_t modem_due_ms(const line_rec &l);
