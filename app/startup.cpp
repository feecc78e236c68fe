// Start-up and end: settings, screen save, the words of the command line, the driver,
// the three texts about the program and the key waits that follow them.
#include "app/app.h"
#include "app/settings.h"
#include "comm/comm.h"
#include "comm/hold.h"
#include "term/console.h"
#include "term/keyboard.h"
#include "term/term.h"
#include "xfer/xfer.h"

#include <cstdio>

namespace {

void put_line(const char *text) {
    term_puts(text);
    term_newline();
}

// Ends -h and an invalid option: the text asking for a key is on the screen.
int confirm_and_leave() {
    keyboard_setup();
    wait_any_key();
    keyboard_restore();
    term_pop_state();
    return 0;
}

} // namespace

void print_banner() {
    term_newline();
    put_line("# KOB V.3.21 (Oct.25,1996) --- vt200 & ansi terminal emulator with vek");
    put_line("  Free software, provided as is, without any warranty.");
    term_newline();
}

void print_usage() {
    put_line("Available character set:");
    put_line("  ASCII, JIS X0201, JIS X0208, JIS X0212(subset only for 98)");
    term_newline();
    put_line("Environment variables are:");
    put_line("  `-p<phone_number>' or `KOBPHONE' is your site's phone number.");
    put_line("  `-n<logname>' or `KOBLOGNAME' is your unix logname.");
    put_line("  `-l<logfile>' or `KOBLOGFILE' is your logging file name.");
    put_line("  `-f<filer>' or `FILER' is your favorite filer.");
    put_line("  e.g. KOBPHONE=123-4567, KOBLOGNAME=dabu");
    term_newline();
    put_line("Command options are:");
    put_line("  Coding system: -e, -m ; euc-japan, ms-kanji ; default junet");
    put_line("  Send CR with LF when uploading: -c");
    put_line("  Print LF with CR whenever to display: -a");
    put_line("  Insert wait when uploading: -w<count> ; default zero");
    put_line("  Receive buffer size: -r<bytes> ; default 1024");
    put_line("  Send buffer size: -s<bytes> ; default 1024");
    put_line("  Vek file: aux, aux1, ... ; default aux");
    put_line("  e.g. % kob -e -r64 -s16 aux2");
    term_newline();
}

void print_key_list() {
    put_line("More information: kob -h");
    term_newline();
    put_line("Function key bindings are:");
    put_line("  F1: TERMINATE kob");
    put_line("  F2: Toggle key-pad on/off");
    put_line("  F3: Re/Set coding system: junet, euc-japan, ms-kanji");
    put_line("  F4: Xmodem receive (128bytes/block)");
    put_line("  F5: Download (Download as Date with Shift key)");
    term_newline();
    put_line("  F6: Upload");
    put_line("  F7: Xmodem send (128bytes/block)");
    put_line("  F8: Transcript service");
    put_line("  F9: Call `FILER' or \"vf.exe\"");
    put_line("  F10: Connect to your site and/or login");
    term_newline();
}

void wait_any_key() {
    while (!key_available()) {
    }
    read_key();
}

int kob_main(int nwords, char **words) {
    settings_defaults();
    if (!term_init()) {
        fputs("Sorry, cannot allocate enough memory\n", stderr);
        return 255;
    }
    term_push_state();
    con_status_clear();
    con_clear_area();
    con_home();

    for (int i = 0; i < nwords; ++i) {
        switch (settings_word(words[i])) {
        case WORD_OK: break;
        case WORD_HELP:
            print_banner();
            print_usage();
            term_puts("Push any key to confirm: ");
            return confirm_and_leave();
        case WORD_INVALID:
            print_banner();
            print_usage();
            term_puts("Invalid option: ");
            term_puts(words[i]);
            term_puts(", push any key to confirm: ");
            return confirm_and_leave();
        }
    }

    keyboard_setup();
    if (!comm_open(settings.device_name, settings.recv_buffer_size, settings.send_buffer_size)) {
        print_banner();
        print_usage();
        term_puts("Sorry, cannot open vek, push any key to confirm: ");
        wait_any_key();
    } else {
        term_set_coding(settings.selected_coding);
        status_draw();
        print_banner();
        print_key_list();
        main_loop();
        // A capture still running is closed here, while the line is still bound, so
        // that no captured byte is lost.
        if (capture_on) {
            file_close_held(capture_stream);
            capture_stream = nullptr;
            capture_on = false;
            capture_name[0] = '\0';
        }
        comm_close();
    }
    term_pop_state();
    keyboard_restore();
    return 0;
}
