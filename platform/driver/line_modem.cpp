// The emulated Hayes modem: AT commands before a call, dialling HOST:PORT over TCP, the
// call itself, and the +++ escape with its guard time.
//
// What the program sends in command mode is echoed (E1) and read as a command line up to
// CR; the replies (OK, ERROR, CONNECT, NO CARRIER, BUSY; verbose or as digits) come back on
// the line as received bytes. A refused connection is a busy line; a number that is no
// HOST:PORT, or does not answer, gets NO CARRIER.
#include <cctype>
#include <cstring>
#include <netdb.h>
#include <unistd.h>

#include "platform/driver/line.h"

namespace {

constexpr int64_t GUARD_MS = 1000;        // S12 = 50
constexpr int64_t DIAL_WAIT_MS = 30000;   // S7
constexpr uint8_t DC1 = 0x11, DC3 = 0x13; // flow control, never part of a command

enum reply_code { MR_OK = 0, MR_CONNECT = 1, MR_NO_CARRIER = 3, MR_ERROR = 4, MR_BUSY = 7 };

void reply(line_rec &l, reply_code code) {
    static const char *const TEXT[] = {"OK", "CONNECT", "RING", "NO CARRIER", "ERROR",
                                       "NO DIALTONE", "BUSY"};
    modem_rec &m = l.modem;
    if (m.quiet) return;
    char out[24];
    int n;
    if (m.verbose) {
        const char *t = TEXT[code == MR_BUSY ? 6 : code];
        n = 0;
        out[n++] = '\r';
        out[n++] = '\n';
        for (const char *p = t; *p; ++p) out[n++] = *p;
        out[n++] = '\r';
        out[n++] = '\n';
    } else {
        out[0] = char('0' + code);
        out[1] = '\r';
        n = 2;
    }
    rx_push(l, reinterpret_cast<const uint8_t *>(out), uint32_t(n));
}

void end_dial(modem_rec &m) {
    if (m.dial_list) freeaddrinfo(m.dial_list);
    m.dial_list = m.dial_next = nullptr;
}

void hang_up(line_rec &l) {
    modem_rec &m = l.modem;
    end_dial(m);
    if (l.fd >= 0) {
        line_unwatch(l);
        close(l.fd);
    }
    l.fd = -1;
    l.tx.count = 0;
    l.send_gone = false;
    m.state = MODEM_COMMAND;
    m.plus_count = 0;
}

void connected(line_rec &l) {
    modem_rec &m = l.modem;
    end_dial(m);
    m.state = MODEM_ONLINE;
    m.plus_count = 0;
    m.last_tx_ms = now_ms();
    line_watch(l, l.fd);
    reply(l, MR_CONNECT);
}

// Tries the remaining addresses of the number; a final failure gives its reply.
void dial_on(line_rec &l) {
    modem_rec &m = l.modem;
    dial_result r = tcp_dial_next(&m.dial_next, &l.fd, &m.dial_refused);
    if (r == DIAL_CONNECTED) {
        connected(l);
    } else if (r == DIAL_PENDING) {
        m.state = MODEM_DIALLING;
    } else {
        hang_up(l);
        reply(l, r == DIAL_REFUSED ? MR_BUSY : MR_NO_CARRIER);
    }
}

void dial(line_rec &l, const char *p) {
    modem_rec &m = l.modem;
    while (*p == ' ') ++p;
    char number[MODEM_COMMAND_MAX];
    size_t n = std::strlen(p);
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == ';')) --n;
    std::memcpy(number, p, n);
    number[n] = '\0';
    // T and P (tone, pulse) may lead the number; a host whose name begins with one of them
    // is tried whole when the number without the letter names none.
    const char *rest = number;
    bool modifier = *rest == 'T' || *rest == 't' || *rest == 'P' || *rest == 'p';
    if (modifier) ++rest;
    while (*rest == ' ') ++rest;
    m.dial_list = *rest ? tcp_resolve(rest) : nullptr;
    if (!m.dial_list && modifier) m.dial_list = tcp_resolve(number);
    if (!m.dial_list) {
        reply(l, MR_NO_CARRIER);
        return;
    }
    m.dial_next = m.dial_list;
    m.dial_refused = false;
    m.dial_deadline_ms = now_ms() + DIAL_WAIT_MS;
    dial_on(l);
}

// The number at p, stopping at 10000: no command takes more, and longer digit strings
// must not overflow.
int number_at(const char *&p) {
    int v = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (v < 10000) v = v * 10 + (*p - '0');
    return v;
}

