// Program control.
//
//   entry        kob_main: start-up, the main loop, the end; returns the exit status;
//                kob_last_words, kob_answer: what it leaves for the standard error
//                stream and the standard output
//   statuses     EXIT_NORMAL (also after -h), EXIT_NO_TERMINAL, EXIT_USAGE, EXIT_NO_LINE,
//                EXIT_NO_MEMORY
//   texts        print_banner, print_usage, print_key_list, wait_any_key
//   main loop    main_loop, carrier_seen
//   call clock   call_clock, clock_read, charge_next_deadline, call_clock_start,
//                call_clock_refresh, call_clock_stop, call_log_append
//   status       status_draw
//   pty lines    pty_locale: the locale for programs on a pty: line; locale_coding: the
//                coding system of the user's LC_CTYPE
#pragma once
#include <cstdint>
#include <ctime>

constexpr int EXIT_NORMAL = 0;
constexpr int EXIT_NO_TERMINAL = 1; // standard input or output not a terminal, or one that
                                    // cannot move the cursor
constexpr int EXIT_USAGE = 2;       // an invalid option
constexpr int EXIT_NO_LINE = 3;     // the line cannot be opened
constexpr int EXIT_NO_MEMORY = 255;

// Runs on a machine that is on and a host layer that has started (app/main.cpp).
int kob_main(int nwords, char **words);
// What kob_main has to say on the standard error stream ("kob: cannot open ...", lines that
// end in LF; "" when nothing), to be written once the user's terminal is a normal terminal
// again, after the host layer has stopped.
const char *kob_last_words();
// What kob_main has to say on the standard output (the --version line; "" when nothing),
// written there at the same time.
const char *kob_answer();
void print_banner();
void print_usage();
void print_key_list();
void wait_any_key();

extern bool carrier_seen;
void main_loop();

struct call_clock_rec {
    int32_t call_begin = 0;
    struct tm call_begin_tm = {};
    int32_t clock_now = 0;
    int32_t charge_deadline = 0;
    int16_t charge = 0;
};
extern call_clock_rec call_clock;
int32_t clock_read();
void charge_next_deadline(int32_t t);
void call_clock_start();
void call_clock_refresh();
void call_clock_stop();
void call_log_append(int32_t end_time, int16_t charge, const char *file_name);

void status_draw();

// The first locale of the system that speaks coding (CODING_*): ja_JP.eucJP, ja_JP.SJIS or
// ja_JP.SHIFT_JIS, ja_JP.UTF-8 or C.UTF-8; nullptr for junet or when the system has none.
const char *pty_locale(uint8_t coding);
// The coding system of the user's LC_CTYPE: UTF-8 utf-8, EUC-JP euc-japan, Shift_JIS (and
// CP932) ms-kanji; junet for any other character set and for a locale the system lacks.
uint8_t locale_coding();
