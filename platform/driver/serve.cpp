// The lines as the platform's wait serves them: the descriptors it polls, and the work on
// each line when it wakes (send what waits, take in what came, run the modem's timers).
#include "platform/driver/driver.h"
#include "platform/driver/line.h"

namespace {

// The line of each descriptor that driver_wait_fds handed out last, in its order.
int polled_line[DRV_LINES];
int polled_count;

} // namespace

int driver_wait_fds(pollfd *fds, int max) {
    polled_count = 0;
    for (int i = 0; i < DRV_LINES && polled_count < max; ++i) {
        line_rec &l = lines[i];
        if (!l.open || l.fd < 0 || l.dead) continue;
        short events = 0;
        if (l.opening == OPEN_DIALLING ||
            (l.kind == LINE_MODEM && l.modem.state == MODEM_DIALLING)) {
            events = POLLOUT; // the connect in progress
        } else if (l.opening == OPEN_NEGOTIATING) {
            events = short(POLLIN | (l.tx_wire ? POLLOUT : 0)); // a serial server's answers
        } else if (l.watched && line_carries_data(l)) {
            // A pty's packet-mode read also brings the peer's flushes, which a held answer
            // waits for, whatever room the ring has. A pty whose output an Xoff stopped is
            // not read until the Xon.
            bool stopped = l.kind == LINE_PTY && l.xoff;
            if (!stopped && (line_rx_room(l) > 0 || (l.kind == LINE_PTY && l.pty.answer_pending)))
                events |= POLLIN;
            if (line_tx_waiting(l) > 0) events |= POLLOUT;
        }
        if (events == 0) continue;
        fds[polled_count] = {l.fd, events, 0};
        polled_line[polled_count++] = i;
    }
    return polled_count;
}

uint32_t driver_serve(const pollfd *fds, int n) {
    uint32_t received = 0;
    for (int i = 0; i < DRV_LINES; ++i) {
        line_rec &l = lines[i];
        if (!l.open) {
            pty_ending_step(l, false);
            continue;
        }
        // A pty's program has ended: what it left is taken in until its time, then the end.
        if (l.kind == LINE_PTY && l.drain_ms != 0 && !l.end_told && !pty_status_carrier(l)) {
            uint32_t before = l.rx.count;
            line_tell_end(l);
            received += l.rx.count > before ? l.rx.count - before : 1;
        }
        short revents = 0;
        bool polled = false;
        for (int k = 0; k < n && k < polled_count; ++k) {
            if (polled_line[k] == i && fds[k].fd == l.fd) {
                revents = fds[k].revents;
                polled = true;
            }
        }
        if (l.opening != OPEN_DONE) {
            if (l.opening != OPEN_FAILED) line_open_step(l, revents);
            continue;
        }
        if (l.kind == LINE_MODEM) modem_poll(l);
        // A line that was not polled, or had nothing, may still hold an answer for its
        // timer (a pty's peer flush): the send side is tried again.
        if (!polled || revents == 0) {
            if (line_tx_waiting(l) > 0) line_flush_tx(l);
            line_control_step(l, false);
            continue;
        }
        uint32_t before = l.rx.count;
        line_flush_tx(l);
        if (revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) line_fill_rx(l, false);
        line_control_step(l, false);
        if (l.rx.count > before) received += l.rx.count - before;
    }
    return received;
}

int64_t driver_due_ms() {
    int64_t due = 0;
    for (int i = 0; i < DRV_LINES; ++i) {
        const line_rec &l = lines[i];
        if (!l.open && !l.ending) continue;
        int64_t d = 0;
        if (l.kind == LINE_MODEM) d = modem_due_ms(l);
        else if (l.kind == LINE_PTY) d = pty_hold_due_ms(l);
        if (int64_t c = line_control_due_ms(l); c != 0 && (d == 0 || c < d)) d = c;
        if (int64_t o = line_open_due_ms(l); o != 0 && (d == 0 || o < d)) d = o;
        if (d != 0 && (due == 0 || d < due)) due = d;
    }
    return due;
}

bool driver_rx_waiting() {
    for (int i = 0; i < DRV_LINES; ++i)
        if (lines[i].open && lines[i].rx.count > 0) return true;
    return false;
}

bool driver_tx_room() {
    for (int i = 0; i < DRV_LINES; ++i)
        if (lines[i].open && !line_tx_room(lines[i])) return false;
    return true;
}

bool driver_tx_done() { return driver_tx_waiting() == 0; }

uint32_t driver_tx_waiting() {
    uint32_t n = 0;
    for (int i = 0; i < DRV_LINES; ++i) {
        const line_rec &l = lines[i];
        if (l.open && line_carries_data(l) && !l.send_gone) n += line_tx_waiting(l);
    }
    return n;
}
