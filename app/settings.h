// The program-wide settings, filled once at start-up from defaults, environment and words.
//
//   settings_rec, settings     the record and its one instance
//   read_number                the number reading of -r, -s, -w and the defaults
//   settings_defaults          steps 1 to 3 of start-up: defaults and environment
//   settings_word              one command-line word; its outcome
#pragma once
#include <cstdint>

struct settings_rec {
    const char *device_name = "aux";
    int16_t recv_buffer_size = 1024;
    int16_t send_buffer_size = 1024;
    const char *phone_number = nullptr; // nullptr: absent
    const char *login_name = nullptr;
    const char *log_file_name = "kob.log";
    const char *filer_command = "vf.exe";
    uint8_t selected_coding = 0;
    bool utf8 = false; // -u: utf-8 is one of the coding systems that F3 steps through
    bool coding_given = false; // -e, -m or -u chose the coding system
    bool host_colours = false; // -C: the host's colours in the machine's eight
    bool lf_after_cr = false;
    bool local_echo = false;
    bool upload_cr = false;
    bool upload_no_lf = false;
    int16_t upload_wait = 0;
    bool line_recall = false;
    bool zmodem_autostart = true;         // -z turns it off
    const char *download_folder = ".";   // KOBDOWNLOAD: where ZMODEM receives
};

extern settings_rec settings;

int16_t read_number(const char *text);
void settings_defaults();

// --help is -h; --version asks for the version line alone.
enum word_outcome { WORD_OK, WORD_HELP, WORD_VERSION, WORD_INVALID };
word_outcome settings_word(const char *word);
