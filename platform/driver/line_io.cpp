// The driver's rings and the traffic between them and the line's file descriptor.
//
// The driver reads from the descriptor what the receive ring has room for and one chunk
// beyond it (READ_AHEAD bytes, kept in the spill), so that a fast line costs few system
// calls; it reads again only once the spill is empty. Bytes that the program is not yet
// reading wait in the kernel, and nothing is ever dropped.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/driver/line.h"

line_rec lines[DRV_LINES];

namespace {

// The spill never grows past this; beyond it the kernel keeps the bytes (and the peer waits).
constexpr uint32_t SPILL_MAX = 4u << 20;
// What one read takes beyond the ring's room. A pseudo-terminal gives at most 4 KiB a read.
constexpr uint32_t READ_AHEAD = 16384;

bool spill_reserve(spill_rec &s, uint32_t extra) {
    if (s.pos > 0 && s.pos == s.len) s.pos = s.len = 0;
    if (s.len + extra <= s.cap) return true;
    if (s.pos > 0) { // close the gap before growing
        std::memmove(s.data, s.data + s.pos, s.len - s.pos);
        s.len -= s.pos;
        s.pos = 0;
        if (s.len + extra <= s.cap) return true;
    }
    uint32_t cap = s.cap ? s.cap : 4096;
    while (cap < s.len + extra) cap *= 2;
    auto *d = static_cast<uint8_t *>(std::realloc(s.data, cap));
    if (!d) return false;
    s.data = d;
    s.cap = cap;
    return true;
}

void spill_append(spill_rec &s, const uint8_t *p, uint32_t n) {
    if (n == 0 || !spill_reserve(s, n)) return;
    std::memcpy(s.data + s.len, p, n);
    s.len += n;
}

// Bytes older than all the spill holds go before it.
void spill_prepend(spill_rec &s, const uint8_t *p, uint32_t n) {
    if (n == 0 || !spill_reserve(s, n)) return;
    std::memmove(s.data + s.pos + n, s.data + s.pos, s.len - s.pos);
    std::memcpy(s.data + s.pos, p, n);
    s.len += n;
}

uint32_t spill_waiting(const spill_rec &s) { return s.len - s.pos; }


// Moves the bytes of ring r, oldest first, into dst (at most max).
uint32_t ring_take(line_rec &l, ring &r, uint8_t *dst, uint32_t max) {
    uint8_t *m = ring_mem(l, r);
    uint32_t n = r.count < max ? r.count : max;
    uint32_t first = r.size - r.head;
    if (first > n) first = n;
    std::memcpy(dst, m + r.head, first);
    std::memcpy(dst + first, m, n - first);
    r.head = uint16_t((r.head + n) % r.size);
    r.count = uint16_t(r.count - n);
    return n;
}

// Adds up to n bytes at the tail of ring r; returns how many fitted.
uint32_t ring_put(line_rec &l, ring &r, const uint8_t *p, uint32_t n) {
    uint8_t *m = ring_mem(l, r);
    uint32_t room = r.size - r.count;
    if (n > room) n = room;
    uint32_t tail = (r.head + r.count) % r.size;
    uint32_t first = r.size - tail;
    if (first > n) first = n;
    std::memcpy(m + tail, p, first);
    std::memcpy(m, p + first, n - first);
    r.count = uint16_t(r.count + n);
    return n;
}

// The free part of ring r as at most two pieces.
void spill_to_ring(line_rec &l) {
    uint32_t n = spill_waiting(l.spill);
    if (n > 0) l.spill.pos += ring_put(l, l.rx, l.spill.data + l.spill.pos, n);
}

int ring_free_iov(line_rec &l, ring &r, iovec *iov) {
    uint8_t *m = ring_mem(l, r);
    uint32_t room = r.size - r.count;
    if (room == 0) return 0;
    uint32_t tail = (r.head + r.count) % r.size;
    uint32_t first = r.size - tail;
    if (first > room) first = room;
    iov[0] = {m + tail, first};
    if (first == room) return 1;
    iov[1] = {m, room - first};
    return 2;
}

int ring_used_iov(line_rec &l, ring &r, iovec *iov) {
    uint8_t *m = ring_mem(l, r);
    if (r.count == 0) return 0;
    uint32_t first = r.size - r.head;
    if (first > r.count) first = r.count;
    iov[0] = {m + r.head, first};
    if (first == r.count) return 1;
    iov[1] = {m, uint32_t(r.count) - first};
    return 2;
}

// On a terminal (a serial port), a read that asks for more than the terminal holds, or
// finds it empty, first waits in the kernel for its pending input to be pushed in: the read
// asks for what the terminal holds, and is not made when it holds nothing (the poll that
// follows waits for the rest). A terminal that has hung up fails the question, and its
// read then tells the end. Trims iov (parts pieces) to what is held; the new count of
// pieces, or 0 when nothing is.
int serial_read_size(const line_rec &l, iovec *iov, int parts) {
    int held = 0;
    if (ioctl(l.fd, FIONREAD, &held) != 0) return parts;
    if (held <= 0) return 0;
    size_t left = size_t(held);
    for (int i = 0; i < parts; i++) {
        if (iov[i].iov_len >= left) {
            iov[i].iov_len = left;
            return i + 1;
        }
        left -= iov[i].iov_len;
    }
    return parts;
}

bool transient(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == EINTR; }

bool is_socket(const line_rec &l) { return l.kind == LINE_TCP || l.kind == LINE_MODEM; }
// (telnet: and rfc2217: lines go through their codec, telnet_flush and telnet_fill.)

// Moves what waits in the send spill into the ring, as far as it has room.
void tx_spill_to_ring(line_rec &l) {
    uint32_t n = spill_waiting(l.tx_spill);
    if (n > 0) l.tx_spill.pos += ring_put(l, l.tx, l.tx_spill.data + l.tx_spill.pos, n);
}

} // namespace

