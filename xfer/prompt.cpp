// The file-name prompt: a one-line editor in the status field.
//
// The answer takes up to NAME_BUFFER - 1 bytes, stored over the prompt in the caller's
// buffer. The field shows the prompt and the answer in its first PROMPT_COLUMNS columns and
// the cursor mark "| " after them; a line longer than that shows its end, after a '<' that
// says more is to the left. A key that does not fit rings the bell at once.
#include <cstring>

#include "term/console.h"
#include "term/keyboard.h"
#include "xfer/xfer.h"

namespace {

constexpr uint16_t FIELD_COLUMNS = 40;
constexpr int ANSWER_MAX = NAME_BUFFER - 1;
constexpr int PROMPT_MAX = 2 * NAME_BUFFER; // the longest prompt kept whole (the add? question)

void field_blank() {
    char blanks[FIELD_COLUMNS + 1];
    memset(blanks, ' ', FIELD_COLUMNS);
    blanks[FIELD_COLUMNS] = 0;
    con_status_put_text(0, blanks);
}

// The prompt and the answer (line, n bytes) from column on: as much of their end as fits
// before the cursor mark, the mark, and blanks to the field's end.
void field_show(uint16_t column, const char *line, int n) {
    if (column >= FIELD_COLUMNS) return;
    int room = PROMPT_COLUMNS > column ? PROMPT_COLUMNS - column : 0;
    char text[FIELD_COLUMNS + 1];
    int at = 0;
    if (n <= room) {
        memcpy(text, line, size_t(n));
        at = n;
    } else if (room > 0) {
        text[0] = '<';
        memcpy(text + 1, line + n - (room - 1), size_t(room - 1));
        at = room;
    }
    int width = FIELD_COLUMNS - column;
    for (const char *mark = "| "; *mark && at < width; ++mark)
        text[at++] = *mark;
    while (at < width)
        text[at++] = ' ';
    text[at] = 0;
    con_status_put_text(column, text);
}

// The editor of both prompts; with typed, typed text beyond ASCII is taken too.
void prompt(uint16_t column, char *buffer, bool typed) {
    field_blank();
    char line[PROMPT_MAX + NAME_BUFFER];
    char shown[PROMPT_MAX + NAME_BUFFER]; // as the field shows it: '?' for typed text
    bool is_text[NAME_BUFFER] = {};       // which answer bytes came as typed text
    int prompt_len = int(strnlen(buffer, PROMPT_MAX));
    memcpy(line, buffer, size_t(prompt_len));
    memcpy(shown, buffer, size_t(prompt_len));
    int count = 0;
    for (;;) {
        field_show(column, shown, prompt_len + count);
        while (!key_available()) {
        }
        uint16_t k = read_key();
        bool text = typed && (k & 0xFF00) == KEY_TEXT;
        if (k == 0x08 || k == 0x7F) {
            // A run of typed text goes back whole: its bytes do not tell its characters.
            if (count > 0 && is_text[count - 1]) {
                while (count > 0 && is_text[count - 1]) count--;
            } else if (count > 0) {
                count--;
            }
        } else if (k == 0x0D) {
            break;
        } else if (k == 0x07) {
            count = 0;
            break;
        } else if ((k >= 0x20 && k <= 0x7E) || text) {
            if (count < ANSWER_MAX) {
                is_text[count] = text;
                line[prompt_len + count] = char(k & 0xFF);
                shown[prompt_len + count++] = text ? '?' : char(k);
            } else {
                con_bell();
            }
        }
    }
    field_blank();
    memcpy(buffer, line + prompt_len, size_t(count));
    buffer[count] = 0;
}

} // namespace

void status_prompt(uint16_t column, char *buffer) { prompt(column, buffer, false); }

void status_prompt_typed(uint16_t column, char *buffer) { prompt(column, buffer, true); }
