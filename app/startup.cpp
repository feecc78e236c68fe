// Start-up and end: settings, screen save, the words of the command line, the driver,
// the three texts about the program and the key waits that follow them, and the last words
// for the standard error stream.
#include "app/app.h"
#include "app/settings.h"
#include "comm/comm.h"
#include "comm/hold.h"
#include "platform/dos/dos.h"
#include "platform/driver/driver.h"
#include "term/console.h"
#include "term/keyboard.h"
#include "term/term.h"
#include "xfer/xfer.h"
#include "xfer/zmodem.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char *const BANNER[] = {
    "",
    "# KOB V.3.21 (Oct.25,1996) --- vt200 & ansi terminal emulator with vek",
    "  Free software, provided as is, without any warranty.",
    "",
};

// Banner, usage and the question after them fit the 24 lines of the terminal area: the
// options share lines, so that the banner stays on the screen while the key is waited for.
const char *const USAGE[] = {
    "Available character set:",
    "  ASCII, JIS X0201, JIS X0208, JIS X0212(subset only for 98)",
    "",
    "Environment variables are:",
    "  `-p<phone_number>' or `KOBPHONE' is your site's phone number.",
    "  `-n<logname>' or `KOBLOGNAME' is your unix logname.",
    "  `-l<logfile>' or `KOBLOGFILE' is your logging file name.",
    "  `-f<filer>' or `FILER' is your favorite filer.",
    "  e.g. KOBPHONE=123-4567, KOBLOGNAME=dabu",
    "",
    "Command options are:",
    "  Coding system: -e, -m, -u ; euc-japan, ms-kanji, utf-8 ; default junet",
    "  Colours of the host: -C ; no ZMODEM started by the host: -z",
    "  Send CR with LF when uploading: -c",
    "  Print LF with CR whenever to display: -a",
    "  Insert wait when uploading: -w<count> ; default zero",
    "  Receive, send buffer size: -r<bytes>, -s<bytes> ; default 1024",
    "  Vek file: aux, aux1, ... ; default aux, your shell in its locale's coding",
    "  e.g. % kob -e -r64 -s16 aux2",
};

const char *const VERSION = "3.21 (Oct.25,1996)";

void put_line(const char *text) {
    if (*text) term_puts(text);
    term_newline();
}

// What is to be said on the standard error stream, kept whole until the user's terminal is
// a normal terminal again (kob_last_words). A text that finds no memory is dropped.
char *last_words;
size_t last_words_length;

void keep(const char *format, va_list ap) {
    va_list count;
    va_copy(count, ap);
    int n = std::vsnprintf(nullptr, 0, format, count);
    va_end(count);
    if (n <= 0) return;
    char *grown = static_cast<char *>(std::realloc(last_words, last_words_length + size_t(n) + 1));
    if (!grown) return;
    last_words = grown;
    std::vsnprintf(last_words + last_words_length, size_t(n) + 1, format, ap);
    last_words_length += size_t(n);
}

void keep_text(const char *format, ...) __attribute__((format(printf, 1, 2)));
void keep_text(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    keep(format, ap);
    va_end(ap);
}

// One line for the standard error stream, as Unix programs write them: "kob: ...".
void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
void say(const char *format, ...) {
    keep_text("%s: ", program_invocation_short_name);
    va_list ap;
    va_start(ap, format);
    keep(format, ap);
    va_end(ap);
    keep_text("\n");
}

// What is to be said on the standard output (--version), kept like the last words.
char *answer;
size_t answer_length;

void keep_answer(const char *text) {
    size_t n = std::strlen(text);
    char *grown = static_cast<char *>(std::realloc(answer, answer_length + n + 1));
    if (!grown) return;
    answer = grown;
    std::memcpy(answer + answer_length, text, n + 1);
    answer_length += n;
}

// -h where the screen cannot be shown: the same texts as plain lines on the standard output.
void print_help_text() {
    for (const char *line : BANNER)
        std::puts(line);
    for (const char *line : USAGE)
        std::puts(line);
    std::puts("");
    std::fflush(stdout);
}

