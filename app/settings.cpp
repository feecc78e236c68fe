// The settings record: defaults, environment, and the words of the command line.
#include "app/settings.h"

#include "platform/dos/dos.h"
#include "term/codes.h"

#include <cstring>

// The text fields keep pointers, not copies, so the command line's words must stay in place while
// the record is in use. settings_defaults replaces the whole record, so it has to run before the
// first settings_word; among the words, the last one to set a field wins.
settings_rec settings;

int16_t read_number(const char *text) {
    const char *p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // Too large a number wraps without an error: "70000" gives 4464 and "40000" gives -25536.
    // Reading stops at the first other character, so "64k" is 64, and text without digits is 0.
    uint16_t value = 0; // 16 bits, wrapping
    while (*p >= '0' && *p <= '9') value = uint16_t(value * 10 + (*p++ - '0'));
    if (negative) value = uint16_t(-value);
    return int16_t(value);
}

void settings_defaults() {
    settings = settings_rec{};
    settings.recv_buffer_size = read_number("1024");
    settings.send_buffer_size = read_number("1024");
    settings.phone_number = dos_getenv("KOBPHONE");
    settings.login_name = dos_getenv("KOBLOGNAME");
    if (const char *v = dos_getenv("KOBLOGFILE")) settings.log_file_name = v;
    if (const char *v = dos_getenv("FILER")) settings.filer_command = v;
    // An empty value is passed over here, which leaves the folder at ".".
    if (const char *v = dos_getenv("KOBDOWNLOAD"); v && *v) settings.download_folder = v;
    settings.line_recall = false;
}

word_outcome settings_word(const char *word) {
    if (word[0] != '-') {
        settings.device_name = word;
        return WORD_OK;
    }
    if (std::strcmp(word, "--help") == 0) return WORD_HELP;
    if (std::strcmp(word, "--version") == 0) return WORD_VERSION;
    // An option's value is joined to its letter: "-r64" leaves "64". A lone "-" has no letter to
    // step over, so rest stays on its terminator.
    const char *rest = word[1] ? word + 2 : word + 1;
    switch (word[1]) {
    case 'a': settings.lf_after_cr = true; break;
    case 'b': settings.local_echo = true; break;
    case 'c': settings.upload_cr = true; break;
    case 'd': settings.upload_no_lf = true; break;
    case 'e':
        settings.selected_coding = 1;
        settings.coding_given = true;
        break;
    case 'm':
        settings.selected_coding = 2;
        settings.coding_given = true;
        break;
    case 'u':
        settings.selected_coding = CODING_UTF8;
        // Stays set if -e or -m follows, so F3 still steps through four coding systems.
        settings.utf8 = true;
        settings.coding_given = true;
        break;
    case 'o': settings.line_recall = true; break;
    case 'z': settings.zmodem_autostart = false; break;
    case 'C': settings.host_colours = true; break;
    case 'f': settings.filer_command = rest; break;
    case 'l': settings.log_file_name = rest; break;
    case 'n': settings.login_name = rest; break;
    case 'p': settings.phone_number = rest; break;
    case 'r': settings.recv_buffer_size = read_number(rest); break;
    case 's': settings.send_buffer_size = read_number(rest); break;
    case 'w': settings.upload_wait = read_number(rest); break;
    case 'h': return WORD_HELP;
    default: return WORD_INVALID;
    }
    return WORD_OK;
}
