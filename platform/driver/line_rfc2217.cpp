// A serial port on a serial server: telnet with the COM-PORT option (RFC 2217).
//
//   rfc2217:HOST:PORT[@SPEED[,FRAME][,FLOW]]   the words as for a local port (9600 bit/s,
//                                              8N1, no flow control by default)
//
// At open the port is set, each setting answered by the server before the next; an answer
// that differs from what was asked is a refusal, and the open fails saying which setting.
// DTR and RTS go on. The server tells the modem lines (NOTIFY-MODEMSTATE, all of them by
// default); DCD is the line's carrier from the first report that shows any line on. Until
// then the port counts as one without modem lines, whose carrier is the connection: a
// server whose port has none (a pseudo-terminal) reports them all off.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "platform/driver/line_telnet.h"

namespace {

constexpr int OPTION_WAIT_MS = 5000;  // for the server to take COM-PORT
constexpr int ANSWER_WAIT_MS = 5000;  // for the answer to a setting
constexpr int CONTROL_WAIT_MS = 2000; // for the answer to a break or DTR drop

// Sends one COM-PORT command; its answer is looked for with answer_came and answered.
void ask(line_rec &l, uint8_t cmd, const uint8_t *value, uint8_t len) {
    telnet_rec &t = *l.telnet;
    char sb[5] = {char(cmd)};
    std::memcpy(sb + 1, value, len);
    t.answer_cmd = 0;
    t.awaiting = cmd;
    t.awaiting_value = len ? value[0] : 0;
    telnet_subnegotiation(t.codec, TELOPT_COMPORT, sb, size_t(len) + 1);
    telnet_wire_write(l);
}

void ask(line_rec &l, uint8_t cmd, uint8_t value) { ask(l, cmd, &value, 1); }

bool answer_came(const line_rec &l, uint8_t cmd) {
    return l.telnet->answer_cmd == COMPORT_SERVER + cmd;
}

// The answer came, with the value asked for.
bool answered(const line_rec &l, uint8_t cmd, const uint8_t *value, uint8_t len) {
    const telnet_rec &t = *l.telnet;
    return answer_came(l, cmd) && t.answer_len == len && std::memcmp(t.answer, value, len) == 0;
}

// The steps of the open after the connect, each a command that the server answers with the
// value asked for (STEP_OPTION: the server takes COM-PORT at all).
enum open_step_kind : uint8_t {
    STEP_OPTION,
    STEP_BAUDRATE,
    STEP_DATASIZE,
    STEP_PARITY,
    STEP_STOPSIZE,
    STEP_FLOW,
    STEP_COUNT,
};

// The command of step k and its value (len bytes into value).
uint8_t step_command(const port_settings &s, int k, uint8_t *value, uint8_t *len) {
    uint32_t bps = uint32_t(s.bps);
    *len = 1;
    switch (k) {
    case STEP_BAUDRATE:
        value[0] = uint8_t(bps >> 24), value[1] = uint8_t(bps >> 16);
        value[2] = uint8_t(bps >> 8), value[3] = uint8_t(bps);
        *len = 4;
        return COMPORT_SET_BAUDRATE;
    case STEP_DATASIZE: value[0] = uint8_t(s.data_bits); return COMPORT_SET_DATASIZE;
    case STEP_PARITY:
        value[0] = s.parity == 'O' ? 2 : s.parity == 'E' ? 3 : 1;
        return COMPORT_SET_PARITY;
    case STEP_STOPSIZE: value[0] = uint8_t(s.stop_bits); return COMPORT_SET_STOPSIZE;
    default:
        value[0] = s.rtscts ? CONTROL_FLOW_HARDWARE : CONTROL_FLOW_NONE;
        return COMPORT_SET_CONTROL;
    }
}

void refused(line_rec &l, int k) {
    const port_settings &s = l.settings;
    if (k == STEP_BAUDRATE) {
        driver_set_reason("the serial server refused %d bit/s", s.bps);
    } else if (k == STEP_FLOW) {
        driver_set_reason("the serial server refused flow control %s",
                          s.rtscts ? "rtscts" : "none");
    } else {
        driver_set_reason("the serial server refused %d%c%d", s.data_bits, s.parity,
                          s.stop_bits);
    }
}

void open_failed(line_rec &l) {
    telnet_close(l);
    if (l.fd >= 0) close(l.fd);
    l.fd = -1;
    l.dead = false;
    l.opening = OPEN_FAILED;
}

void ask_step(line_rec &l, int k) {
    uint8_t value[4], len;
    uint8_t cmd = step_command(l.settings, k, value, &len);
    ask(l, cmd, value, len);
    l.open_step = uint8_t(k);
    l.step_deadline_ms = now_ms() + ANSWER_WAIT_MS;
}

} // namespace

