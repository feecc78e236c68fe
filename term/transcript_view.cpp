// The F8 loop: browse the transcript in the scroll region until a leave key comes.
// Nothing is read from the line meanwhile; received bytes wait in the driver.
#include "term/console.h"
#include "term/keyboard.h"
#include "term/term.h"

void transcript_view() {
    con_hide_cursor();
    con_view_enter();
    for (;;) {
        while (!key_available()) {
        }
        uint16_t k = read_key();
        if (k >= 'A' && k <= 'Z') k = uint16_t(k + ('a' - 'A'));
        if (k == 'k' || k == 0x10) {
            con_view_back();
        } else if (k == 'j' || k == 0x0E) {
            con_view_forward();
        } else if (k == 'q' || k == 0x1B || k == 0x07 || k == 0x20) {
            break;
        }
    }
    con_view_leave();
    con_show_cursor();
}