bool line_carries_data(const line_rec &l) {
    if (l.fd < 0 || l.dead || l.opening != OPEN_DONE) return false;
    return l.kind != LINE_MODEM || l.modem.state == MODEM_ONLINE;
}

// The line still takes what the program sends.
bool line_takes_data(const line_rec &l) { return line_carries_data(l) && !l.send_gone; }

int64_t now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

uint8_t *ring_mem(line_rec &l, ring &r) {
    if (uint8_t *p = far_span(r.mem, r.size)) return p;
    // The lent block is gone although the driver was never given its own back: go on,
    // empty, on the driver's own buffers rather than write into freed memory.
    bool rx = &r == &l.rx;
    r = ring{rx ? l.own_rx : l.own_tx, uint16_t(rx ? OWN_RX_SIZE : OWN_TX_SIZE), 0, 0};
    return far_span(r.mem, r.size);
}

void rx_push(line_rec &l, const uint8_t *p, uint32_t n) {
    uint32_t put = spill_waiting(l.spill) ? 0 : ring_put(l, l.rx, p, n);
    spill_append(l.spill, p + put, n - put);
}

int rx_space(line_rec &l, uint32_t max, iovec *iov) {
    int parts = spill_waiting(l.spill) ? 0 : ring_free_iov(l, l.rx, iov);
    uint32_t room = 0;
    for (int i = 0; i < parts; i++) {
        if (iov[i].iov_len >= max - room) {
            iov[i].iov_len = max - room;
            return i + 1;
        }
        room += uint32_t(iov[i].iov_len);
    }
    if (room < max && spill_reserve(l.spill, max - room))
        iov[parts++] = {l.spill.data + l.spill.len, max - room};
    return parts;
}

void rx_commit(line_rec &l, uint32_t n) {
    uint32_t room = spill_waiting(l.spill) ? 0 : uint32_t(l.rx.size - l.rx.count);
    uint32_t in_ring = n < room ? n : room;
    l.rx.count = uint16_t(l.rx.count + in_ring);
    l.spill.len += n - in_ring;
}

uint32_t rx_pop(line_rec &l, uint8_t *dst, uint32_t max) {
    if (l.rx.count == 0 && spill_waiting(l.spill) == 0) return 0; // the idle pass's read
    uint32_t n = ring_take(l, l.rx, dst, max);
    spill_to_ring(l);
    return n;
}

void line_own_buffers(line_rec &l) {
    l.own_rx = far_share(l.own_rx_mem, OWN_RX_SIZE);
    l.own_tx = far_share(l.own_tx_mem, OWN_TX_SIZE);
    l.rx = ring{l.own_rx, OWN_RX_SIZE, 0, 0};
    l.tx = ring{l.own_tx, OWN_TX_SIZE, 0, 0};
}

