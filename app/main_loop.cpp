// The main loop: received bytes first, then the carrier, the clock refresh, the key-pad
// mark and one key; the command keys.
//
// Leaving on a line that hangs up when closed (a pty, TCP, the emulated modem) ends the
// call, so a call in progress is logged then; a serial port's modem may stay on line, and
// its call is not. When the user's own shell behind aux ends, the program ends with it.
#include <cstdio>

#include "app/app.h"
#include "app/settings.h"
#include "comm/comm.h"
#include "comm/hold.h"
#include "platform/dos/dos.h"
#include "platform/machine/wait.h"
#include "platform/utf8.h"
#include "term/codes.h"
#include "term/console.h"
#include "term/keyboard.h"
#include "term/term.h"
#include "xfer/xfer.h"
#include "xfer/zmodem.h"

bool carrier_seen;

namespace {

// The key-pad mode the status line last showed; lives for the whole run.
bool keypad_seen;

// Line recall: the printable bytes typed since the last CR, LF or CTRL+U, and the line
// recorded at the last CR.
constexpr uint16_t EDIT_MAX = 254;
uint8_t edit_line[256];
uint16_t edit_index;
uint8_t recall_line[256];

// The bytes that a character beginning with b takes in coding system coding, outside
// junet's two-byte sets.
uint16_t char_bytes(uint8_t b, uint8_t coding) {
    switch (coding) {
    case CODING_EUC: return b == 0x8F ? 3 : b == 0x8E || b >= 0xA1 ? 2 : 1;
    case CODING_SJIS: return sjis_lead(b) ? 2 : 1;
    case CODING_UTF8: return uint16_t(utf8_length(b) ? utf8_length(b) : 1);
    default: return 1;
    }
}

// BS takes the edit line's last character back whole, as the host's line editing does: the
// line is read from its start, which is where a character begins. A junet designation is no
// character; those after the last character stay, so the set in force after it is kept.
void edit_line_back(uint8_t coding) {
    uint16_t at = 0, begin = edit_index, end = edit_index;
    bool two_byte = false;
    while (at < edit_index) {
        uint8_t b = edit_line[at];
        if (coding == CODING_JUNET && b == 0x1B) { // ESC, intermediates, final
            uint16_t i = uint16_t(at + 1);
            while (i < edit_index && edit_line[i] >= 0x20 && edit_line[i] <= 0x2F)
                ++i;
            if (i < edit_index) two_byte = edit_line[at + 1] == '$';
            at = uint16_t(i + 1);
            continue;
        }
        uint16_t n = coding == CODING_JUNET ? (two_byte ? 2 : 1) : char_bytes(b, coding);
        begin = at;
        end = at = uint16_t(at + n < edit_index ? at + n : edit_index);
    }
    if (begin == edit_index) return; // no character to take back
    uint16_t tail = uint16_t(edit_index - end);
    for (uint16_t i = 0; i < tail; ++i)
        edit_line[begin + i] = edit_line[end + i];
    edit_index = uint16_t(begin + tail);
}

// F10: dial without carrier, send the login name in the first 30 seconds of a call.
void dial_or_login() {
    if (comm_carrier()) {
        if (!settings.login_name) return;
        call_clock.clock_now = clock_read();
        if (int32_t(uint32_t(call_clock.clock_now) - uint32_t(call_clock.call_begin)) < 30) {
            send_text(settings.login_name);
            comm_put_char(0x0D);
        }
        return;
    }
    if (!settings.phone_number) return;
    send_text("atd");
    send_text(settings.phone_number);
    comm_put_char(0x0D);
}

// F9: the filer runs through the command interpreter on a saved screen; the capture
// file gets its buffered bytes first, so that the filer sees them.
void run_filer() {
    term_push_state();
    keyboard_restore();
    if (capture_on) dos_fflush(capture_stream);
    dos_system(settings.filer_command);
    keyboard_setup();
    term_pop_state();
    // A flush that failed ends the capture now, on the screen that came back.
    if (capture_end_if_failed()) status_draw();
}

// Records the key in the edit line. True when the key was LF and the recorded line has
// been sent in its place.
bool line_recall_key(uint16_t k) {
    switch (k) {
    case 0x08: edit_line_back(settings.selected_coding); return false;
    case 0x15: edit_index = 0; return false;
    case 0x0D:
        edit_line[edit_index] = 0;
        edit_index = 0;
        for (int i = 0; i < 256; ++i) recall_line[i] = edit_line[i];
        return false;
    case 0x0A:
        comm_put_char(0x15);
        edit_index = 0;
        send_text(reinterpret_cast<const char *>(recall_line));
        comm_put_char(0x0D);
        return true;
    default:
        if (edit_index < EDIT_MAX && int16_t(k) >= 0x20) edit_line[edit_index++] = uint8_t(k);
        return false;
    }
}

// Keys read while the line would not take a typed byte, in the order typed: the main loop
// takes them before the keyboard's. Room for a long paste; a key beyond it rings the bell
// once and is dropped, and F1 among them still leaves.
constexpr uint32_t AHEAD_MAX = 65536;
uint16_t ahead[AHEAD_MAX];
uint32_t ahead_head, ahead_count;
bool ahead_overflowed; // the bell has rung for the keys dropped since the line took one

uint16_t next_key() {
    if (ahead_count == 0) return read_key();
    uint16_t k = ahead[ahead_head];
    ahead_head = (ahead_head + 1) % AHEAD_MAX;
    --ahead_count;
    return k;
}

// While the line takes bytes, keys wait where they are (the terminal keeps what the
// keyboard has no room for), so that a paste arrives whole however long it is. Once the
// line has taken nothing for STUCK_NS, the keys are read ahead, F1 among them; a full
// send ring is then waited on TX_WAIT_MS at a time, which a key or a received byte ends.
constexpr int64_t STUCK_NS = 20'000'000;
constexpr int TX_WAIT_MS = 50;

// Sends a typed key; false when F1 was typed while the line would not take it. Until the
// line takes the byte, what the host sends is shown (a host that echoes cannot stop us
// both) and, once it is stuck, the keys are read ahead, so that F1 leaves however long
// the far end reads nothing. The break flag gives the byte up.
bool ordinary_key(uint16_t k) {
    if (settings.line_recall && line_recall_key(k)) return true;
    uint8_t b = uint8_t(k);
    int64_t stuck_at = 0; // when the line counts as stuck, 0 before the first wait
    while (!comm_tx_ready()) {
        if (dos_break_requested()) return true;
        if (uint16_t n = comm_read_block()) {
            if (capture_show_block(rx_block, n)) status_draw();
            continue;
        }
        int64_t now = platform_now_ns();
        if (stuck_at == 0) stuck_at = now + STUCK_NS;
        if (now < stuck_at) {
            platform_wait(stuck_at, WANT_TX_ROOM | WANT_RX);
            continue;
        }
        bool read_any = false;
        while (key_available()) {
            uint16_t next = read_key();
            read_any = true;
            if (next == KEY_F1) return false;
            if (ahead_count < AHEAD_MAX) {
                ahead[(ahead_head + ahead_count++) % AHEAD_MAX] = next;
            } else if (!ahead_overflowed) {
                ahead_overflowed = true;
                con_bell();
            }
        }
        if (!read_any) comm_tx_wait(TX_WAIT_MS);
    }
    ahead_overflowed = false;
    comm_put_char(b);
    if (settings.local_echo) term_show_byte(b);
    return true;
}

// What a break or a DTR drop did, in the status field where the capture's name goes, until
// the field is drawn again.
void line_control_said(bool done, const char *yes, const char *no) {
    status_draw();
    char text[16];
    std::snprintf(text, sizeof text, "[%s]", done ? yes : no);
    con_status_put_text(26, text);
}

// Acts on one key code; false for F1.
bool command_key(uint16_t k) {
    switch (k) {
    case KEY_F1: return false;
    case KEY_F2:
        keypad_mode = !keypad_mode;
        status_draw();
        break;
    case KEY_F3:
        settings.selected_coding =
            uint8_t((settings.selected_coding + 1) % (settings.utf8 ? 4 : 3));
        term_set_coding(settings.selected_coding);
        status_draw();
        break;
    case KEY_F4:
        xmodem_recv_command();
        status_draw();
        break;
    case KEY_F5:
        capture_command(true);
        status_draw();
        break;
    case KEY_SHIFT_F5:
        capture_command(false);
        status_draw();
        break;
    case KEY_F6:
        upload_command();
        status_draw();
        break;
    case KEY_F7:
        xmodem_send_command();
        status_draw();
        break;
    case KEY_F8: transcript_view(); break;
    case KEY_F9: run_filer(); break;
    case KEY_F10: dial_or_login(); break;
    case KEY_SHIFT_F1: comm_send_xoff(); break;
    case KEY_SHIFT_F2: comm_send_xon(); break;
    case KEY_SHIFT_F3:
        term_puts(comm_xoff_sent() ? "Xoff Sent" : "Xoff Not Sent");
        term_newline();
        break;
    case KEY_SHIFT_F4:
        term_puts(comm_rts_on() ? "RTS ON" : "RTS OFF");
        term_newline();
        break;
    case KEY_SEND_BREAK: line_control_said(comm_send_break(), "BREAK sent", "no BREAK"); break;
    case KEY_DROP_DTR: line_control_said(comm_drop_dtr(), "DTR dropped", "no DTR"); break;
    case KEY_NONE: break;
    default: return ordinary_key(k);
    }
    return true;
}

// The program is leaving: a call that its leaving ends goes into the log.
void leave() {
    if (carrier_seen && comm_hangs_up()) {
        carrier_seen = false;
        call_clock_stop();
    }
}

} // namespace

