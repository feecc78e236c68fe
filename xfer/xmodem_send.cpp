// The XMODEM sender (F7).
#include <cstring>

#include "comm/comm.h"
#include "term/console.h"
#include "term/keyboard.h"
#include "term/term.h"
#include "xfer/xfer.h"
#include "xfer/xmodem.h"

namespace {

void send_packet(const uint8_t *packet, int n) {
    for (int i = 0; i < n; i++)
        comm_put_char(packet[i]);
}

// Fills the block from the file. A file that has nothing yet (a pipe whose writer is slow)
// is waited for, with the abort keys seen meanwhile (the keyboard gives CTRL+G while the
// break flag stands), so that a writer that stops for ever cannot hold the transfer. The
// bytes read, fewer only at the end of the file; -1 when the wait was cut short.
int read_block(dos_stream *s, uint8_t *data) {
    uint32_t n = 0;
    for (;;) {
        n += dos_fread(s, data + n, XM_DATA - n);
        if (n == XM_DATA || !dos_fnot_yet(s)) return int(n);
        if (key_available() && key_is_abort(read_key())) return -1;
        comm_wait_any(10);
    }
}

// A receiver may empty its input just after its start NAK (lrzsz's rx does), and a first
// block that came before that is lost and waits for the receiver's next start NAK, many
// seconds later. The first block goes once the line has been quiet for XM_SETTLE_MS; what
// comes meanwhile (more start NAKs) is dropped, for at most XM_SETTLE_MAX waits. A key ends
// it at once (an abort key is seen by the block's wait). False when the receiver cancelled.
bool settle_after_start() {
    for (int i = 0; i < XM_SETTLE_MAX && comm_rx_wait(XM_SETTLE_MS); i++) {
        while (comm_rx_ready())
            if (comm_get_char() == XM_CAN)
                return false;
    }
    return true;
}

} // namespace

bool xmodem_send(dos_stream *s) {
    int16_t done = 0, error = 0;
    uint8_t block_number = 1;
    uint8_t c;
    xm_line_begin();
    for (;;) {
        if (!get_rx(XM_START_WAIT, &c)) {
            xm_message("No carrier");
            return false;
        }
        if (c == XM_CAN) {
            xm_message("Cancelled by peer");
            return false;
        }
        if (c == XM_NAK)
            break;
    }
    if (!settle_after_start()) {
        xm_message("Cancelled by peer");
        return false;
    }
    uint8_t packet[XM_PACKET];
    for (;;) {
        xm_progress(done, error);
        uint8_t *data = packet + 3;
        int n = read_block(s, data);
        if (n < 0) {
            xm_message("Timeout");
            return false;
        }
        if (n == 0) {
            comm_put_char(XM_EOT);
            return true;
        }
        memset(data + n, 0, XM_DATA - n);
        packet[0] = XM_SOH;
        packet[1] = block_number;
        packet[2] = uint8_t(255 - block_number);
        packet[XM_PACKET - 1] = xm_checksum(data);
        for (;;) {
            send_packet(packet, XM_PACKET);
            if (!get_rx(done == 0 ? XM_START_WAIT : XM_ANSWER_WAIT, &c)) {
                xm_fail("Timeout");
                return false;
            }
            if (c == XM_ACK)
                break;
            if (c == XM_CAN) {
                xm_message("Cancelled by peer");
                return false;
            }
            error++;
        }
        done++;
        block_number = uint8_t(done + 1);
    }
}
