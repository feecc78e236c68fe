// Escape and control sequences: ISO 2022 designations, the VT100/ANSI subset, and the
// ends of broken sequences. Nothing is ever answered to the host.
#include "term/console.h"
#include "term/term.h"

namespace {

uint16_t last_line() { return uint16_t(term_first_line + term_lines - 1); }

// Counts where 0 means 1.
uint16_t count(uint16_t n) { return n ? n : 1; }

// CUP and DECSTBM values: 0 or 32768 and above stand for `zero_as`, and none exceeds `max`.
uint16_t position(uint16_t n, uint16_t zero_as, uint16_t max) {
    if (n == 0 || n >= 32768) n = zero_as;
    return n > max ? max : n;
}

void end_sequence() { term.esc_active = false; }

void designate(uint8_t b) {
    term.esc_active = term.designating = false;
    if (term.designate_single) {
        switch (b) {
        case 'B': term.charset = CS_ASCII; break;
        case 'J': term.charset = CS_X0201_ROMAN; break;
        case 'I': term.charset = CS_X0201_KANA; break;
        default: break;
        }
        return;
    }
    switch (b) {
    case '(': term.esc_active = term.designating = true; break; // ESC $ ( F as ESC $ F
    case '@':
    case 'B': term.charset = CS_X0208; break;
    case 'D': term.charset = CS_X0212; break;
    case 'A': term.charset = CS_GB2312; break;
    case 'C': term.charset = CS_KSC5601; break;
    default: break;
    }
}

void select_rendition(uint16_t n) {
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
    if (n == 4) term.insert_mode = on;
    else if (n == 1) term.keypad_mode = on;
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

void control_final(uint8_t b) {
    uint16_t n = term.param_last;
    uint16_t col = con_get_col(), line = con_get_line();
    switch (b) {
    case 'A': // CUU
        n = count(n);
        con_set_cursor(col, line >= term_first_line + n ? uint16_t(line - n) : term_first_line);
        break;
    case 'B': // CUD
        n = count(n);
        con_set_cursor(col, line + n <= last_line() ? uint16_t(line + n) : last_line());
        break;
    case 'C': // CUF
        n = count(n);
        con_set_cursor(col + n < term_cols ? uint16_t(col + n) : uint16_t(term_cols - 1), line);
        break;
    case 'D': // CUB
        n = count(n);
        con_set_cursor(col > n ? uint16_t(col - n) : 0, line);
        break;
    case 'H': // CUP
        con_set_cursor(uint16_t(position(n, 1, term_cols) - 1),
                       uint16_t(term_first_line + position(term.param_prev, 1, term_lines) - 1));
        break;
    case 'J': // ED
        if (n == 2) con_home();
        con_erase_eol();
        con_erase_below();
        break;
    case 'K': con_erase_eol(); break; // EL
    case 'L':                         // IL
        for (n = lines_to_bottom(count(n)); n; --n) con_insert_line();
        break;
    case 'M': // DL
        for (n = lines_to_bottom(count(n)); n; --n) con_delete_line();
        break;
    case 'P': // DCH
        n = count(n);
        if (n > term_cols - col) n = uint16_t(term_cols - col);
        for (; n; --n) con_delete_char();
        break;
    case '@': con_insert_chars(count(n)); break;          // ICH
    case 'h': set_mode(n, true); break;                   // SM
    case 'l': set_mode(n, false); break;                  // RM
    case 'm': select_rendition(n); break;                 // SGR
    case 'r': set_region(term.param_prev, n); break;      // DECSTBM
    case 's': term.saved_col = col, term.saved_line = line; break; // save cursor
    case 'u': con_set_cursor(term.saved_col, term.saved_line); break; // restore cursor
    case 'g': break;                                      // TBC: fixed tab stops
    default: break;                                       // not handled; consumed
    }
    end_sequence();
}

void control_sequence(uint8_t b) {
    if (b >= '0' && b <= '9') {
        term.param_last = uint16_t(term.param_last * 10 + (b - '0'));
    } else if (b == ';') {
        term.param_prev = term.param_last;
        term.param_last = 0;
    } else if (b != '?') { // a private marker is skipped wherever it stands
        control_final(b);
    }
}

void escape(uint8_t b) {
    switch (b) {
    case '[': term.csi_active = true; return; // CSI
    case '(':                                 // designate a one-byte set
        term.designating = term.designate_single = true;
        return;
    case '$': // designate a two-byte set
        term.designating = true;
        term.designate_single = false;
        return;
    case '7': // DECSC
        term.saved_col = con_get_col();
        term.saved_line = con_get_line();
        break;
    case '8': con_set_cursor(term.saved_col, term.saved_line); break; // DECRC
    case 'D': con_scroll_up(); break;                                 // IND
    case 'M': con_scroll_down(); break;                               // RI
    case 'H': break;                                                  // HTS: fixed tab stops
    case '>': break;                                                  // DECKPNM
    default: break;                                                   // consumed
    }
    end_sequence();
}

} // namespace

void term_escape(uint8_t b) {
    if (term.designating) designate(b);
    else if (term.csi_active) control_sequence(b);
    else escape(b);
}
