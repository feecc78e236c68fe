// The program's traffic with the communications driver.
//
//   binding     comm_open, comm_close, comm_open_reason
//   receiving   rx_block, comm_read_block, comm_rx_ready, comm_get_char
//   sending     comm_put_char, comm_tx_ready
//   line        comm_carrier, comm_rts_on, comm_hangs_up, comm_users_session, comm_buffered
//   flow        comm_xoff_sent, comm_send_xoff, comm_send_xon
//   control     comm_send_break, comm_drop_dtr
//   waiting     comm_tx_wait, comm_rx_wait, comm_serve, comm_wait_any: the platform's wait
//               for the line, ending early on a key; tx_wait_abortable, send_text
//               (comm/send.cpp)
//
// Every query calls the driver anew, but comm_buffered: the kind of line is fixed at its
// opening, and is read once.
#pragma once
#include <cstdint>

constexpr int RX_BLOCK_SIZE = 1024;
extern uint8_t rx_block[RX_BLOCK_SIZE];

bool comm_open(const char *device_name, int16_t recv_buffer_size, int16_t send_buffer_size);
// What was sent still goes out first (served by the platform's wait while the far end takes
// it, at most 2 s), then the line is closed.
void comm_close();
// Why the last comm_open failed, one line for the user; "" after success.
const char *comm_open_reason();
uint16_t comm_read_block();
bool comm_rx_ready();
uint8_t comm_get_char();
void comm_put_char(uint8_t b);
bool comm_tx_ready();
bool comm_carrier();
bool comm_rts_on();
// True on a line whose call ends when the program closes it (a program on a pty, TCP, the
// emulated modem); false on a serial port, whose modem may stay on line.
bool comm_hangs_up();
// True on the line that is the user's own session (their shell behind aux): its end is
// the end of the program.
bool comm_users_session();
// True on a line that the system buffers (a program on a pty, TCP, the emulated modem):
// nothing the host sends is lost while the program reads nothing, so no Xoff is needed
// around disk access. False on a serial port.
bool comm_buffered();
bool comm_xoff_sent();
void comm_send_xoff();
void comm_send_xon();
// A break of 250 ms, or DTR dropped for 1 s, on a serial port (local or on a serial server);
// false on a line that has no such thing, where nothing is done.
// Each first waits (serving the line) for what was sent before it to go out, as the close
// does.
bool comm_send_break();
bool comm_drop_dtr();

// Wait up to ms for the transmitter to take a byte (comm_tx_wait) or for a received byte
// (comm_rx_wait), returning early when a key is typed or the break flag stands; meanwhile
// the platform serves the line, the keyboard and the screen. True when it has come.
bool comm_tx_wait(int ms);
bool comm_rx_wait(int ms);
// One look of the platform, without waiting: what was handed over goes out now and what
// came is taken in (a streaming sender that reads no answer between its blocks).
void comm_serve();
// Waits up to ms for anything to come: a key, a byte, a signal, or something to read in a
// file whose last read found nothing yet (dos_fgetc's DOS_NOT_YET); the line is served
// meanwhile.
void comm_wait_any(int ms);

// Waits until a byte can be sent (true), unless ESC, CTRL+G or CTRL+C is typed first
// (false).
bool tx_wait_abortable();
// A NUL-terminated text, each byte after tx_wait_abortable; an abort key drops the rest.
void send_text(const char *text);