void line_release_rings(line_rec &l) {
    far_unshare(l.own_rx);
    far_unshare(l.own_tx);
    std::free(l.spill.data);
    l.spill = spill_rec{};
    std::free(l.tx_spill.data);
    l.tx_spill = spill_rec{};
}

bool line_use_buffers(line_rec &l, far_ptr send, uint16_t send_size, far_ptr recv,
                      uint16_t recv_size) {
    if (send_size == 0 || recv_size == 0 || !far_span(send, send_size) ||
        !far_span(recv, recv_size))
        return false; // never a null or short buffer: the current rings stay
    ring_mem(l, l.tx);
    ring_mem(l, l.rx);

    // Send side: what still waits moves to the new ring, the rest before the send spill.
    uint8_t *tmp = static_cast<uint8_t *>(std::malloc(65536));
    if (!tmp) return false;
    uint32_t n = ring_take(l, l.tx, tmp, l.tx.count);
    l.tx = ring{send, send_size, 0, 0};
    uint32_t put_tx = ring_put(l, l.tx, tmp, n);
    spill_prepend(l.tx_spill, tmp + put_tx, n - put_tx);
    tx_spill_to_ring(l);

    // Receive side: the oldest bytes fill the new ring, the newest go before the spill.
    n = ring_take(l, l.rx, tmp, l.rx.count);
    l.rx = ring{recv, recv_size, 0, 0};
    uint32_t put = ring_put(l, l.rx, tmp, n);
    spill_prepend(l.spill, tmp + put, n - put);
    spill_to_ring(l);
    std::free(tmp);
    return true;
}

void line_watch(line_rec &l, int fd) { l.watched = fd >= 0; }

void line_unwatch(line_rec &l) { l.watched = false; }

void line_failed(line_rec &l) {
    if (l.kind == LINE_MODEM) {
        modem_far_end_gone(l);
        return;
    }
    l.dead = true;
    l.tx.count = 0; // nothing can go out any more
    l.tx_spill.pos = l.tx_spill.len = 0;
    l.tx_wire = 0;
    line_unwatch(l);
}

void line_no_carrier(line_rec &l) {
    static const uint8_t words[] = "\r\nNO CARRIER\r\n";
    rx_push(l, words, sizeof words - 1);
}

