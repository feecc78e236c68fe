// The binding to the communications driver: the device, its entry table, the exchange of
// buffers at open and close, and one call of the driver for every operation.
#include "comm/comm.h"

#include "platform/dos/dos.h"
#include "platform/far/far.h"
#include "platform/driver/driver.h"
#include "platform/machine/wait.h"

uint8_t rx_block[RX_BLOCK_SIZE];

namespace {

constexpr int CONTROL_RECORD = 10;
// A size word and a far pointer for sending, then the same for receiving: 2 * (2 + 4) = 12 bytes.
constexpr int BUFFER_RECORD = 12;
constexpr int FLOW_RECORD = 8;

struct comm_binding {
    bool bound = false;
    int handle = -1;
    far_ptr status, flow, read, control, buffers, getc, putc, tx_ready, rx_ready;
    far_ptr rx_block_ptr;
    bool own_buffers = false;
    far_ptr send_block, recv_block;
    uint8_t program_buffers[BUFFER_RECORD]; // the two blocks lent to the driver
    uint8_t saved_buffers[BUFFER_RECORD];   // the driver's own, as it reported them
    uint8_t flow_record[FLOW_RECORD];
    far_ptr program_buffers_ptr, saved_buffers_ptr, flow_record_ptr;
    int8_t buffered = -1; // the kind of line, fixed at its opening: -1 until first asked
};

comm_binding comm;

// Passes a far pointer as two words, offset before segment. For the buffers and flow entries, mode
// 0 fills the record and mode 1 sets from it.
uint16_t call_with_ptr(far_ptr entry, uint16_t mode, far_ptr p) {
    return far_call(entry, {mode, p.off, p.seg});
}

const char *open_reason = "";

// What was sent goes out before a close or a line control, in the platform's wait, as long
// as the far end takes it: one that takes nothing for DRAIN_STALL_NS takes nothing more (a
// program that reads nothing must not hold up the end), and DRAIN_NS in all is the most.
constexpr int64_t DRAIN_NS = 2'000'000'000;
constexpr int64_t DRAIN_STALL_NS = 40'000'000;

void drain() {
    int64_t now = platform_now_ns(), end = now + DRAIN_NS, moved = now;
    for (uint32_t left = driver_tx_waiting(); left > 0;) {
        int64_t until = moved + DRAIN_STALL_NS < end ? moved + DRAIN_STALL_NS : end;
        if (now >= until) break;
        platform_wait(until, WANT_TX_DONE);
        now = platform_now_ns();
        uint32_t after = driver_tx_waiting();
        if (after < left) moved = now;
        left = after;
    }
}

} // namespace

const char *comm_open_reason() { return open_reason; }

bool comm_open(const char *device_name, int16_t recv_buffer_size, int16_t send_buffer_size) {
    open_reason = "";
    int handle = dos_open(device_name, 2);
    if (handle < 0) {
        open_reason = dos_open_error_text();
        return false;
    }
    // A connection is made, and a serial server set, in the platform's wait; the keys typed
    // meanwhile wait in its read-ahead. A break gives it up.
    while (!driver_settled() && !dos_break_requested()) platform_wait(WAIT_FOREVER, WANT_SETTLED);
    if (const char *why = dos_open_failed(handle)) {
        open_reason = driver_settled() ? why : "interrupted";
        dos_close(handle);
        return false;
    }
    uint8_t control[CONTROL_RECORD] = {};
    put_word(control, DRV_CONTROL_REQUEST);
    if (!dos_ioctl_read(handle, control, CONTROL_RECORD, nullptr)) {
        open_reason = "the device gives no driver entries";
        return false;
    }
    // The device stays open after a refused read: the program ends at once anyway.

    const uint8_t *table = far_span(get_far(control + 2), DRV_ENTRIES * 2);
    if (!table) return false;
    uint16_t code_segment = get_word(control + 6);
    auto entry = [&](int i) { return far_ptr{get_word(table + 2 * i), code_segment}; };
    comm = comm_binding{};
    comm.handle = handle;
    comm.status = entry(DRV_ENTRY_STATUS);
    comm.flow = entry(DRV_ENTRY_FLOW);
    comm.read = entry(DRV_ENTRY_READ);
    comm.control = entry(DRV_ENTRY_CONTROL);
    comm.buffers = entry(DRV_ENTRY_BUFFERS);
    comm.getc = entry(DRV_ENTRY_GETC);
    comm.putc = entry(DRV_ENTRY_PUTC);
    comm.tx_ready = entry(DRV_ENTRY_TX_READY);
    comm.rx_ready = entry(DRV_ENTRY_RX_READY);
    comm.rx_block_ptr = far_share(rx_block, RX_BLOCK_SIZE);
    comm.program_buffers_ptr = far_share(comm.program_buffers, BUFFER_RECORD);
    comm.saved_buffers_ptr = far_share(comm.saved_buffers, BUFFER_RECORD);
    comm.flow_record_ptr = far_share(comm.flow_record, FLOW_RECORD);
    comm.bound = true;

    if (send_buffer_size > 0 && recv_buffer_size > 0) {
        call_with_ptr(comm.buffers, 0, comm.saved_buffers_ptr);
        comm.send_block = far_alloc(uint32_t(send_buffer_size));
        comm.recv_block = far_alloc(uint32_t(recv_buffer_size));
        if (far_null(comm.send_block) || far_null(comm.recv_block)) {
            // Memory is short: the driver must never get a null buffer, so it keeps its own.
            far_free(comm.send_block);
            far_free(comm.recv_block);
            comm.send_block = comm.recv_block = far_ptr{};
            return true;
        }
        put_word(comm.program_buffers, uint16_t(send_buffer_size));
        put_far(comm.program_buffers + 2, comm.send_block);
        put_word(comm.program_buffers + 6, uint16_t(recv_buffer_size));
        put_far(comm.program_buffers + 8, comm.recv_block);
        call_with_ptr(comm.buffers, 1, comm.program_buffers_ptr);
        comm.own_buffers = true;
    }
    return true;
}

