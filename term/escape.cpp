// Escape and control sequences: ISO 2022 designations, the VT100/ANSI subset, and the
// ends of broken sequences. Nothing is ever answered to the host. Where a sequence stands is
// term.parse (parse_state, term/term.h); each state has its case in term_escape.
#include "term/console.h"
#include "term/keyboard.h"
#include "term/term.h"

bool term_host_colours;

namespace {

uint16_t last_line() {
    return uint16_t(term_first_line + term_lines - 1);
}

// Counts where 0 means 1.
uint16_t count(uint16_t n) {
    return n ? n : 1;
}

// CUP and DECSTBM values: 0 or 32768 and above stand for `zero_as`, and none exceeds `max`.
uint16_t position(uint16_t n, uint16_t zero_as, uint16_t max) {
    if (n == 0 || n >= 32768) n = zero_as;
    return n > max ? max : n;
}

void end_sequence() {
    term.parse = PARSE_GROUND;
}

// The final of ESC ( F: a one-byte set.
[[gnu::noinline]] void designate_one(uint8_t b) {
    end_sequence();
    switch (b) {
    case 'B': term.charset = CS_ASCII; return;       // ESC ( B
    case 'J': term.charset = CS_X0201_ROMAN; return; // ESC ( J
    case 'I': term.charset = CS_X0201_KANA; return;  // ESC ( I
    default: return;                                 // any other: nothing
    }
}

// The final of ESC $ F: a two-byte set; ESC $ ( F acts as ESC $ F.
[[gnu::noinline]] void designate_two(uint8_t b) {
    if (b == '(') return; // ESC $ ( : the final comes next, whatever "(" came before it
    end_sequence();
    switch (b) {
    case '@':                                        // ESC $ @
    case 'B': term.charset = CS_X0208; return;       // ESC $ B
    case 'D': term.charset = CS_X0212; return;       // ESC $ D
    case 'A': term.charset = CS_GB2312; return;      // ESC $ A
    case 'C': term.charset = CS_KSC5601; return;     // ESC $ C
    default: return;                                 // any other: nothing
    }
}

// The host's colours (term_host_colours): SGR keeps a rendition of flags, foreground and
// background, and the console's is composed from it. 1, 4, 5 and 7 replace the flags, as
// without the colours, and leave the colours; a foreground colour changes only itself; a
// background colour shows as reverse video in that colour (the machines' text screens have
// no background colour), and under reverse video, which swaps it back, as text in that
// colour; black and the default background show as none; 0 and the other values reset.
constexpr uint8_t SGR_NONE = 0xFF;
constexpr int SGR_VALUES = 108;

// What each value does to the rendition (flags, foreground << 8, background << 16): it
// keeps the bits of keep and adds those of put. Values from 108 on reset, as the unlisted
// ones below do.
struct sgr_effect {
    uint32_t keep, put;
};
constexpr sgr_effect SGR_RESET = {0, 0x00FFFF00};

struct sgr_table {
    sgr_effect effect[SGR_VALUES] = {};
    constexpr sgr_table() {
        for (auto &e : effect) e = SGR_RESET;
        // ANSI colours (black, red, green, yellow, blue, magenta, cyan, white) as the
        // machines' colour bits (1 blue, 2 red, 4 green).
        constexpr uint8_t machine[8] = {0, 2, 4, 6, 1, 3, 5, 7};
        for (int i = 0; i < 8; ++i) {
            effect[30 + i] = effect[90 + i] = {0xFF00FF, uint32_t(machine[i]) << 8};
            uint32_t bg = i == 0 ? SGR_NONE : machine[i]; // black shows no background
            effect[40 + i] = effect[100 + i] = {0x00FFFF, bg << 16};
        }
        effect[39] = {0xFF00FF, uint32_t(SGR_NONE) << 8};
        effect[49] = {0x00FFFF, uint32_t(SGR_NONE) << 16};
        effect[1] = {0xFFFF00, ATTR_BOLD};
        effect[4] = {0xFFFF00, ATTR_UNDERLINE};
        effect[5] = {0xFFFF00, ATTR_BLINK};
        effect[7] = {0xFFFF00, ATTR_REVERSE};
    }
};
constexpr sgr_table SGR_TABLE;

[[gnu::always_inline]] inline uint32_t sgr_apply(uint32_t rendition, uint16_t n) {
    const sgr_effect &e = n < SGR_VALUES ? SGR_TABLE.effect[n] : SGR_RESET;
    return (rendition & e.keep) | e.put;
}

// The two values that a sequence keeps, in order; a sequence of one value leaves prev at 0,
// which is therefore not applied. Then the console's rendition from the result.
[[gnu::noinline]] void host_rendition(uint16_t prev, uint16_t last) {
    uint32_t r = term.sgr_rendition;
    if (prev) r = sgr_apply(r, prev);
    r = sgr_apply(r, last);
    term.sgr_rendition = r;
    uint8_t flags = uint8_t(r), fg = uint8_t(r >> 8), bg = uint8_t(r >> 16);
    if (bg != SGR_NONE) return con_set_host_rendition(uint8_t(flags ^ ATTR_REVERSE), bg);
    if (fg != SGR_NONE) return con_set_host_rendition(flags, fg);
    if (flags == 0) { // the normal rendition, as ESC [ 0 m after every coloured word
        con_set_attr(0);
        con_set_colour(COLOUR_NORMAL);
        return;
    }
    con_set_attr(flags);
    con_set_colour(flags & ATTR_REVERSE ? COLOUR_REVERSE : COLOUR_NORMAL);
}

void select_rendition(uint16_t n) {
    if (term_host_colours) return host_rendition(term.param_prev, n);
    switch (n) {
    case 1: con_set_attr(ATTR_BOLD); break;
    case 4: con_set_attr(ATTR_UNDERLINE); break;
    case 5: con_set_attr(ATTR_BLINK); break;
    case 7:
        con_set_attr(ATTR_REVERSE);
        con_set_colour(COLOUR_REVERSE);
        break;
    default:
        con_set_attr(0);
        con_set_colour(COLOUR_NORMAL);
        break;
    }
}

void set_mode(uint16_t n, bool on) {
    if (n == 4)
        term.insert_mode = on;
    else if (n == 1)
        keypad_mode = on;
}

void set_region(uint16_t top, uint16_t bottom) {
    top = position(top, 1, term_lines);
    bottom = position(bottom, term_lines, term_lines);
    if (top < bottom)
        con_set_region(uint16_t(term_first_line + top - 1), uint16_t(term_first_line + bottom - 1));
}

// Lines from the cursor line to scroll_bottom: more repeats of IL or DL change nothing.
uint16_t lines_to_bottom(uint16_t n) {
    uint16_t line = con_get_line();
    uint16_t room = line <= scroll_bottom ? uint16_t(scroll_bottom - line + 1) : 1;
    return n < room ? n : room;
}

// The cursor moves stop at the edges of the terminal area, not of the region.
void cursor_up(uint16_t n) {
    uint16_t line = con_get_line();
    con_set_cursor(con_get_col(),
                   line >= term_first_line + n ? uint16_t(line - n) : term_first_line);
}

void cursor_down(uint16_t n) {
    uint16_t line = con_get_line();
    con_set_cursor(con_get_col(), line + n <= last_line() ? uint16_t(line + n) : last_line());
}

void cursor_right(uint16_t n) {
    uint16_t col = con_get_col();
    con_set_cursor(col + n < term_cols ? uint16_t(col + n) : uint16_t(term_cols - 1),
                   con_get_line());
}

void cursor_left(uint16_t n) {
    uint16_t col = con_get_col();
    con_set_cursor(col > n ? uint16_t(col - n) : 0, con_get_line());
}

// Line and column from 1; a single parameter is the column.
void cursor_position(uint16_t line, uint16_t col) {
    con_set_cursor(uint16_t(position(col, 1, term_cols) - 1),
                   uint16_t(term_first_line + position(line, 1, term_lines) - 1));
}

[[gnu::noinline]] void erase_display(uint16_t n) {
    if (n == 2) con_home();
    con_erase_eol();
    con_erase_below();
}

[[gnu::noinline]] void insert_lines(uint16_t n) {
    for (n = lines_to_bottom(n); n; --n)
        con_insert_line();
}

[[gnu::noinline]] void delete_lines(uint16_t n) {
    for (n = lines_to_bottom(n); n; --n)
        con_delete_line();
}

[[gnu::noinline]] void delete_chars(uint16_t n) {
    uint16_t room = uint16_t(term_cols - con_get_col());
    for (n = n < room ? n : room; n; --n)
        con_delete_char();
}

void save_cursor() {
    term.saved_col = con_get_col();
    term.saved_line = con_get_line();
}

void restore_cursor() {
    con_set_cursor(term.saved_col, term.saved_line);
}

// The final byte of a control sequence; every final ends it. The sequence ends first, since
// no effect looks at it: each case is then the last call, and the common ones cost no more
// than themselves.
[[gnu::noinline]] void control_final(uint8_t b) {
    uint16_t n = term.param_last;
    end_sequence();
    switch (b) {
    case 'A': return cursor_up(count(n));                 // CUU
    case 'B': return cursor_down(count(n));               // CUD
    case 'C': return cursor_right(count(n));              // CUF
    case 'D': return cursor_left(count(n));               // CUB
    case 'H': return cursor_position(term.param_prev, n); // CUP
    case 'J': return erase_display(n);                    // ED
    case 'K': return con_erase_eol();                     // EL
    case 'L': return insert_lines(count(n));              // IL
    case 'M': return delete_lines(count(n));              // DL
    case 'P': return delete_chars(count(n));              // DCH
    case '@': return con_insert_chars(count(n));          // ICH
    case 'h': return set_mode(n, true);                   // SM
    case 'l': return set_mode(n, false);                  // RM
    case 'm': return select_rendition(n);                 // SGR
    case 'r': return set_region(term.param_prev, n);      // DECSTBM
    case 's': return save_cursor();                       // save cursor
    case 'u': return restore_cursor();                    // restore cursor
    case 'g': return;                                     // TBC: the tab stops are fixed
    default: return;                                      // anything else: consumed
    }
}

// A parameter byte of a control sequence into last and prev: a digit, ';', or the private
// marker '?', which is skipped wherever it stands. False for every other byte: the final.
[[gnu::always_inline]] inline bool parameter(uint8_t b, uint16_t &last, uint16_t &prev) {
    if (b >= '0' && b <= '9')
        last = uint16_t(last * 10 + (b - '0'));
    else if (b == ';')
        prev = last, last = 0;
    else if (b != '?')
        return false;
    return true;
}

void control_sequence(uint8_t b) {
    if (!parameter(b, term.param_last, term.param_prev)) control_final(b);
}

// The byte after ESC, but '[' (CSI), which term_escape takes itself.
[[gnu::noinline]] void escape(uint8_t b) {
    switch (b) {
    case '(': term.parse = PARSE_DESIGNATE_1; return; // ESC ( : a one-byte set
    case '$': term.parse = PARSE_DESIGNATE_2; return; // ESC $ : a two-byte set
    default: break;
    }
    end_sequence(); // the others end it; no effect looks at it
    switch (b) {
    case '7': return save_cursor();     // DECSC
    case '8': return restore_cursor();  // DECRC
    case 'D': return con_scroll_up();   // IND
    case 'M': return con_scroll_down(); // RI
    case 'H': return;                   // HTS: fixed stops
    case '>': return;                   // DECKPNM
    default: return;                    // consumed
    }
}

} // namespace