void line_flush_tx(line_rec &l) {
    if (l.tx.count == 0 && l.tx_wire == 0) return;
    if (!line_takes_data(l)) {
        if (l.fd < 0 || l.dead || l.send_gone)
            l.tx.count = l.tx_wire = 0, l.tx_spill.pos = l.tx_spill.len = 0;
        return;
    }
    if (l.kind == LINE_PTY && pty_holding(l)) return;
    if (l.telnet) {
        telnet_flush(l);
        tx_spill_to_ring(l);
        return;
    }
    if (l.control.phase != CONTROL_IDLE) return; // a break or a dropped DTR holds the data

    // The ring and the send spill behind it go in one write, so that what was handed over
    // in a burst goes out in few system calls.
    iovec iov[3];
    int parts = ring_used_iov(l, l.tx, iov);
    uint32_t in_ring = l.tx.count;
    if (uint32_t spilt = spill_waiting(l.tx_spill))
        iov[parts++] = {l.tx_spill.data + l.tx_spill.pos, spilt};
    ssize_t w;
    if (is_socket(l)) {
        msghdr msg = {};
        msg.msg_iov = iov;
        msg.msg_iovlen = size_t(parts);
        w = sendmsg(l.fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    } else {
        w = writev(l.fd, iov, parts);
    }
    if (w > 0) {
        if (l.kind == LINE_PTY) pty_sent(l);
        uint32_t from_ring = uint32_t(w) < in_ring ? uint32_t(w) : in_ring;
        l.tx.head = uint16_t((l.tx.head + from_ring) % l.tx.size);
        l.tx.count = uint16_t(l.tx.count - from_ring);
        l.tx_spill.pos += uint32_t(w) - from_ring;
        tx_spill_to_ring(l);
    } else if (w < 0 && !transient(errno)) {
        // A host that has closed answers what is sent with a reset, but what it sent before
        // waits to be read still: a socket's line ends when its reads end.
        if (is_socket(l)) {
            l.send_gone = true;
            l.tx.count = 0;
        } else {
            line_failed(l);
        }
    }
}

void line_fill_rx(line_rec &l, bool beyond_ring) {
    spill_to_ring(l);
    if (!line_carries_data(l)) return;
    if (spill_waiting(l.spill) && !beyond_ring) return;
    // An Xoff on a pty stops its reading, so that the program waits on its full terminal.
    // Only a send that waits for room reads on, lest the program and we wait on each other.
    if (l.kind == LINE_PTY && l.xoff && !beyond_ring) return;
    iovec iov[3];
    int parts = spill_waiting(l.spill) ? 0 : ring_free_iov(l, l.rx, iov);
    ssize_t r;
    if (l.kind == LINE_PTY) {
        // Packet mode: the read also brings the peer's flushes, even with no room for data.
        uint32_t room = 0;
        for (int i = 0; i < parts; i++) room += uint32_t(iov[i].iov_len);
        if (parts > 0 || (beyond_ring && spill_waiting(l.spill) < SPILL_MAX)) room += READ_AHEAD;
        r = pty_read(l, room);
    } else if (l.telnet) {
        // The codec decodes into the ring and the spill; what it answers goes out at once.
        uint32_t room = 0;
        for (int i = 0; i < parts; i++) room += uint32_t(iov[i].iov_len);
        if (parts == 0 && (!beyond_ring || spill_waiting(l.spill) >= SPILL_MAX)) return;
        r = telnet_fill(l, room + READ_AHEAD);
    } else if (parts > 0) {
        uint32_t room = 0;
        for (int i = 0; i < parts; i++)
            room += uint32_t(iov[i].iov_len);
        uint8_t ahead[READ_AHEAD];
        iov[parts] = {ahead, sizeof ahead};
        int pieces = l.kind == LINE_SERIAL ? serial_read_size(l, iov, parts + 1) : parts + 1;
        if (pieces == 0) return;
        r = readv(l.fd, iov, pieces);
        if (r > 0) {
            uint32_t in_ring = uint32_t(r) < room ? uint32_t(r) : room;
            l.rx.count = uint16_t(l.rx.count + in_ring);
            spill_append(l.spill, ahead, uint32_t(r) - in_ring);
        }
    } else {
        if (!beyond_ring || spill_waiting(l.spill) >= SPILL_MAX) return;
        uint8_t tmp[4096];
        iovec whole = {tmp, sizeof tmp};
        if (l.kind == LINE_SERIAL && serial_read_size(l, &whole, 1) == 0) return;
        r = read(l.fd, tmp, whole.iov_len);
        if (r > 0) spill_append(l.spill, tmp, uint32_t(r));
    }
    if (r == 0 || (r < 0 && !transient(errno))) line_failed(l);
}

void line_pump(line_rec &l) {
    if (l.kind == LINE_MODEM) modem_poll(l);
    line_flush_tx(l);
    line_fill_rx(l, false);
}

bool line_tx_room(const line_rec &l) {
    return !line_takes_data(l) || (l.tx.count < l.tx.size && spill_waiting(l.tx_spill) == 0);
}

uint32_t line_tx_waiting(const line_rec &l) {
    return l.tx.count + spill_waiting(l.tx_spill) + l.tx_wire;
}

uint32_t line_rx_room(line_rec &l) {
    ring_mem(l, l.rx);
    return spill_waiting(l.spill) ? 0 : uint32_t(l.rx.size - l.rx.count);
}

void line_send_rest(line_rec &l, uint8_t b) {
    // A byte into the ring's tail, where nothing waits beyond the ring.
    spill_rec &s = l.tx_spill;
    if (l.kind != LINE_MODEM && line_takes_data(l)) {
        if (s.len == s.pos && l.tx.count < l.tx.size) {
            if (uint8_t *m = far_span(l.tx.mem, l.tx.size)) {
                uint32_t tail = uint32_t(l.tx.head) + l.tx.count;
                m[tail < l.tx.size ? tail : tail - l.tx.size] = b;
                ++l.tx.count;
                return;
            }
        }
    }
    if (l.kind == LINE_MODEM && l.modem.state != MODEM_ONLINE) {
        modem_command_byte(l, b);
        return;
    }
    if (!line_takes_data(l)) return;
    if (spill_waiting(s) && s.len < s.cap)
        s.data[s.len++] = b; // behind bytes that wait already, where the spill has room
    else if (spill_waiting(s) || ring_put(l, l.tx, &b, 1) == 0)
        spill_append(s, &b, 1);
    if (l.kind == LINE_MODEM) modem_sent_online(l, b);
}
