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

// One poll of the line, shown as the main loop shows it. A capture that fails here has
// ended; the status field is drawn anew after the upload.
void poll_line() {
    if (uint16_t n = comm_read_block()) capture_show_block(rx_block, n);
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
    // A host that goes away ends the upload as an abort key does; the line has said
    // NO CARRIER. A line without carrier at the start (a modem in command mode) is not watched.
    bool watch_carrier = comm_carrier();
    for (;;) {
        for (int i = 0; i <= upload_options.upload_wait; i++)
            poll_line();
        if (watch_carrier && !comm_carrier())
            break;
        if (!tx_wait_abortable())
            break;
        int c = dos_fgetc(s);
        if (c == DOS_NOT_YET) {
            // The line and the abort keys go on being served while the writer is silent.
            comm_wait_any(NOT_YET_WAIT_MS);
            continue;
        }
        if (c < 0)
            break;
        uint8_t b = uint8_t(c);
        if (b == 0x1A)
            continue;
        if (b == 0x0D && !upload_options.upload_cr)
            continue;
        if (b == 0x0A && upload_options.upload_no_lf) {
            if (upload_options.local_echo)
                term_show_byte(b);
            continue;
        }
        comm_put_char(b);
        if (upload_options.local_echo)
            term_show_byte(b);
    }
    file_close_held(s);
}
