// Inside the driver: the telnet codec that telnet: and rfc2217: lines share.
//
//   records    telnet_rec: libtelnet's state, the options in force, the encoded bytes that
//              wait for the socket, and the COM-PORT option's answers
//   constants  TELOPT_COMPORT, COMPORT_*, MODEM_DCD
//   codec      telnet_start (the codec on a connected socket), telnet_wire_write
#pragma once
#include <cstdint>
#include <libtelnet.h>

#include "platform/driver/line.h"

constexpr uint8_t TELOPT_COMPORT = 44; // RFC 2217

// COM-PORT commands of the client; the server answers each with the command + 100.
constexpr uint8_t COMPORT_SET_BAUDRATE = 1;
constexpr uint8_t COMPORT_SET_DATASIZE = 2;
constexpr uint8_t COMPORT_SET_PARITY = 3;
constexpr uint8_t COMPORT_SET_STOPSIZE = 4;
constexpr uint8_t COMPORT_SET_CONTROL = 5;
constexpr uint8_t COMPORT_NOTIFY_MODEMSTATE = 7;
constexpr uint8_t COMPORT_SERVER = 100;
// Values of SET-CONTROL.
constexpr uint8_t CONTROL_FLOW_NONE = 1;
constexpr uint8_t CONTROL_FLOW_HARDWARE = 3;
constexpr uint8_t CONTROL_BREAK_ON = 5;
constexpr uint8_t CONTROL_BREAK_OFF = 6;
constexpr uint8_t CONTROL_DTR_ON = 8;
constexpr uint8_t CONTROL_DTR_OFF = 9;
constexpr uint8_t CONTROL_RTS_ON = 11;
constexpr uint8_t CONTROL_RTS_OFF = 12;
constexpr uint8_t MODEM_DCD = 0x80;   // in NOTIFY-MODEMSTATE
constexpr uint8_t MODEM_LINES = 0xF0; // DCD, RI, DSR, CTS

struct telnet_rec {
    telnet_t *codec = nullptr;
    line_rec *line = nullptr;
    bool us_binary = false;  // we send in BINARY
    bool him_binary = false; // the host sends in BINARY
    bool cr_seen = false;    // outside BINARY the last byte received was CR (a NUL may follow)
    bool naws = false;       // the host takes our window size
    int naws_cols = 0, naws_rows = 0; // the size last sent
    uint8_t *wire = nullptr;          // encoded bytes for the socket: wire[wire_pos .. wire_len-1]
    uint32_t wire_len = 0, wire_pos = 0, wire_cap = 0;
    // COM-PORT (rfc2217:)
    bool comport_asked = false;   // we offered the option (rfc2217:)
    bool comport = false;         // the server took the option
    bool comport_refused = false; // ... or refused it
    uint8_t awaiting = 0;         // the command whose answer is waited for, and its value's
    uint8_t awaiting_value = 0;   // first byte
    uint8_t answer_cmd = 0;       // the command of its answer once it came, and the value
    uint8_t answer[4] = {};
    uint8_t answer_len = 0;
    bool modem_known = false; // the server has told a modem state with a line on
    uint8_t modem_state = 0;
};

// The codec on the connected socket l.fd, with the options asked for first; false when
// memory is short.
bool telnet_start(line_rec &l, bool comport);
// Writes what waits for the socket, as much as it takes now.
void telnet_wire_write(line_rec &l);
