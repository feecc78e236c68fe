// Upload: a text file sent to the host byte by byte, as if typed.
#include <cstring>

#include "comm/comm.h"
#include "comm/hold.h"
#include "term/console.h"
#include "term/term.h"
#include "xfer/xfer.h"

upload_options_rec upload_options;

namespace {

// A file that has nothing yet (a pipe whose writer is slow) is waited for this long, or until
// it has, before the line and the keys are served again.
constexpr int NOT_YET_WAIT_MS = 10;
// The most handed to a line that the system does not buffer (a serial port) at a time.
constexpr uint32_t UNBUFFERED_PIECE = 256;

uint8_t piece_buffer[16384];

// One poll of the line, shown as the main loop shows it. A capture that fails here has
// ended; the status field is drawn anew after the upload.
void poll_line() {
    if (uint16_t n = comm_read_block()) capture_show_block(rx_block, n);
}

// One byte of the file, as the options say it goes to the line (and the screen).
void upload_byte(uint8_t b) {
    if (b == 0x1A)
        return;
    if (b == 0x0D && !upload_options.upload_cr)
        return;
    if (b == 0x0A && upload_options.upload_no_lf) {
        if (upload_options.local_echo)
            term_show_byte(b);
        return;
    }
    comm_put_char(b);
    if (upload_options.local_echo)
        term_show_byte(b);
}

} // namespace

void upload_command() {
    char name[NAME_BUFFER];
    strcpy(name, "Upload: ");
    status_prompt(0, name);
    if (!name[0])
        return;
    dos_stream *s = file_open_held(name, "rb");
    if (!s) {
        con_bell();
        return;
    }
    dos_stream_buffer(s, int(sizeof piece_buffer));
    // A host that goes away ends the upload as an abort key does; the line has said
    // NO CARRIER. A line without carrier at the start (a modem in command mode) is not watched.
    bool watch_carrier = comm_carrier();
    // The line is read N+1 times before each byte (-wN, none when negative), and its carrier
    // looked at. The abort keys, and the room to send, are looked at before each piece of
    // the file: a byte at a time when paced (N above 0); else as much as the system buffers
    // anyway on a line it buffers, or no more than a little on one it does not, so that an
    // abort key leaves little to go out after it.
    uint32_t piece = upload_options.upload_wait > 0 ? 1
                     : comm_buffered()              ? uint32_t(sizeof piece_buffer)
                                                    : UNBUFFERED_PIECE;
    bool ended = false;
    while (!ended) {
        if (!tx_wait_abortable())
            break;
        uint32_t n = dos_fread(s, piece_buffer, piece);
        if (n == 0 && dos_fnot_yet(s)) {
            // The line and the abort keys go on being served while the writer is silent.
            for (int i = 0; i <= upload_options.upload_wait; i++)
                poll_line();
            comm_wait_any(NOT_YET_WAIT_MS);
            continue;
        }
        ended = n < piece && !dos_fnot_yet(s);
        for (uint32_t k = 0; k <= n; k++) {
            if (k == n && !ended)
                break; // the next piece's reads come before its first byte
            for (int i = 0; i <= upload_options.upload_wait; i++)
                poll_line();
            if (watch_carrier && !comm_carrier()) {
                ended = true;
                break;
            }
            if (k < n)
                upload_byte(piece_buffer[k]);
        }
    }
    file_close_held(s);
}