// The parameter bytes of a control sequence are handled here; the bytes that act (finals,
// designations, escapes) go out of line, so that the bytes before them cost little.
void term_escape(uint8_t b) {
    switch (term.parse) {
    case PARSE_CONTROL: return control_sequence(b);  // ESC [ ... : a parameter or the final
    case PARSE_DESIGNATE_1: return designate_one(b); // ESC ( F
    case PARSE_DESIGNATE_2: return designate_two(b); // ESC $ F, ESC $ ( F
    case PARSE_ESCAPE:
        if (b == '[') { // CSI, the byte after ESC that is by far the most common
            term.parse = PARSE_CONTROL;
            return;
        }
        return escape(b);
    case PARSE_GROUND: return; // outside a sequence no byte comes here
    }
}

// The bytes of a sequence one after another through term_escape leave the parameters, the
// flags and the screen that this leaves. A control sequence: ESC and CSI start it, the
// parameters are gathered in registers, and the final ends it through the same effects. A
// designation (ESC ( F, ESC $ F, ESC $ ( F): its bytes go to term_escape as they come.
// A control byte inside the sequence has effects of its own around it (CR with
// lf_after_cr), so such a sequence is left to the byte-by-byte way, and so is one that
// the block does not hold to its final or whose final is not below top (a coding system
// that decodes the bytes from 0x80 up would not hand such a final on as it came).
const uint8_t *term_escape_run(const uint8_t *p, const uint8_t *end, unsigned top) {
    if (end - p < 3) return p;
    const uint8_t *q = p + 2;
    if (p[1] == '[') {
        uint16_t last = 0, prev = 0;
        while (q != end && parameter(*q, last, prev))
            ++q;
        if (q == end || *q < 0x20 || *q >= top) return p;
        term.parse = PARSE_CONTROL;
        term.param_last = last;
        term.param_prev = prev;
        control_final(*q);
        return q + 1;
    }
    if (p[1] != '(' && p[1] != '$') return p;
    if (p[1] == '$' && *q == '(') ++q;
    if (q == end || *q < 0x20 || *q >= top) return p;
    term.parse = PARSE_ESCAPE;
    term.param_last = term.param_prev = 0;
    for (const uint8_t *b = p + 1; b <= q; ++b)
        term_escape(*b);
    return q + 1;
}