void comm_close() {
    if (!comm.bound) return;
    if (comm.own_buffers) {
        comm.own_buffers = false;
        call_with_ptr(comm.buffers, 1, comm.saved_buffers_ptr);
        far_free(comm.send_block);
        far_free(comm.recv_block);
    }
    drain();
    dos_close(comm.handle);
    // A pty's program is given its time to end after the hang-up; the driver kills it then.
    while (!driver_settled()) platform_wait(WAIT_FOREVER, WANT_SETTLED);
    far_unshare(comm.rx_block_ptr);
    far_unshare(comm.program_buffers_ptr);
    far_unshare(comm.saved_buffers_ptr);
    far_unshare(comm.flow_record_ptr);
    comm = comm_binding{};
}

uint16_t comm_read_block() {
    uint16_t n = far_call(comm.read, {comm.rx_block_ptr.off, comm.rx_block_ptr.seg,
                                      uint16_t(RX_BLOCK_SIZE)});
    // Callers take the result as a length within rx_block, so a larger value from the driver is
    // cut to 1024.
    return n <= RX_BLOCK_SIZE ? n : uint16_t(RX_BLOCK_SIZE);
}

bool comm_rx_ready() { return far_call(comm.rx_ready, {}) != 0; }
uint8_t comm_get_char() { return uint8_t(far_call(comm.getc, {})); }
void comm_put_char(uint8_t b) { far_call(comm.putc, {b}); }
bool comm_tx_ready() { return far_call(comm.tx_ready, {}) != 0; }
bool comm_carrier() { return far_call(comm.status, {0}) & DRV_STATUS_CARRIER; }
bool comm_rts_on() { return far_call(comm.status, {0}) & DRV_STATUS_RTS; }
bool comm_hangs_up() {
    return far_call(comm.status, {0}) & DRV_STATUS_HANGS_UP;
}
bool comm_users_session() {
    return far_call(comm.status, {0}) & DRV_STATUS_OWN_SESSION;
}
// Asked at every disk access of a capture: read once, so that the holds cost no status call
// (each of which would pump the line).
bool comm_buffered() {
    if (comm.buffered < 0) comm.buffered = far_call(comm.status, {0}) & DRV_STATUS_BUFFERED ? 1 : 0;
    return comm.buffered == 1;
}

// Has the driver fill flow_record afresh and tests its last word, at byte 6. line_hold relies on
// this to leave an Xoff already in force alone.
bool comm_xoff_sent() {
    call_with_ptr(comm.flow, 0, comm.flow_record_ptr);
    return get_word(comm.flow_record + 6) != 0;
}

void comm_send_xoff() { far_call(comm.flow, {1, DRV_FLOW_XOFF}); }
void comm_send_xon() { far_call(comm.flow, {1, DRV_FLOW_XON}); }

// A line control goes after what was sent before it; a serial server's answer is waited
// for in the platform's wait (its own time limit ends the wait).
static bool start_control(uint16_t what) {
    drain();
    if (far_call(comm.control, {what}) == 0) return false;
    while (driver_control_answer() < 0 && !dos_break_requested())
        platform_wait(WAIT_FOREVER, WANT_SETTLED);
    return driver_control_answer() == 1;
}

bool comm_send_break() { return start_control(DRV_CONTROL_BREAK); }
bool comm_drop_dtr() { return start_control(DRV_CONTROL_HANG_UP); }

bool comm_tx_wait(int ms) {
    if (comm_tx_ready()) return true;
    platform_wait(platform_now_ns() + int64_t(ms) * 1'000'000, WANT_TX_ROOM | WANT_KEY);
    return comm_tx_ready();
}

void comm_serve() { platform_wait(0, 0); }

void comm_wait_any(int ms) {
    platform_wait(platform_now_ns() + int64_t(ms) * 1'000'000, WANT_ANY | WANT_KEY);
}

bool comm_rx_wait(int ms) {
    if (comm_rx_ready()) return true;
    platform_wait(platform_now_ns() + int64_t(ms) * 1'000'000, WANT_RX | WANT_KEY);
    return comm_rx_ready();
}
