// The XMODEM front ends (F4, F7): the name at the prompt, the file, the messages around the
// transfer, the bell on failure. Both directions differ only in the mode, the text and the
// transfer they run.
#include <cstring>

#include "term/console.h"
#include "term/term.h"
#include "xfer/xfer.h"

namespace {

bool transfer_file(const char *name, bool sending) {
    dos_stream *s = dos_fopen(name, sending ? "rb" : "wb");
    if (!s) {
        term_puts("Could not found the file");
        term_newline();
        return false;
    }
    term_puts(sending ? "Sending file: " : "Receiving file: ");
    term_puts(name);
    term_newline();
    bool ok = sending ? xmodem_send(s) : xmodem_receive(s);
    if (ok) {
        term_newline();
        term_puts("File transfer terminated");
        term_newline();
    }
    dos_fclose(s);
    return ok;
}

void transfer_command(bool sending) {
    char name[NAME_BUFFER];
    strcpy(name, sending ? "Xsend: " : "Xrecv: ");
    status_prompt(0, name);
    if (!name[0])
        return;
    if (!transfer_file(name, sending))
        con_bell();
}

} // namespace

bool xmodem_send_file(const char *name) { return transfer_file(name, true); }
bool xmodem_recv_file(const char *name) { return transfer_file(name, false); }
void xmodem_send_command() { transfer_command(true); }
void xmodem_recv_command() { transfer_command(false); }
