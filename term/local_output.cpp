// The program's own texts, through the decoder exactly as received text.
#include "term/term.h"

void term_puts(const char *text) {
    while (*text)
        term_decode(uint8_t(*text++));
}

void term_newline() {
    term_decode(0x0D);
    term_decode(0x0A);
}
