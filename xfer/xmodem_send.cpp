// The XMODEM sender (F7).
#include <cstring>

#include "comm/comm.h"
#include "term/console.h"
#include "term/term.h"
#include "xfer/xfer.h"
#include "xfer/xmodem.h"

namespace {

void send_packet(const uint8_t *packet, int n) {
    for (int i = 0; i < n; i++)
        comm_put_char(packet[i]);
}

} // namespace

bool xmodem_send(dos_stream *s) {
    int16_t done = 0, error = 0;
    uint8_t block_number = 1;
    uint8_t c;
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
    uint8_t packet[XM_PACKET];
    for (;;) {
        xm_progress(done, error);
        uint8_t *data = packet + 3;
        uint32_t n = dos_fread(s, data, XM_DATA);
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
            if (!get_rx(XM_ANSWER_WAIT, &c)) {
                xm_message("Timeout");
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
