// Telnet: the network virtual terminal of RFC 854 through libtelnet, which keeps the option
// state by RFC 1143's rules (so negotiation never loops) and does no I/O of its own.
//
// Options: BINARY both ways, SUPPRESS-GO-AHEAD both ways, ECHO from the host, TERMINAL-TYPE
// (answered "kob", the name of the program's terminfo entry) and NAWS (the terminal area,
// sent again when it changes); COM-PORT on rfc2217: lines. Every other option is refused.
// IAC is doubled going out and undoubled coming in, so every byte passes as it is. Outside
// BINARY a typed CR goes out as CR NUL, and CR NUL coming in is taken back to CR.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/driver/line_telnet.h"

namespace {

constexpr const char *TERMINAL_TYPE = "kob";
constexpr uint32_t READ_MAX = 65536;

// What we do (us) and let the host do (him); libtelnet refuses every option not listed.
const telnet_telopt_t OPTIONS[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, // 8-bit data both ways
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},    // no go-aheads either way
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},   // the host echoes, we never do
    {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};
const telnet_telopt_t COMPORT_OPTIONS[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELOPT_COMPORT, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

void wire_append(telnet_rec &t, const char *p, size_t n) {
    if (t.wire_pos == t.wire_len) t.wire_pos = t.wire_len = 0;
    if (t.wire_len + n > t.wire_cap) {
        if (t.wire_pos > 0) {
            std::memmove(t.wire, t.wire + t.wire_pos, t.wire_len - t.wire_pos);
            t.wire_len -= t.wire_pos;
            t.wire_pos = 0;
        }
        uint32_t cap = t.wire_cap ? t.wire_cap : 4096;
        while (cap < t.wire_len + n)
            cap *= 2;
        if (cap != t.wire_cap) {
            auto *w = static_cast<uint8_t *>(std::realloc(t.wire, cap));
            if (!w) return;
            t.wire = w;
            t.wire_cap = cap;
        }
    }
    std::memcpy(t.wire + t.wire_len, p, n);
    t.wire_len += uint32_t(n);
    t.line->tx_wire = t.wire_len - t.wire_pos;
}

// The terminal area's size to the host, when it takes it and the size is new.
void send_naws(telnet_rec &t) {
    if (!t.naws) return;
    // The machine's terminal area (its screen less the status row), as a pty: line has it.
    int cols = driver_pty_cols, rows = driver_pty_rows;
    if (cols == t.naws_cols && rows == t.naws_rows) return;
    t.naws_cols = cols;
    t.naws_rows = rows;
    const char size[4] = {char(cols >> 8), char(cols), char(rows >> 8), char(rows)};
    telnet_subnegotiation(t.codec, TELNET_TELOPT_NAWS, size, sizeof size);
}

// Received data into the receive side; outside BINARY the NUL of a CR NUL is dropped.
void receive_data(telnet_rec &t, const uint8_t *p, size_t n) {
    if (t.him_binary) {
        rx_push(*t.line, p, uint32_t(n));
        return;
    }
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        if (t.cr_seen && p[i] == 0) {
            rx_push(*t.line, p + start, uint32_t(i - start));
            start = i + 1;
        }
        t.cr_seen = p[i] == '\r';
    }
    rx_push(*t.line, p + start, uint32_t(n - start));
}

// SET-CONTROL's values by what they set: outbound flow, BREAK, DTR, RTS, inbound flow.
int control_group(uint8_t v) {
    return v <= 3 ? 0 : v <= 6 ? 1 : v <= 9 ? 2 : v <= 12 ? 3 : v <= 19 ? 4 : 5;
}