void main_loop() {
    carrier_seen = false;
    status_draw();
    uint16_t idle_passes = 1;
    edit_index = 0;
    recall_line[0] = 0;
    ahead_head = ahead_count = 0;
    ahead_overflowed = false;
    for (;;) {
        // The break flag is seen on every pass: a host that never stops sending must not
        // keep the program from ending the ordinary way.
        if (dos_break_requested()) return leave();
        if (uint16_t n = comm_read_block()) {
            // A host's sz or rz starts ZMODEM with its first header.
            if (zm_options.autostart && zmodem_autostart(n, settings.selected_coding)) {
                status_draw();
                continue;
            }
            if (capture_show_block(rx_block, n)) status_draw();
            continue;
        }
        if (bool carrier = comm_carrier(); carrier != carrier_seen) {
            carrier_seen = carrier;
            if (carrier) {
                call_clock_start();
            } else {
                call_clock_stop();
                if (comm_users_session()) return;
            }
            status_draw();
            continue;
        }
        if (idle_passes++ == 0) {
            call_clock_refresh();
            status_draw();
            continue;
        }
        if (keypad_mode != keypad_seen) {
            keypad_seen = keypad_mode;
            status_draw();
            continue;
        }
        if (ahead_count == 0 && !key_available()) continue;
        if (!command_key(next_key())) return leave();
    }
}
