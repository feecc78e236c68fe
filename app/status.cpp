// The status field: key-pad mark, coding letter, call interval, charge, capture file.
#include "app/app.h"
#include "app/settings.h"
#include "platform/dos/dos.h"
#include "term/console.h"
#include "term/keyboard.h"
#include "term/term.h"
#include "xfer/xfer.h"

#include <cstdio>

namespace {

constexpr uint8_t KEYPAD_MARK = 0xDB; // JIS X0201 katakana RO, a small square
constexpr int FIELD_COLUMNS = 40;

// Puts a text at a column of the field, cut at the field's end.
void put_clipped(uint16_t column, char *text) {
    int room = FIELD_COLUMNS - column;
    int i = 0;
    while (i < room && text[i]) ++i;
    text[i] = '\0';
    con_status_put_text(column, text);
}

} // namespace

void status_draw() {
    con_status_put_text(0, "                                        ");
    if (keypad_mode) con_status_put_char(2, KEYPAD_MARK);

    static const char *const letters[] = {"j", "e", "m", "u"};
    char text[48];
    snprintf(text, sizeof text, "[%s]", letters[settings.selected_coding % 4]);
    con_status_put_text(3, text);

    if (carrier_seen) {
        struct tm now = {};
        dos_localtime(call_clock.clock_now, &now);
        snprintf(text, sizeof text, "(%02d:%02d-%02d:%02d)", call_clock.call_begin_tm.tm_hour,
                 call_clock.call_begin_tm.tm_min, now.tm_hour, now.tm_min);
        con_status_put_text(6, text);
    } else {
        con_status_put_text(6, "(__:__-__:__)");
    }

    // A charge of five digits or a negative one widens the text; it may reach column 27,
    // where a capture name is written over it.
    snprintf(text, sizeof text, "{\\%4d}", int(call_clock.charge));
    put_clipped(19, text);

    // A name longer than twelve characters shows its first twelve.
    if (capture_on) {
        snprintf(text, sizeof text, "[%12.12s]", capture_name);
        con_status_put_text(26, text);
    }
}
