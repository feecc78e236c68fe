// The XMODEM receiver (F4).
#include <cstring>

#include "comm/comm.h"
#include "term/console.h"
#include "term/term.h"
#include "xfer/xfer.h"
#include "xfer/xmodem.h"

namespace {

// The block buffer: accepted blocks not yet written, written 8 at a time.
uint8_t held[XM_HELD * XM_DATA];
int blocks_held = 0;

// The held blocks go to the disk now, not into the stream's buffer: a write that fails must
// fail before the block that filled the buffer is acknowledged.
bool write_held(dos_stream *s) {
    uint32_t n = uint32_t(blocks_held) * XM_DATA;
    if (n && (dos_fwrite(s, held, n) != n || dos_fflush(s) != 0))
        return false;
    blocks_held = 0;
    return true;
}

// The data of the last block accepted: a repeat must carry the same bytes. A packet with
// the last number but other data is not the sender repeating itself (a number and
// complement that came wrong); taking it for a repeat would skip the block in hand.
uint8_t last_data[XM_DATA];
bool have_last = false;

} // namespace

bool block_store(dos_stream *s, bool final, const uint8_t *block) {
    memcpy(held + blocks_held * XM_DATA, block, XM_DATA);
    blocks_held++;
    if (blocks_held == XM_HELD || final)
        return write_held(s);
    return true;
}

bool xmodem_receive(dos_stream *s) {
    int16_t done = 0, error_total = 0, tries = 0;
    uint8_t last = 0, expected = 1;
    int timeouts = 0;
    blocks_held = 0;
    have_last = false;
    uint8_t data[XM_DATA];
    xm_line_begin();
    comm_put_char(XM_NAK);
    for (;;) {
        xm_progress(done, int16_t(error_total + tries));
        uint8_t c;
        if (!get_rx(XM_HEADER_WAIT, &c)) {
            if (xm_carrier_lost()) {
                // The sender is gone: the blocks it had sent and were taken stay in the file.
                write_held(s);
                xm_message("No carrier");
                return false;
            }
            if (timeouts > XM_MAX_TIMEOUTS) {
                xm_message("timeout");
                return false;
            }
            purge_rx();
            comm_put_char(XM_NAK);
            timeouts++;
            continue;
        }
        if (c == XM_EOT) {
            // The file is on the disk before the sender is told it arrived.
            if (!write_held(s) || dos_fflush(s) != 0) {
                xm_message("Error writing to file");
                return false;
            }
            comm_put_char(XM_ACK);
            return true;
        }
        if (c != XM_SOH)
            continue;
        uint8_t number, complement;
        if (!get_rx(XM_BYTE_WAIT, &number) || !get_rx(XM_BYTE_WAIT, &complement)) {
            if (xm_carrier_lost())
                write_held(s);
            xm_fail("Timeout");
            return false;
        }
        int got = 0;
        while (got < XM_DATA && get_rx(XM_BYTE_WAIT, &data[got]))
            got++;
        uint8_t checksum;
        bool have_checksum = get_rx(XM_BYTE_WAIT, &checksum);
        if (xm_carrier_lost()) {
            write_held(s);
            xm_message("No carrier");
            return false;
        }
        tries++;
        bool intact = have_checksum && got == XM_DATA && uint8_t(255 - complement) == number;
        if (intact && number == last &&
            (!have_last || (xm_checksum(data) == checksum && !memcmp(data, last_data, XM_DATA)))) {
            comm_put_char(XM_ACK);
            error_total = int16_t(error_total + tries - 1);
            tries = 0;
        } else if (!intact || number != expected || xm_checksum(data) != checksum) {
            purge_rx();
            comm_put_char(XM_NAK);
        } else {
            if (!block_store(s, false, data)) {
                xm_message("Error writing to file");
                return false;
            }
            memcpy(last_data, data, XM_DATA);
            have_last = true;
            comm_put_char(XM_ACK);
            error_total = int16_t(error_total + tries - 1);
            tries = 0;
            last = number;
            done++;
            expected = uint8_t(done + 1);
        }
        if (tries >= XM_MAX_TRIES) {
            xm_message("Too many retries");
            return false;
        }
    }
}
