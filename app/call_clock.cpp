// The call clock: carrier to carrier loss, the charge by units of time, the call log.
#include "app/app.h"
#include "app/settings.h"
#include "comm/hold.h"
#include "platform/dos/dos.h"

#include <cstdio>

call_clock_rec call_clock;

namespace {

constexpr int16_t CHARGE_PER_UNIT = 10;
constexpr int32_t UNIT_DAY = 180;
constexpr int32_t UNIT_NIGHT = 240; // 23:00 to 07:59, and Saturdays and Sundays

// Calendar-time differences wrap like the clock's 32 bits do.
int32_t seconds_between(int32_t from, int32_t to) { return int32_t(uint32_t(to) - uint32_t(from)); }

} // namespace

int32_t clock_read() {
    line_hold();
    int32_t t = dos_time();
    line_release();
    return t;
}

void charge_next_deadline(int32_t t) {
    struct tm lt = {};
    dos_localtime(t, &lt);
    bool night = lt.tm_wday == 0 || lt.tm_wday == 6 || lt.tm_hour < 8 || lt.tm_hour == 23;
    call_clock.charge_deadline = int32_t(uint32_t(t) + uint32_t(night ? UNIT_NIGHT : UNIT_DAY));
}

void call_clock_start() {
    int32_t t = clock_read();
    call_clock.call_begin = t;
    call_clock.clock_now = t;
    dos_localtime(t, &call_clock.call_begin_tm);
    call_clock.charge = int16_t(call_clock.charge + CHARGE_PER_UNIT);
    charge_next_deadline(call_clock.call_begin);
}

void call_clock_refresh() {
    if (!carrier_seen) return;
    int32_t t = clock_read();
    call_clock.clock_now = t;
    // One unit at most per refresh; the next unit begins at the old deadline.
    if (seconds_between(t, call_clock.charge_deadline) < 0) {
        call_clock.charge = int16_t(call_clock.charge + CHARGE_PER_UNIT);
        charge_next_deadline(call_clock.charge_deadline);
    }
}

void call_clock_stop() {
    int32_t t = clock_read();
    call_clock.charge_deadline = t;
    call_log_append(t, call_clock.charge, settings.log_file_name);
    call_clock.charge = 0;
}

void call_log_append(int32_t end_time, int16_t charge, const char *file_name) {
    bool existed = dos_file_exists(file_name);
    dos_stream *s = file_open_held(file_name, "a+");
    if (!s) return; // the record is lost, silently
    if (!existed) {
        dos_fputs(s, "  Date     Begin    End     Total    Charge\n");
        dos_fputs(s, "--------  ------- -------  -------  --------\n");
    }
    struct tm end = {};
    dos_localtime(end_time, &end);
    const struct tm &begin = call_clock.call_begin_tm;
    int32_t total = seconds_between(call_clock.call_begin, end_time);
    char line[96];
    snprintf(line, sizeof line, "%02d/%02d/%02d  (%02d:%02d)-(%02d:%02d)  [%02d:%02d]  {\\%4d}\n",
             begin.tm_year, begin.tm_mon + 1, begin.tm_mday, begin.tm_hour, begin.tm_min,
             end.tm_hour, end.tm_min, int(total / 3600), int(total % 3600 / 60), int(charge));
    dos_fputs(s, line);
    file_close_held(s);
}