bool rfc2217_open(line_rec &l, const char *name) {
    char host_port[300];
    const char *at = std::strrchr(name, '@');
    size_t n = at ? size_t(at - name) : std::strlen(name);
    if (n >= sizeof host_port) {
        driver_set_reason("the host name is too long");
        return false;
    }
    std::memcpy(host_port, name, n);
    host_port[n] = '\0';
    l.settings = port_settings{};
    if (at && !parse_port_settings(at + 1, &l.settings)) return false;
    return tcp_open(l, host_port);
}

void rfc2217_negotiate(line_rec &l, bool readable) {
    if (l.opening == OPEN_CONNECTED) {
        if (!telnet_start(l, true)) {
            driver_set_reason("%s", std::strerror(ENOMEM));
            open_failed(l);
            return;
        }
        l.opening = OPEN_NEGOTIATING;
        l.open_step = STEP_OPTION;
        l.step_deadline_ms = now_ms() + OPTION_WAIT_MS;
    }
    if (l.opening != OPEN_NEGOTIATING) return;
    telnet_wire_write(l);
    if (readable && !l.dead) {
        ssize_t r = telnet_fill(l, 65536);
        if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            l.dead = true;
    }
    telnet_rec &t = *l.telnet;
    bool late = now_ms() >= l.step_deadline_ms;
    if (l.dead) {
        driver_set_reason("the server closed the connection");
        open_failed(l);
        return;
    }
    if (l.open_step == STEP_OPTION) {
        if (t.comport) {
            ask_step(l, STEP_BAUDRATE);
        } else if (t.comport_refused || late) {
            driver_set_reason("the server is no serial server: it %s the COM-PORT option",
                              t.comport_refused ? "refused" : "did not take");
            open_failed(l);
        }
        return;
    }
    uint8_t value[4], len;
    uint8_t cmd = step_command(l.settings, l.open_step, value, &len);
    if (answered(l, cmd, value, len)) {
        if (l.open_step + 1 < STEP_COUNT) {
            ask_step(l, l.open_step + 1);
            return;
        }
        // DTR and RTS on, as a local port's driver has them at open. Their answers are not
        // waited for: a server whose port has no such lines (a pseudo-terminal) gives none,
        // and that refuses nothing the user asked for.
        ask(l, COMPORT_SET_CONTROL, CONTROL_DTR_ON);
        ask(l, COMPORT_SET_CONTROL, CONTROL_RTS_ON);
        l.opening = OPEN_DONE;
    } else if (answer_came(l, cmd) || late) {
        refused(l, l.open_step);
        open_failed(l);
    }
}

bool rfc2217_carrier(line_rec &l) {
    if (l.dead) return false;
    const telnet_rec &t = *l.telnet;
    return !t.modem_known || (t.modem_state & MODEM_DCD);
}

// BREAK ON and off after BREAK_MS, or DTR off and on after HANG_UP_MS; taken when the server
// took the first half (the second is sent whatever it answered, and its answer not looked
// at: servers answer BREAK OFF with the break state they believe in). The platform's wait
// takes each phase (rfc2217_control_step); the entry's caller waits for the first answer.
bool rfc2217_control(line_rec &l, line_control what) {
    if (l.dead) return false;
    bool brk = what == CONTROL_BREAK;
    int64_t now = now_ms();
    l.control = control_rec{CONTROL_ASKED, uint8_t(what), false, now + CONTROL_WAIT_MS,
                            now + (brk ? BREAK_MS : HANG_UP_MS)};
    ask(l, COMPORT_SET_CONTROL, brk ? CONTROL_BREAK_ON : CONTROL_DTR_OFF);
    return true;
}

void rfc2217_control_step(line_rec &l, bool end_now) {
    control_rec &c = l.control;
    bool brk = c.what == CONTROL_BREAK;
    int64_t now = now_ms();
    if (l.dead) {
        c = control_rec{};
        return;
    }
    if (c.phase == CONTROL_ASKED) {
        uint8_t value = brk ? CONTROL_BREAK_ON : CONTROL_DTR_OFF;
        if (answered(l, COMPORT_SET_CONTROL, &value, 1)) {
            c.taken = true;
            c.phase = CONTROL_HELD;
        } else if (end_now || now >= c.answer_ms || answer_came(l, COMPORT_SET_CONTROL)) {
            c.phase = CONTROL_HELD;
            c.hold_end_ms = now; // nothing to take back after a wait
        }
    }
    if (c.phase == CONTROL_HELD && (end_now || now >= c.hold_end_ms)) {
        ask(l, COMPORT_SET_CONTROL, brk ? CONTROL_BREAK_OFF : CONTROL_DTR_ON);
        c.phase = CONTROL_ENDING;
        c.answer_ms = c.taken ? now + CONTROL_WAIT_MS : now;
    }
    if (c.phase == CONTROL_ENDING &&
        (end_now || now >= c.answer_ms || answer_came(l, COMPORT_SET_CONTROL)))
        c = control_rec{};
}