void comport_answer(telnet_rec &t, const uint8_t *p, size_t n) {
    if (n == 0) return;
    uint8_t cmd = p[0];
    if (cmd == COMPORT_SERVER + COMPORT_NOTIFY_MODEMSTATE && n >= 2) {
        t.modem_state = p[1];
        if (p[1] & MODEM_LINES) t.modem_known = true;
        return;
    }
    if (cmd != COMPORT_SERVER + t.awaiting) return; // a notice (line state, flow), or late
    // SET-CONTROL answers come for several requests in flight (DTR and RTS on at the open):
    // an answer counts for the request of its group (flow, BREAK, DTR, RTS).
    if (t.awaiting == COMPORT_SET_CONTROL &&
        (n < 2 || control_group(p[1]) != control_group(t.awaiting_value)))
        return;
    t.answer_cmd = cmd;
    t.answer_len = uint8_t(n - 1 < sizeof t.answer ? n - 1 : sizeof t.answer);
    std::memcpy(t.answer, p + 1, t.answer_len);
}

void on_event(telnet_t *, telnet_event_t *ev, void *user) {
    telnet_rec &t = *static_cast<telnet_rec *>(user);
    switch (ev->type) {
    case TELNET_EV_DATA:
        receive_data(t, reinterpret_cast<const uint8_t *>(ev->data.buffer), ev->data.size);
        break;
    case TELNET_EV_SEND: wire_append(t, ev->data.buffer, ev->data.size); break;
    case TELNET_EV_WILL:
    case TELNET_EV_WONT:
        if (ev->neg.telopt == TELNET_TELOPT_BINARY) t.him_binary = ev->type == TELNET_EV_WILL;
        break;
    case TELNET_EV_DO:
    case TELNET_EV_DONT: {
        bool on = ev->type == TELNET_EV_DO;
        if (ev->neg.telopt == TELNET_TELOPT_BINARY) t.us_binary = on;
        if (ev->neg.telopt == TELNET_TELOPT_NAWS) {
            t.naws = on;
            t.naws_cols = t.naws_rows = 0;
            send_naws(t);
        }
        if (ev->neg.telopt == TELOPT_COMPORT) {
            t.comport = on;
            t.comport_refused = !on;
        }
        break;
    }
    case TELNET_EV_TTYPE:
        if (ev->ttype.cmd == TELNET_TTYPE_SEND) telnet_ttype_is(t.codec, TERMINAL_TYPE);
        break;
    case TELNET_EV_SUBNEGOTIATION:
        if (ev->sub.telopt == TELOPT_COMPORT)
            comport_answer(t, reinterpret_cast<const uint8_t *>(ev->sub.buffer), ev->sub.size);
        break;
    case TELNET_EV_ERROR: line_failed(*t.line); break;
    default: break;
    }
}

// Data for the host: IAC doubled; outside BINARY each CR followed by NUL.
void encode(telnet_rec &t, const uint8_t *p, size_t n) {
    const char *c = reinterpret_cast<const char *>(p);
    if (t.us_binary) {
        telnet_send(t.codec, c, n);
        return;
    }
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != '\r') continue;
        telnet_send(t.codec, c + start, i + 1 - start);
        wire_append(t, "", 1);
        start = i + 1;
    }
    telnet_send(t.codec, c + start, n - start);
}

// libtelnet tells no event for a DONT that answers our WILL; the server's refusal of
// COM-PORT is looked for in what it sends: IAC DONT COM-PORT, its IAC not the second of a
// doubled one.
bool refuses_comport(const uint8_t *p, size_t n) {
    size_t run = 0; // IACs just before
    for (size_t i = 0; i + 2 < n; ++i) {
        if (p[i] != TELNET_IAC) {
            run = 0;
            continue;
        }
        ++run;
        if (run % 2 == 1 && p[i + 1] == TELNET_DONT && p[i + 2] == TELOPT_COMPORT) return true;
    }
    return false;
}

bool transient(int e) {
    return e == EAGAIN || e == EWOULDBLOCK || e == EINTR;
}

} // namespace

