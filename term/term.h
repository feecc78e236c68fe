// The terminal emulator, and the file that carries out each part.
//
//   state         term_state, parse_state (here), term (term/save_stack.cpp), CS_*
//                 character sets (term/codes.h)
//   decoding      term_show_byte, term_show_block, term_decode, term_place,
//                 term_set_coding (term/decode.cpp)
//   sequences     term_escape, term_escape_run (term/escape.cpp)
//   local text    term_puts, term_newline (term/local_output.cpp)
//   life          term_init, term_push_state, term_pop_state (term/save_stack.cpp)
//   transcript    transcript_view, the F8 loop (term/transcript_view.cpp)
#pragma once
#include <cstddef>
#include <cstdint>

#include "term/codes.h"

// Where the parser stands (term_escape): outside a sequence, received bytes are placed;
// inside one, each goes to term_escape until the sequence ends.
enum parse_state : uint8_t {
    PARSE_GROUND = 0,  // no sequence
    PARSE_ESCAPE,      // ESC
    PARSE_CONTROL,     // ESC [ and its parameters: a control sequence
    PARSE_DESIGNATE_1, // ESC ( : the final of a one-byte set's designation
    PARSE_DESIGNATE_2, // ESC $ and ESC $ ( : the final of a two-byte set's designation
};

struct term_state {
    uint8_t coding = CODING_JUNET;
    uint8_t charset = CS_ASCII;
    bool lead_pending = false;
    parse_state parse = PARSE_GROUND;
    bool wrap_pending = false;
    bool insert_mode = false;
    bool shift_pending = false;
    bool shift3 = false;
    uint16_t param_last = 0;
    uint16_t param_prev = 0;
    uint8_t lead_byte = 0;
    uint8_t charset_saved = CS_ASCII;
    uint16_t saved_col = 0;
    uint16_t saved_line = 0; // term_init sets it to term_first_line
    // utf-8: the character being assembled, the bytes still to come, the range of the next.
    uint32_t utf8_code = 0;
    uint8_t utf8_need = 0;
    uint8_t utf8_low = 0x80;
    uint8_t utf8_high = 0xBF;
    // The host's colours (term_host_colours): the rendition as SGR left it, which the
    // console's rendition is composed from: the flags in bits 0 to 7, the foreground colour
    // in bits 8 to 15, the background in bits 16 to 23; 0xFF the normal colour, no background.
    uint32_t sgr_rendition = 0x00FFFF00;
};

extern term_state term;
// -a: every CR shown is followed by a LF. Set once by start-up.
extern bool term_lf_after_cr;
// -C: SGR shows the host's colours in the machine's eight. Set once by start-up.
extern bool term_host_colours;

void term_show_byte(uint8_t b);
// n received bytes, shown as term_show_byte would show them one after another: runs of
// characters and whole control sequences at once, every other byte by term_show_byte.
void term_show_block(const uint8_t *p, size_t n);
void term_decode(uint8_t b);
void term_place(uint8_t b);
void term_set_coding(uint8_t coding);
void term_escape(uint8_t b);
// A control sequence or a designation from its ESC at p, with no sequence under way: taken
// whole when it ends within [p, end), holds no control byte and its final byte is below
// top; returns the pointer past it, or p, when the sequence is left to term_show_byte.
const uint8_t *term_escape_run(const uint8_t *p, const uint8_t *end, unsigned top);

void term_puts(const char *text);
void term_newline();

bool term_init();
void term_push_state();
void term_pop_state();

void transcript_view();