// Carries out one command line, from the characters after "AT".
void run_command(line_rec &l, const char *p) {
    modem_rec &m = l.modem;
    bool connected_now = m.state == MODEM_ESCAPED;
    while (*p) {
        char c = char(std::toupper(static_cast<unsigned char>(*p++)));
        int v;
        switch (c) {
        case ' ': continue;
        case 'Z':
            number_at(p);
            if (connected_now) hang_up(l);
            m.echo = m.verbose = true;
            m.quiet = false;
            connected_now = false;
            break;
        case 'E':
        case 'V':
        case 'Q':
            v = number_at(p);
            if (v > 1) return reply(l, MR_ERROR);
            (c == 'E' ? m.echo : c == 'V' ? m.verbose : m.quiet) = v == 1;
            break;
        case 'H':
            if (number_at(p) > 1) return reply(l, MR_ERROR);
            if (connected_now) hang_up(l);
            connected_now = false;
            break;
        case 'O':
            number_at(p);
            if (!connected_now) return reply(l, MR_ERROR);
            m.state = MODEM_ONLINE;
            m.plus_count = 0;
            m.last_tx_ms = now_ms();
            return reply(l, MR_CONNECT);
        case 'D':
            if (connected_now) return reply(l, MR_ERROR);
            return dial(l, p);
        case 'S':
            number_at(p);
            if (*p == '=') ++p, number_at(p);
            else if (*p == '?') ++p;
            break;
        case '&':
        case '\\':
        case '%':
            if (!std::isalpha(static_cast<unsigned char>(*p))) return reply(l, MR_ERROR);
            ++p;
            number_at(p);
            break;
        case 'B': case 'C': case 'F': case 'I': case 'L': case 'M': case 'N': case 'P':
        case 'T': case 'W': case 'X': case 'Y':
            number_at(p); // settings a line without a telephone has no use for
            break;
        default: return reply(l, MR_ERROR);
        }
    }
    reply(l, MR_OK);
}

// A command line ends: the command is what follows the first "AT" in it.
void end_of_line(line_rec &l) {
    modem_rec &m = l.modem;
    m.command[m.command_len] = '\0';
    bool overflow = m.command_overflow;
    m.command_len = 0;
    m.command_overflow = false;
    for (const char *p = m.command; p[0] && p[1]; ++p) {
        if ((p[0] == 'A' || p[0] == 'a') && (p[1] == 'T' || p[1] == 't')) {
            if (overflow) return reply(l, MR_ERROR);
            return run_command(l, p + 2);
        }
    }
}

} // namespace

bool modem_open(line_rec &l) {
    l.modem = modem_rec{};
    l.fd = -1;
    return true;
}

void modem_close(line_rec &l) { hang_up(l); }

void modem_command_byte(line_rec &l, uint8_t b) {
    modem_rec &m = l.modem;
    if (m.state == MODEM_DIALLING) { // a key while dialling abandons the call
        hang_up(l);
        reply(l, MR_NO_CARRIER);
        return;
    }
    if (b == DC1 || b == DC3) return;
    if (m.echo) rx_push(l, &b, 1);
    if (b == '\r') {
        end_of_line(l);
    } else if (b == 0x08 || b == 0x7F) {
        if (m.command_len > 0) --m.command_len;
    } else if (b != '\n') {
        if (m.command_len < MODEM_COMMAND_MAX - 1) m.command[m.command_len++] = char(b);
        else m.command_overflow = true;
    }
}

void modem_sent_online(line_rec &l, uint8_t b) {
    modem_rec &m = l.modem;
    int64_t t = now_ms();
    if (b != '+') m.plus_count = 0;
    else if (t - m.last_tx_ms >= GUARD_MS) m.plus_count = 1; // after a silence
    else if (m.plus_count >= 1 && m.plus_count < 3) ++m.plus_count;
    else m.plus_count = 0;
    m.last_tx_ms = t;
}

void modem_poll(line_rec &l) {
    modem_rec &m = l.modem;
    if (m.state == MODEM_DIALLING) {
        dial_result r = tcp_dial_check(l.fd);
        if (r == DIAL_CONNECTED) {
            connected(l);
        } else if (r == DIAL_PENDING) {
            if (now_ms() >= m.dial_deadline_ms) {
                hang_up(l);
                reply(l, MR_NO_CARRIER);
            }
        } else {
            if (r == DIAL_REFUSED) m.dial_refused = true;
            close(l.fd);
            l.fd = -1;
            dial_on(l);
        }
    } else if (m.state == MODEM_ONLINE && m.plus_count == 3 &&
               now_ms() - m.last_tx_ms >= GUARD_MS) {
        m.state = MODEM_ESCAPED;
        m.plus_count = 0;
        reply(l, MR_OK);
    }
}

int64_t modem_due_ms(const line_rec &l) {
    const modem_rec &m = l.modem;
    if (m.state == MODEM_DIALLING) return m.dial_deadline_ms;
    if (m.state == MODEM_ONLINE && m.plus_count == 3) return m.last_tx_ms + GUARD_MS;
    return 0;
}

void modem_far_end_gone(line_rec &l) {
    hang_up(l);
    reply(l, MR_NO_CARRIER);
}