bool telnet_start(line_rec &l, bool comport) {
    auto *t = new (std::nothrow) telnet_rec{};
    if (!t) return false;
    t->line = &l;
    t->codec = telnet_init(comport ? COMPORT_OPTIONS : OPTIONS, on_event, 0, t);
    if (!t->codec) {
        delete t;
        return false;
    }
    l.telnet = t;
    telnet_negotiate(t->codec, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(t->codec, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(t->codec, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(t->codec, TELNET_DO, TELNET_TELOPT_SGA);
    if (comport) {
        telnet_negotiate(t->codec, TELNET_WILL, TELOPT_COMPORT);
        t->comport_asked = true;
    } else {
        telnet_negotiate(t->codec, TELNET_WILL, TELNET_TELOPT_TTYPE);
        telnet_negotiate(t->codec, TELNET_WILL, TELNET_TELOPT_NAWS);
    }
    telnet_wire_write(l);
    return true;
}

void telnet_close(line_rec &l) {
    telnet_rec *t = l.telnet;
    if (!t) return;
    if (t->codec) telnet_free(t->codec);
    std::free(t->wire);
    delete t;
    l.telnet = nullptr;
    l.tx_wire = 0;
}

void telnet_wire_write(line_rec &l) {
    telnet_rec &t = *l.telnet;
    if (l.dead || l.fd < 0 || l.send_gone) t.wire_pos = t.wire_len = 0;
    while (t.wire_pos < t.wire_len) {
        ssize_t w =
            send(l.fd, t.wire + t.wire_pos, t.wire_len - t.wire_pos, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
            t.wire_pos += uint32_t(w);
            continue;
        }
        if (w < 0 && !transient(errno)) {
            // As on tcp: a host that has closed answers with a reset, but what it sent
            // before still waits to be read: the line ends when its reads end.
            t.wire_pos = t.wire_len = 0;
            l.send_gone = true;
            l.tx.count = 0;
        }
        break;
    }
    l.tx_wire = t.wire_len - t.wire_pos;
}

void telnet_flush(line_rec &l) {
    telnet_rec &t = *l.telnet;
    telnet_wire_write(l);
    // Only once the socket has taken what was encoded: the ring stays the measure of what
    // waits, as on every line, and the encoded bytes never grow past twice the ring.
    if (l.tx_wire > 0 || l.tx.count == 0 || l.dead || l.send_gone) return;
    if (l.control.phase != CONTROL_IDLE) return; // a break or a dropped DTR holds the data
    uint8_t *m = ring_mem(l, l.tx);
    uint32_t first = uint32_t(l.tx.size - l.tx.head);
    if (first > l.tx.count) first = l.tx.count;
    encode(t, m + l.tx.head, first);
    encode(t, m, l.tx.count - first);
    l.tx.head = uint16_t((l.tx.head + l.tx.count) % l.tx.size);
    l.tx.count = 0;
    telnet_wire_write(l);
}

ssize_t telnet_fill(line_rec &l, uint32_t max) {
    static uint8_t buf[READ_MAX];
    telnet_rec &t = *l.telnet;
    send_naws(t);
    ssize_t r = read(l.fd, buf, max < READ_MAX ? max : READ_MAX);
    if (r > 0 && t.comport_asked && !t.comport && !t.comport_refused)
        t.comport_refused = refuses_comport(buf, size_t(r));
    if (r > 0) telnet_recv(t.codec, reinterpret_cast<const char *>(buf), size_t(r));
    if (t.wire_len > t.wire_pos) telnet_wire_write(l); // the answers go at once
    return r;
}

bool telnet_open(line_rec &l, const char *host_port) {
    // The port is 23 unless named: "HOST", "HOST:PORT", "[V6ADDR]" or "[V6ADDR]:PORT".
    char name[300];
    const char *bracket = std::strchr(host_port, ']');
    bool has_port =
        host_port[0] == '[' ? bracket && bracket[1] == ':' : std::strchr(host_port, ':') != nullptr;
    int n = std::snprintf(name, sizeof name, has_port ? "%s" : "%s:23", host_port);
    if (n < 0 || size_t(n) >= sizeof name) {
        driver_set_reason("the host name is too long");
        return false;
    }
    return tcp_open(l, name); // the codec starts once connected (line_open_step)
}
