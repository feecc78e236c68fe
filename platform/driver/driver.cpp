// The driver's DOS face: opening a line by device name, the control record of the IOCTL
// read, the entry table and the eight entries the program calls.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <netdb.h>
#include <unistd.h>

#include "platform/driver/driver.h"
#include "platform/driver/line.h"
#include "platform/driver/line_telnet.h"

drv_call_record drv_calls;
uint32_t entry_traffic;

namespace {

char open_reason[256];

constexpr uint8_t DC1 = 0x11; // Xon
constexpr uint8_t DC3 = 0x13; // Xoff
constexpr uint8_t NO_ENTRY = 0xFF;
constexpr uint16_t FIRST_ENTRY_OFFSET = 0x0100;
constexpr uint16_t ENTRY_SPACING = 0x0010;

bool starts_with(const char *s, const char *prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// "aux" and "aux1".."aux9" (in any case) stand for the line named in KOBAUX..KOBAUX9.
// Returns the name to open, nullptr when it names none; name itself when it is no aux name.
// *users_shell tells whether it is aux with KOBAUX unset (or empty): the user's own shell.
const char *resolve_aux(const char *name, bool *users_shell) {
    *users_shell = false;
    size_t n = std::strlen(name);
    if (n < 3 || n > 4 || strncasecmp(name, "aux", 3) != 0) return name;
    if (n == 4 && (name[3] < '1' || name[3] > '9')) return name;
    char var[8] = "KOBAUX";
    if (n == 4) var[6] = name[3], var[7] = '\0';
    const char *v = std::getenv(var);
    if (!v || !*v) {
        *users_shell = n == 3;
        return n == 3 ? "pty:" : nullptr;
    }
    size_t vn = std::strlen(v);
    if ((vn == 3 || vn == 4) && strncasecmp(v, "aux", 3) == 0) return nullptr; // no loops
    return v;
}

bool open_kind(line_rec &l, const char *name) {
    if (serial_names_port(name)) {
        l.kind = LINE_SERIAL;
        return serial_open(l, name);
    }
    if (starts_with(name, "pty:")) {
        l.kind = LINE_PTY;
        return pty_open(l, name + 4);
    }
    if (starts_with(name, "tcp:")) {
        l.kind = LINE_TCP;
        return tcp_open(l, name + 4);
    }
    if (starts_with(name, "telnet:")) {
        l.kind = LINE_TELNET;
        return telnet_open(l, name + 7);
    }
    if (starts_with(name, "rfc2217:")) {
        l.kind = LINE_RFC2217;
        return rfc2217_open(l, name + 8);
    }
    if (std::strcmp(name, "modem:") == 0) {
        l.kind = LINE_MODEM;
        return modem_open(l);
    }
    return false;
}

line_rec *line_at(int line) {
    if (line < 0 || line >= DRV_LINES || !lines[line].open) return nullptr;
    return &lines[line];
}

void status_of(line_rec &l, bool *carrier, bool *rts) {
    *rts = true;
    switch (l.kind) {
    case LINE_SERIAL: serial_status(l, carrier, rts); break;
    case LINE_PTY: *carrier = pty_status_carrier(l); break;
    case LINE_TCP:
    case LINE_TELNET: *carrier = !l.dead; break;
    case LINE_RFC2217:
        *carrier = rfc2217_carrier(l);
        *rts = !l.dead;
        break;
    case LINE_MODEM:
        *carrier = l.modem.state == MODEM_ONLINE || l.modem.state == MODEM_ESCAPED;
        break;
    }
}

// A pty: an Xoff stops reading the program's output (line_fill_rx), so that the program
// waits on its full terminal; nothing is written into its input, nothing of its output is
// lost. An Xon restarts only what an Xoff stopped.
void send_pty_flow(line_rec &l, uint16_t code) {
    bool stop = code == DRV_FLOW_XOFF;
    if ((code != DRV_FLOW_XOFF && code != DRV_FLOW_XON) || l.xoff == stop) return;
    l.xoff = stop;
    ++(stop ? l.xoffs : l.xons);
}

// Xoff and Xon go out at once, behind what waits to go: a hold stops the peer before the
// disk is used, not at the next wait.
void send_flow(line_rec &l, uint16_t code) {
    if (l.kind == LINE_PTY) return send_pty_flow(l, code);
    if (code == DRV_FLOW_XOFF) {
        line_send(l, DC3);
        l.xoff = true;
        ++l.xoffs;
    } else if (code == DRV_FLOW_XON) {
        line_send(l, DC1);
        l.xoff = false;
        ++l.xons;
    }
    line_flush_tx(l);
}

uint16_t arg(std::initializer_list<uint16_t> args, size_t i) {
    return i < args.size() ? args.begin()[i] : 0;
}

// The program's line control (entry 5): a break, or DTR dropped for a while, where the line
// has them; false elsewhere. It is started here and held by the platform's wait for its time
// (line_control_step); what is sent meanwhile goes out after it.
bool line_control_request(line_rec &l, uint16_t what) {
    if (what != CONTROL_BREAK && what != CONTROL_HANG_UP) return false;
    if (l.kind != LINE_SERIAL && l.kind != LINE_RFC2217) return false;
    if (l.control.phase != CONTROL_IDLE) line_control_step(l, true);
    line_flush_tx(l); // what was typed before goes before it (the caller waited for it)
    return l.kind == LINE_SERIAL ? serial_control(l, line_control(what))
                                 : rfc2217_control(l, line_control(what));
}

// Carries out entry e on line l; rec, when the entry passes a record, is where it lies.
uint16_t run_entry(line_rec &l, int e, std::initializer_list<uint16_t> args, uint8_t **rec) {
    switch (e) {
    case DRV_ENTRY_STATUS: {
        bool carrier = false, rts = false;
        status_of(l, &carrier, &rts);
        // The far end went away: what it sent comes first, then the modem's words.
        if (!carrier && (l.kind == LINE_PTY || l.kind == LINE_TCP || l.kind == LINE_TELNET))
            line_tell_end(l);
        return uint16_t((carrier ? DRV_STATUS_CARRIER : 0) | (rts ? DRV_STATUS_RTS : 0) |
                        (l.kind != LINE_SERIAL && l.kind != LINE_RFC2217
                             ? DRV_STATUS_HANGS_UP | DRV_STATUS_BUFFERED
                             : 0) |
                        (l.own_session ? DRV_STATUS_OWN_SESSION : 0));
    }
    case DRV_ENTRY_FLOW:
        if (arg(args, 0) == 0) {
            uint8_t *r = far_span(far_ptr{arg(args, 1), arg(args, 2)}, 8);
            if (!r) return 0;
            put_word(r, l.xoffs);
            put_word(r + 2, l.xons);
            put_word(r + 4, 0);
            put_word(r + 6, l.xoff ? 1 : 0);
            *rec = r;
        } else if (arg(args, 0) == 1) {
            send_flow(l, arg(args, 1));
        }
        return 0;
    case DRV_ENTRY_READ: {
        uint16_t max = arg(args, 2);
        uint8_t *dst = far_span(far_ptr{arg(args, 0), arg(args, 1)}, max);
        uint16_t n = dst ? uint16_t(rx_pop(l, dst, max)) : 0;
        entry_traffic += n;
        return n;
    }
    case DRV_ENTRY_BUFFERS: {
        uint8_t *r = far_span(far_ptr{arg(args, 1), arg(args, 2)}, 12);
        if (!r) return 0;
        if (arg(args, 0) == 0) {
            ring_mem(l, l.tx);
            ring_mem(l, l.rx);
            put_word(r, l.tx.size);
            put_far(r + 2, l.tx.mem);
            put_word(r + 6, l.rx.size);
            put_far(r + 8, l.rx.mem);
        } else if (arg(args, 0) == 1) {
            line_use_buffers(l, get_far(r + 2), get_word(r), get_far(r + 8), get_word(r + 6));
        }
        *rec = r;
        return 0;
    }
    case DRV_ENTRY_GETC: {
        uint8_t b = 0;
        entry_traffic += rx_pop(l, &b, 1);
        return b;
    }
    case DRV_ENTRY_PUTC:
        line_send(l, uint8_t(arg(args, 0)));
        ++entry_traffic;
        return 0;
    case DRV_ENTRY_TX_READY: return line_tx_room(l) ? 1 : 0;
    case DRV_ENTRY_RX_READY: return l.rx.count != 0 ? 1 : 0;
    case DRV_ENTRY_CONTROL: return line_control_request(l, arg(args, 0)) ? 1 : 0;
    default: return 0; // entries 0, 1, 6 and 10 do nothing
    }
}

void record_call(int entry, std::initializer_list<uint16_t> args, uint16_t result,
                 const uint8_t *rec, size_t rec_len) {
    uint32_t i = drv_calls.count++;
    if (i >= DRV_CALL_RECORD) return;
    drv_call &c = drv_calls.calls[i];
    c = drv_call{};
    c.entry = uint8_t(entry);
    c.nargs = uint8_t(args.size());
    for (size_t k = 0; k < args.size() && k < 4; ++k) c.args[k] = args.begin()[k];
    c.result = result;
    c.far_frees = far_frees();
    if (rec) std::memcpy(c.record, rec, rec_len);
}

} // namespace

void drv_calls_clear() { drv_calls.count = 0; }

uint32_t driver_traffic() { return entry_traffic; }

void driver_set_reason(const char *format, ...) {
    if (open_reason[0]) return;
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(open_reason, sizeof open_reason, format, ap);
    va_end(ap);
}

const char *driver_open_reason() { return open_reason; }

bool driver_runs_in_users_locale(const char *name) {
    bool users_shell = false;
    resolve_aux(name, &users_shell);
    return users_shell || starts_with(name, "pty:");
}

int driver_open(const char *name) {
    open_reason[0] = '\0';
    if (!name) return -1;
    bool users_shell = false;
    const char *line_name = resolve_aux(name, &users_shell);
    if (!line_name) {
        driver_set_reason("KOBAUX%s is not set, or names another aux line", name + 3);
        return -1;
    }
    name = line_name;
    int slot = 0;
    while (slot < DRV_LINES && (lines[slot].open || lines[slot].ending)) ++slot;
    for (int i = 0; slot == DRV_LINES && i < DRV_LINES; ++i) {
        if (!lines[i].open) { // an ending program gives way to a new line
            pty_ending_step(lines[i], true);
            lines[i] = line_rec{};
            slot = i;
        }
    }
    if (slot == DRV_LINES) {
        driver_set_reason("too many lines open");
        return -1;
    }
    line_rec &l = lines[slot];
    l = line_rec{};
    errno = 0;
    line_own_buffers(l); // an open that waits for the far end may receive already
    if (!open_kind(l, name)) {
        int e = errno;
        line_release_rings(l);
        l = line_rec{};
        if (e) driver_set_reason("%s", std::strerror(e));
        driver_set_reason("not a line: a serial port, pty:COMMAND, tcp:HOST:PORT, "
                          "telnet:HOST[:PORT], rfc2217:HOST:PORT, modem: or aux");
        return -1;
    }
    l.own_session = users_shell;
    for (int i = 0; i < DRV_ENTRIES; ++i)
        l.table[i] = uint16_t(FIRST_ENTRY_OFFSET + i * ENTRY_SPACING);
    l.table_ptr = far_share(l.table, sizeof l.table);
    l.open = true;
    line_open_step(l, 0); // a connect that needs no wait ends here
    return slot;
}

bool driver_ioctl_read(int line, uint8_t *buf, uint16_t count, uint16_t *got) {
    line_rec *l = line_at(line);
    if (!l || !buf || count < 10 || get_word(buf) != DRV_CONTROL_REQUEST) return false;
    put_far(buf + 2, l->table_ptr);
    put_word(buf + 6, uint16_t(FAR_CODE_SEGMENT + line));
    put_word(buf + 8, 0);
    if (got) *got = 10;
    return true;
}

void driver_close(int line) {
    line_rec *l = line_at(line);
    if (!l) return;
    if (l->control.phase != CONTROL_IDLE) line_control_step(*l, true);
    line_flush_tx(*l); // the last look: the caller waited for the rest (driver_tx_done)
    switch (l->kind) {
    case LINE_SERIAL: serial_close(*l); break;
    case LINE_PTY: pty_close(*l); break;
    case LINE_TCP: break;
    case LINE_TELNET:
    case LINE_RFC2217: telnet_close(*l); break;
    case LINE_MODEM: modem_close(*l); break;
    }
    if (l->fd >= 0) close(l->fd);
    if (l->dial.list) freeaddrinfo(l->dial.list);
    line_unwatch(*l);
    line_release_rings(*l);
    far_unshare(l->table_ptr);
    // A pty's program that has not ended at its hang-up keeps the slot until it has
    // (pty_ending_step, in the platform's wait).
    line_rec ended;
    if (l->ending) {
        ended.kind = LINE_PTY;
        ended.child = l->child;
        ended.child_running = true;
        ended.child_checked_ms = l->child_checked_ms;
        ended.ending = true;
        ended.end_ms = l->end_ms;
    }
    *l = ended;
}

void line_open_step(line_rec &l, short revents) {
    if (l.opening == OPEN_DIALLING) tcp_dial_step(l, revents != 0);
    if (l.opening == OPEN_CONNECTED) {
        if (l.kind == LINE_RFC2217) {
            rfc2217_negotiate(l, false);
        } else if (l.kind == LINE_TELNET && !telnet_start(l, false)) {
            driver_set_reason("%s", std::strerror(ENOMEM));
            close(l.fd);
            l.fd = -1;
            l.opening = OPEN_FAILED;
        } else {
            l.opening = OPEN_DONE;
        }
    } else if (l.opening == OPEN_NEGOTIATING) {
        rfc2217_negotiate(l, (revents & (POLLIN | POLLHUP | POLLERR)) != 0);
    }
    if (l.opening == OPEN_DONE) line_watch(l, l.fd);
}

int64_t line_open_due_ms(const line_rec &l) {
    switch (l.opening) {
    case OPEN_DIALLING: return l.dial.deadline_ms;
    case OPEN_NEGOTIATING: return l.step_deadline_ms;
    default: return 0;
    }
}

const char *driver_open_failed(int line) {
    line_rec *l = line_at(line);
    if (!l || l->opening == OPEN_DONE) return nullptr;
    return l->opening == OPEN_FAILED ? open_reason : "the line is still being opened";
}

void line_tell_end(line_rec &l) {
    if (l.end_told) return;
    line_no_carrier(l);
    l.end_told = true;
}

bool driver_settled() {
    if (driver_control_answer() < 0) return false;
    for (int i = 0; i < DRV_LINES; ++i) {
        const line_rec &l = lines[i];
        if (l.ending || (l.open && l.opening != OPEN_DONE && l.opening != OPEN_FAILED))
            return false;
    }
    return true;
}

void line_control_step(line_rec &l, bool end_now) {
    if (l.control.phase == CONTROL_IDLE) return;
    if (l.kind == LINE_RFC2217) {
        rfc2217_control_step(l, end_now);
    } else if (end_now || now_ms() >= l.control.hold_end_ms) {
        serial_control_end(l);
    }
    if (l.control.phase == CONTROL_IDLE) line_flush_tx(l); // what waited behind it
}

int64_t line_control_due_ms(const line_rec &l) {
    switch (l.control.phase) {
    case CONTROL_IDLE: return 0;
    case CONTROL_HELD: return l.control.hold_end_ms;
    default: return l.control.answer_ms;
    }
}

int driver_control_answer() {
    int answer = 0;
    for (int i = 0; i < DRV_LINES; ++i) {
        const line_rec &l = lines[i];
        if (!l.open || l.control.phase == CONTROL_IDLE) continue;
        if (l.control.phase == CONTROL_ASKED) return -1;
        if (l.control.taken) answer = 1;
    }
    return answer;
}

int driver_fd(int line) {
    line_rec *l = line_at(line);
    return l ? l->fd : -1;
}

// Every call but a send's byte once the record is full, out of far_call's way.
[[gnu::noinline]] static uint16_t call_recorded(line_rec *l, int entry,
                                                std::initializer_list<uint16_t> args) {
    uint8_t *rec = nullptr;
    uint16_t result = entry != NO_ENTRY ? run_entry(*l, entry, args, &rec) : 0;
    record_call(entry, args, result, rec, entry == DRV_ENTRY_FLOW ? 8 : 12);
    return result;
}

uint16_t far_call(far_ptr addr, std::initializer_list<uint16_t> args) {
    int line = int(addr.seg) - FAR_CODE_SEGMENT;
    line_rec *l = line_at(line);
    // The table's entries lie ENTRY_SPACING apart from FIRST_ENTRY_OFFSET (driver_open).
    int entry = NO_ENTRY;
    uint16_t rel = uint16_t(addr.off - FIRST_ENTRY_OFFSET);
    if (l && rel % ENTRY_SPACING == 0 && rel / ENTRY_SPACING < DRV_ENTRIES)
        entry = rel / ENTRY_SPACING;
    // The send's byte goes without the record once the record is full: a transfer makes
    // this call for every byte it sends.
    if (entry == DRV_ENTRY_PUTC && drv_calls.count >= DRV_CALL_RECORD) {
        ++drv_calls.count;
        line_send(*l, uint8_t(arg(args, 0)));
        ++entry_traffic;
        return 0;
    }
    return call_recorded(l, entry, args);
}