// Ends -h and an invalid option: the text asking for a key is on the screen. The user's
// terminal is handed back before anything more is said.
void confirm_and_leave() {
    keyboard_setup();
    wait_any_key();
    keyboard_restore();
    term_pop_state();
}

} // namespace

void print_banner() {
    for (const char *line : BANNER)
        put_line(line);
}

void print_usage() {
    for (const char *line : USAGE)
        put_line(line);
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

const char *kob_last_words() {
    return last_words ? last_words : "";
}

const char *kob_answer() {
    return answer ? answer : "";
}

void wait_any_key() {
    while (!key_available()) {
    }
    read_key();
}

int kob_main(int nwords, char **words) {
    settings_defaults();
    if (!term_init()) {
        keep_text("Sorry, cannot allocate enough memory\n");
        return EXIT_NO_MEMORY;
    }
    // The words only fill the settings, so they are read before the screen is prepared:
    // without a terminal, -h and an invalid option still get their answer.
    word_outcome outcome = WORD_OK;
    const char *last_word = nullptr;
    for (int i = 0; i < nwords && outcome == WORD_OK; ++i) {
        last_word = words[i];
        outcome = settings_word(words[i]);
    }

    // The settings that the subsystems below read, handed down once.
    term_lf_after_cr = settings.lf_after_cr;
    term_host_colours = settings.host_colours;
    driver_pty_term = settings.host_colours ? "kob-color" : "kob";
    capture_lf_after_cr = settings.lf_after_cr;
    upload_options = {settings.upload_cr, settings.upload_no_lf, settings.local_echo,
                      settings.upload_wait};
    zm_options.autostart = settings.zmodem_autostart;
    zm_options.folder = settings.download_folder;
    keyboard_char_input = settings.line_recall;
    // The user's shell behind aux, and a pty: line, run a program in the user's locale:
    // without a coding option kob reads what that locale writes, and the program keeps it.
    if (!settings.coding_given && driver_runs_in_users_locale(settings.device_name)) {
        settings.selected_coding = locale_coding();
        settings.utf8 = settings.selected_coding == CODING_UTF8;
        driver_pty_ctype = nullptr;
    } else {
        driver_pty_ctype = pty_locale(settings.selected_coding);
    }
    driver_pty_utf8 = settings.selected_coding == CODING_UTF8;

    // The version is one line on the standard output, with or without a terminal.
    if (outcome == WORD_VERSION) {
        keep_answer(program_invocation_short_name);
        keep_answer(" ");
        keep_answer(VERSION);
        keep_answer("\n");
        return EXIT_NORMAL;
    }
    // Nothing is opened, locked or logged for a terminal that cannot show the screen.
    if (const char *problem = dos_console_problem()) {
        switch (outcome) {
        case WORD_VERSION:
        case WORD_HELP: print_help_text(); return EXIT_NORMAL;
        case WORD_INVALID: say("invalid option: %s", last_word); return EXIT_USAGE;
        case WORD_OK: say("needs a terminal: %s", problem); return EXIT_NO_TERMINAL;
        }
    }
    term_push_state();
    con_status_clear();
    con_clear_area();
    con_home();

    switch (outcome) {
    case WORD_OK:
    case WORD_VERSION: break;
    case WORD_HELP:
        print_banner();
        print_usage();
        term_puts("Push any key to confirm: ");
        confirm_and_leave();
        return EXIT_NORMAL;
    case WORD_INVALID:
        print_banner();
        print_usage();
        term_puts("Invalid option: ");
        term_puts(last_word);
        term_puts(", push any key to confirm: ");
        confirm_and_leave();
        say("invalid option: %s", last_word);
        return EXIT_USAGE;
    }

    keyboard_setup();
    bool opened =
        comm_open(settings.device_name, settings.recv_buffer_size, settings.send_buffer_size);
    if (!opened) {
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
    if (!opened) {
        const char *reason = comm_open_reason();
        if (*reason)
            say("cannot open %s: %s", settings.device_name, reason);
        else
            say("cannot open %s", settings.device_name);
        return EXIT_NO_LINE;
    }
    return EXIT_NORMAL;
}
