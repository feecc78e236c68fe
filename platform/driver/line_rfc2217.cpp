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

// Sends one COM-PORT command and waits at most wait_ms for its answer; true when the
// answer's value is the one asked for.
bool command(line_rec &l, uint8_t cmd, const uint8_t *value, uint8_t len,
             int wait_ms = ANSWER_WAIT_MS) {
    telnet_rec &t = *l.telnet;
    char sb[5] = {char(cmd)};
    std::memcpy(sb + 1, value, len);
    t.answer_cmd = 0;
    t.awaiting = cmd;
    t.awaiting_value = len ? value[0] : 0;
    telnet_subnegotiation(t.codec, TELOPT_COMPORT, sb, size_t(len) + 1);
    int64_t end = now_ms() + wait_ms;
    while (t.answer_cmd != COMPORT_SERVER + cmd && !l.dead && now_ms() < end)
        telnet_wait(l, int(end - now_ms()));
    bool answered = t.answer_cmd == COMPORT_SERVER + cmd;
    return answered && t.answer_len == len && std::memcmp(t.answer, value, len) == 0;
}

bool control(line_rec &l, uint8_t value, int wait_ms = ANSWER_WAIT_MS) {
    return command(l, COMPORT_SET_CONTROL, &value, 1, wait_ms);
}

bool set_port(line_rec &l, const port_settings &s) {
    uint32_t bps = uint32_t(s.bps);
    const uint8_t speed[4] = {uint8_t(bps >> 24), uint8_t(bps >> 16), uint8_t(bps >> 8),
                              uint8_t(bps)};
    const uint8_t size = uint8_t(s.data_bits);
    const uint8_t parity = s.parity == 'O' ? 2 : s.parity == 'E' ? 3 : 1;
    const uint8_t stop = uint8_t(s.stop_bits);
    char frame[8];
    std::snprintf(frame, sizeof frame, "%d%c%d", s.data_bits, s.parity, s.stop_bits);
    if (!command(l, COMPORT_SET_BAUDRATE, speed, 4)) {
        driver_set_reason("the serial server refused %d bit/s", s.bps);
    } else if (!command(l, COMPORT_SET_DATASIZE, &size, 1) ||
               !command(l, COMPORT_SET_PARITY, &parity, 1) ||
               !command(l, COMPORT_SET_STOPSIZE, &stop, 1)) {
        driver_set_reason("the serial server refused %s", frame);
    } else if (!control(l, s.rtscts ? CONTROL_FLOW_HARDWARE : CONTROL_FLOW_NONE)) {
        driver_set_reason("the serial server refused flow control %s",
                          s.rtscts ? "rtscts" : "none");
    } else {
        return true;
    }
    return false;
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
    port_settings settings;
    if (at && !parse_port_settings(at + 1, &settings)) return false;
    if (!tcp_open(l, host_port)) return false;
    if (!telnet_start(l, true)) {
        driver_set_reason("%s", std::strerror(ENOMEM));
    } else {
        telnet_rec &t = *l.telnet;
        int64_t end = now_ms() + OPTION_WAIT_MS;
        while (!t.comport && !t.comport_refused && !l.dead && now_ms() < end)
            telnet_wait(l, int(end - now_ms()));
        if (l.dead) {
            driver_set_reason("the server closed the connection");
        } else if (!t.comport) {
            driver_set_reason("the server is no serial server: it %s the COM-PORT option",
                              t.comport_refused ? "refused" : "did not take");
        } else if (set_port(l, settings)) {
            // DTR and RTS on, as a local port's driver has them at open. Their answers are
            // not waited for: a server whose port has no such lines (a pseudo-terminal)
            // gives none, and that refuses nothing the user asked for.
            control(l, CONTROL_DTR_ON, 0);
            control(l, CONTROL_RTS_ON, 0);
            if (!l.dead) return true;
            driver_set_reason("the server closed the connection");
        }
        telnet_close(l);
    }
    close(l.fd);
    l.fd = -1;
    l.dead = false;
    return false;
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
