// The file-name prompt: a one-line editor in the status field.
#include <cstring>

#include "term/console.h"
#include "term/keyboard.h"
#include "xfer/xfer.h"

namespace {

constexpr uint16_t FIELD_COLUMNS = 40;

// Draws text at a field column, cut at the field's right edge so that nothing is drawn
// outside the status field (a long "; add? y/n: " question, the mark at the last columns).
void field_put(uint16_t col, const char *text) {
    if (col >= FIELD_COLUMNS)
        return;
    char clipped[FIELD_COLUMNS + 1];
    size_t room = FIELD_COLUMNS - col;
    size_t n = strnlen(text, room);
    memcpy(clipped, text, n);
    clipped[n] = 0;
    con_status_put_text(col, clipped);
}

void field_blank() {
    char blanks[FIELD_COLUMNS + 1];
    memset(blanks, ' ', FIELD_COLUMNS);
    blanks[FIELD_COLUMNS] = 0;
    con_status_put_text(0, blanks);
}

} // namespace

void status_prompt(uint16_t column, char *buffer) {
    field_blank();
    int prompt_len = int(strlen(buffer));
    int pos = prompt_len;
    int count = 0;
    field_put(column, buffer);
    for (;;) {
        field_put(uint16_t(column + pos), "| ");
        while (!key_available()) {
        }
        uint16_t k = read_key();
        if (k == 0x08 || k == 0x7F) {
            if (pos > prompt_len) {
                count--;
                pos--;
            }
        } else if (k == 0x0D) {
            break;
        } else if (k == 0x07) {
            count = 0;
            break;
        } else if (k >= 0x20 && k <= 0x7E) {
            if (pos < PROMPT_COLUMNS) {
                if (column + pos < FIELD_COLUMNS)
                    con_status_put_char(uint16_t(column + pos), uint8_t(k));
                buffer[count++] = char(k);
                pos++;
            }
        }
    }
    field_blank();
    buffer[count] = 0;
}
