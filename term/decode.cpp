// Received bytes into characters: the coding systems, and placing at the cursor with the C0
// controls, line wrap and insert mode.
//
// A block goes through two ways that take turns. The run of the coding system in force
// takes as many bytes as form characters that need none of the rare rules (no sequence,
// wrap, single shift or pair under way, insert mode off, clear of the last column) and
// places them at once, with the line ends (LF, and CR without -a) and whole sequences
// between them; the one byte way (term_show_byte) takes the byte the run stopped at, with
// every rule.
#include "term/console.h"
#include "term/keyboard.h"
#include "term/term.h"
#include "term/utf8_table.h"

bool term_lf_after_cr;

namespace {

constexpr uint8_t BEL = 0x07, BS = 0x08, HT = 0x09, LF = 0x0A, CR = 0x0D, SO = 0x0E, SI = 0x0F,
                  ESC = 0x1B;
constexpr uint8_t SS2 = 0x8E, SS3 = 0x8F;

void new_line() {
    con_carriage_return();
    con_line_feed();
}

// --- placing ---

// The C0 controls that act; false for every other byte, which is a graphic byte.
bool control(uint8_t b) {
    switch (b) {
    case BEL: con_bell(); return true;
    case BS: con_backspace(); return true;
    case HT: con_tab(); return true;
    case LF: con_line_feed(); return true;
    case CR: con_carriage_return(); return true;
    case SO: term.charset = CS_X0201_KANA; return true;
    case SI: term.charset = CS_ASCII; return true;
    case ESC:
        term.parse = PARSE_ESCAPE;
        term.param_last = term.param_prev = 0;
        return true;
    default: return false;
    }
}

// The second byte of a two-byte character: never across the end of a line.
[[gnu::noinline]] void place_pair(uint8_t b) {
    uint16_t last = uint16_t(term_cols - 1);
    term.lead_pending = false;
    if (con_get_col() == last) new_line();
    if (term.insert_mode) con_insert_chars(2);
    if (term.charset == CS_X0212)
        con_put_x0212(term.lead_byte, b);
    else if (term.charset == CS_X0208)
        con_put_x0208(term.lead_byte, b);
    if (con_get_col() == last - 1) {
        con_set_cursor(last, con_get_line());
        term.wrap_pending = true;
    } else {
        con_advance2();
    }
}

// Before a graphic character: the pending wrap. Returns the column the character takes.
[[gnu::always_inline]] inline uint16_t wrap_first() {
    uint16_t col = con_get_col();
    if (term.wrap_pending) {
        term.wrap_pending = false;
        if (col == term_cols - 1) {
            new_line();
            col = 0;
        }
    }
    return col;
}

// After a one-cell character in column col.
[[gnu::always_inline]] inline void advance_one(uint16_t col) {
    if (col == term_cols - 1)
        term.wrap_pending = true;
    else
        con_advance1();
}

// A graphic byte: the pending wrap, the two bytes of a pair, insert mode, the one-byte sets.
[[gnu::always_inline]] inline void place_graphic(uint8_t b) {
    uint16_t col = wrap_first();
    if (term.lead_pending) return place_pair(b);
    if (term.charset & CS_TWO_BYTE) {
        term.lead_pending = true;
        term.lead_byte = b;
        return;
    }
    if (term.insert_mode) con_insert_chars(1);
    if (term.charset == CS_ASCII)
        con_put_ascii(b);
    else if (term.charset == CS_X0201_ROMAN)
        con_put_x0201(b);
    else if (term.charset == CS_X0201_KANA)
        con_put_x0201(b | 0x80);
    else
        con_put_ascii(b); // any other set: as ASCII
    advance_one(col);
}

// A character of a UTF-8 host by its cells (term/utf8_table.h), as a one-cell or two-cell
// character of the same set would be placed. A character other than ASCII inside a sequence
// ends it as any byte that the sequence does not list.
void place_cells(uint16_t cells) {
    if (term.parse != PARSE_GROUND) return term_escape(0xFF);
    if (cells == 0) return;
    uint8_t c1 = uint8_t(cells >> 8 & 0x7F), c2 = uint8_t(cells & 0x7F);
    if (c1 == 0) {
        term.charset = cells >= 0xA1 ? CS_X0201_KANA : CS_X0201_ROMAN;
        return place_graphic(uint8_t(cells & 0x7F));
    }
    term.charset = (cells & UTF8_X0212) ? CS_X0212 : CS_X0208;
    if (cells & UTF8_ONE_COLUMN) {
        uint16_t col = wrap_first();
        if (term.insert_mode) con_insert_chars(1);
        con_put_x0208_left(c1, c2);
        return advance_one(col);
    }
    place_graphic(c1);
    place_graphic(c2);
}

[[gnu::noinline]] void place_other(uint8_t b) {
    if (term.parse != PARSE_GROUND) return term_escape(b);
    if (b < 0x20 && control(b)) return;
    place_graphic(b);
}

// term_place, in line in the decoders: a graphic byte outside a sequence, the most common,
// is placed here, the others out of line.
[[gnu::always_inline]] inline void place(uint8_t b) {
    if (b >= 0x20 && term.parse == PARSE_GROUND)
        place_graphic(b);
    else
        place_other(b);
}

// --- the one byte way of each coding system ---

void decode_euc(uint8_t b) {
    if (b == SS3) {
        term.shift3 = term.shift_pending = true;
        term.charset_saved = term.charset;
        term.charset = CS_X0212;
    } else if (b == SS2) {
        term.shift_pending = true;
        term.shift3 = false;
        term.charset_saved = term.charset;
        term.charset = CS_X0201_KANA;
    } else if (term.shift3) {
        place(b & 0x7F);
        if (term.shift_pending) {
            term.shift_pending = false; // the first of the two bytes
        } else {
            term.shift3 = false;
            term.charset = term.charset_saved;
        }
    } else if (term.shift_pending) {
        term.shift_pending = false;
        place(b & 0x7F);
        term.charset = term.charset_saved;
    } else if (b > 0x80) {
        term.charset = CS_X0208;
        place(b & 0x7F);
    } else {
        term.charset = CS_ASCII;
        place(b);
    }
}

void decode_sjis(uint8_t b) {
    if (term.lead_pending) {
        term.lead_pending = false;
        term.charset = CS_X0208;
        uint16_t jis = sjis_to_jis(term.lead_byte, b);
        place(uint8_t(jis >> 8));
        place(uint8_t(jis));
    } else if (sjis_lead(b)) {
        term.lead_pending = true;
        term.lead_byte = b;
    } else {
        term.charset = b >= 0x80 ? CS_X0201_KANA : CS_ASCII;
        place(b);
    }
}

void decode_utf8(uint8_t b) {
    if (term.utf8_need) {
        if (b >= term.utf8_low && b <= term.utf8_high) {
            term.utf8_code = term.utf8_code << 6 | (b & 0x3F);
            term.utf8_low = 0x80;
            term.utf8_high = 0xBF;
            if (--term.utf8_need == 0) place_cells(utf8_cells_of(term.utf8_code));
            return;
        }
        // What came so far is one invalid part; the byte starts anew.
        term.utf8_need = 0;
        place_cells(UTF8_GETA | UTF8_ONE_COLUMN);
    }
    if (b < 0x80) {
        term.charset = CS_ASCII;
        return place(b);
    }
    // The lead byte, and the range of the byte after it that forms no overlong form, no
    // surrogate and nothing above U+10FFFF.
    term.utf8_low = 0x80;
    term.utf8_high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        term.utf8_need = 1;
        term.utf8_code = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        term.utf8_need = 2;
        term.utf8_code = b & 0x0F;
        if (b == 0xE0) term.utf8_low = 0xA0;
        if (b == 0xED) term.utf8_high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        term.utf8_need = 3;
        term.utf8_code = b & 0x07;
        if (b == 0xF0) term.utf8_low = 0x90;
        if (b == 0xF4) term.utf8_high = 0x8F;
    } else {
        place_cells(UTF8_GETA | UTF8_ONE_COLUMN); // a stray continuation, 0xC0, 0xC1, 0xF5 up
    }
}

// The decoder of the coding system in force, in line in the one byte way.
[[gnu::always_inline]] inline void decode(uint8_t b) {
    switch (term.coding) {
    case CODING_EUC: return decode_euc(b);
    case CODING_SJIS: return decode_sjis(b);
    case CODING_UTF8: return decode_utf8(b);
    default: return place(b);
    }
}

// --- runs ---
//
// Each run takes bytes from p on while they form characters placed with no rule but the
// advance, and returns the pointer past them: p itself when the first byte needs the one
// byte way. Characters go no further than the column before the last, where a character
// sets the pending wrap or goes to the next line.

// No sequence, pair or wrap under way and insert mode off. (A single shift, which only
// euc-japan reads, stops its run alone.)
bool quiet() {
    return !(term.parse | term.lead_pending | term.wrap_pending | term.insert_mode);
}

// The cells before the last column, as bytes of [p, end) that a run may take.
size_t room(const uint8_t *p, const uint8_t *end) {
    size_t cells = size_t(term_cols - 1 - con_get_col()), left = size_t(end - p);
    return left < cells ? left : cells;
}

// LF, and CR where no LF follows it (-a): the controls of every line end, which act alike
// whatever is under way outside a sequence (a pair, a wrap, insert mode). True when b is
// one of them and has acted.
[[gnu::always_inline]] inline bool line_end(uint8_t b) {
    if (b == LF) {
        con_line_feed();
        return true;
    }
    if (b == CR && !term_lf_after_cr) {
        con_carriage_return();
        return true;
    }
    return false;
}

// junet passes every byte unchanged: graphic bytes in ASCII or in JIS X0208 pairs, and the
// sequences that a block holds whole (term_escape_run), also between the two bytes of a
// pair or with a wrap pending, which no sequence touches.
const uint8_t *run_junet(const uint8_t *p, const uint8_t *end) {
    while (p != end) {
        const uint8_t *from = p;
        if (*p == ESC) {
            if (term.parse == PARSE_GROUND) p = term_escape_run(p, end, 0x100);
        } else if (*p < 0x20) {
            if (term.parse == PARSE_GROUND && line_end(*p)) ++p;
        } else if (!quiet()) {
            break;
        } else if (term.charset == CS_ASCII) {
            p += con_put_ascii_run(p, room(p, end), 0x100);
        } else if (term.charset == CS_X0208) {
            p += con_put_x0208_run(p, room(p, end), 0x20, 0xFF);
            if (p != from) term.lead_byte = p[-2]; // as the last pair leaves it
        }
        if (p == from) break;
    }
    return p;
}

// euc-japan out of a single shift: ASCII below 0x80, JIS X0208 pairs from 0xA1 up with bit
// 7 cleared, and sequences, each byte of which makes the set ASCII before its effect; no run
// while a single shift holds.
const uint8_t *run_euc(const uint8_t *p, const uint8_t *end) {
    while (p != end && !(term.shift_pending | term.shift3)) {
        const uint8_t *from = p;
        if (*p == ESC) {
            if (term.parse != PARSE_GROUND) break;
            term.charset = CS_ASCII; // before the effect, as the one byte way (or it) sets it
            p = term_escape_run(p, end, 0x80);
        } else if (*p < 0x20) {
            if (term.parse != PARSE_GROUND || !line_end(*p)) break;
            term.charset = CS_ASCII; // as the one byte way sets it
            ++p;
        } else if (!quiet()) {
            break;
        } else if (*p < 0x80) {
            p += con_put_ascii_run(p, room(p, end), 0x80);
            if (p != from) term.charset = CS_ASCII;
        } else if (*p > 0xA0) {
            p += con_put_x0208_run(p, room(p, end), 0xA1, 0x7F);
            if (p != from) {
                term.lead_byte = p[-2] & 0x7F;
                term.charset = CS_X0208;
            }
        }
        if (p == from) break;
    }
    return p;
}

// ms-kanji with no first byte pending (which takes any byte as its second): ASCII below
// 0x80 and sequences, each byte making the set ASCII before its effect.
const uint8_t *run_sjis(const uint8_t *p, const uint8_t *end) {
    while (p != end && !term.lead_pending) {
        const uint8_t *from = p;
        if (*p == ESC) {
            if (term.parse != PARSE_GROUND) break;
            term.charset = CS_ASCII;
            p = term_escape_run(p, end, 0x80);
        } else if (*p < 0x20) {
            if (term.parse != PARSE_GROUND || !line_end(*p)) break;
            term.charset = CS_ASCII; // as the one byte way sets it
            ++p;
        } else if (!quiet()) {
            break;
        } else if (*p < 0x80) {
            p += con_put_ascii_run(p, room(p, end), 0x80);
            if (p != from) term.charset = CS_ASCII;
        }
        if (p == from) break;
    }
    return p;
}

// The bytes of one well-formed UTF-8 character from p on, all within [p, end), and the
// character in u; 0 when they are not there.
[[gnu::always_inline]] inline size_t utf8_whole(const uint8_t *p, const uint8_t *end, uint32_t &u) {
    auto cont = [](uint8_t b) { return (b & 0xC0) == 0x80; };
    size_t left = size_t(end - p);
    uint8_t b = p[0];
    if (b < 0xC2) return 0;
    if (b < 0xE0) {
        if (left < 2 || !cont(p[1])) return 0;
        u = uint32_t(b & 0x1F) << 6 | (p[1] & 0x3F);
        return 2;
    }
    if (b < 0xF0) {
        if (left < 3 || !cont(p[1]) || !cont(p[2])) return 0;
        if ((b == 0xE0 && p[1] < 0xA0) || (b == 0xED && p[1] > 0x9F)) return 0;
        u = uint32_t(b & 0x0F) << 12 | uint32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
        return 3;
    }
    if (b > 0xF4 || left < 4 || !cont(p[1]) || !cont(p[2]) || !cont(p[3])) return 0;
    if ((b == 0xF0 && p[1] < 0x90) || (b == 0xF4 && p[1] > 0x8F)) return 0;
    u = uint32_t(b & 0x07) << 18 | uint32_t(p[1] & 0x3F) << 12 | uint32_t(p[2] & 0x3F) << 6 |
        (p[3] & 0x3F);
    return 4;
}

// Characters other than ASCII that the block holds whole, each placed clear of the last
// column as place_cells would place it.
const uint8_t *utf8_chars(const uint8_t *p, const uint8_t *end) {
    const uint16_t pair_last = uint16_t(term_cols - 3), one_last = uint16_t(term_cols - 2);
    uint32_t u;
    while (p != end) {
        size_t n = utf8_whole(p, end, u);
        if (n == 0) break;
        uint16_t cells = utf8_cells_of(u), col = con_get_col();
        uint8_t c1 = uint8_t(cells >> 8 & 0x7F), c2 = uint8_t(cells & 0x7F);
        if (cells == 0) {
            // no columns: nothing placed
        } else if (c1 == 0) {
            if (col > one_last) break;
            term.charset = cells >= 0xA1 ? CS_X0201_KANA : CS_X0201_ROMAN;
            con_put_x0201(uint8_t(cells));
            con_advance1();
        } else if (cells & UTF8_ONE_COLUMN) {
            if (col > one_last) break;
            term.charset = (cells & UTF8_X0212) ? CS_X0212 : CS_X0208;
            con_put_x0208_left(c1, c2);
            con_advance1();
        } else {
            if (col > pair_last) break;
            term.lead_byte = c1;
            if (cells & UTF8_X0212) {
                term.charset = CS_X0212;
                con_put_x0212(c1, c2);
            } else {
                term.charset = CS_X0208;
                con_put_x0208(c1, c2);
            }
            con_advance2();
        }
        p += n;
    }
    return p;
}

// utf-8 with no character under way: ASCII, whole characters above it, and sequences,
// each byte of which makes the set ASCII before its effect.
const uint8_t *run_utf8(const uint8_t *p, const uint8_t *end) {
    while (p != end && term.utf8_need == 0) {
        const uint8_t *from = p;
        if (*p == ESC) {
            if (term.parse != PARSE_GROUND) break;
            term.charset = CS_ASCII;
            p = term_escape_run(p, end, 0x80);
        } else if (*p < 0x20) {
            if (term.parse != PARSE_GROUND || !line_end(*p)) break;
            term.charset = CS_ASCII; // as the one byte way sets it
            ++p;
        } else if (!quiet()) {
            break;
        } else if (*p < 0x80) {
            p += con_put_ascii_run(p, room(p, end), 0x80);
            if (p != from) term.charset = CS_ASCII;
        } else {
            p = utf8_chars(p, end);
        }
        if (p == from) break;
    }
    return p;
}

const uint8_t *run(const uint8_t *p, const uint8_t *end) {
    switch (term.coding) {
    case CODING_EUC: return run_euc(p, end);
    case CODING_SJIS: return run_sjis(p, end);
    case CODING_UTF8: return run_utf8(p, end);
    default: return run_junet(p, end);
    }
}

} // namespace

// The one byte way: the decoder of the coding system with every rule, and the LF of -a.
void term_show_byte(uint8_t b) {
    decode(b);
    if (b == CR && term_lf_after_cr) term_decode(LF);
}

void term_show_block(const uint8_t *p, size_t n) {
    const uint8_t *const end = p + n;
    while (p != end) {
        p = run(p, end);
        if (p != end) term_show_byte(*p++);
    }
}

void term_set_coding(uint8_t coding) {
    term.coding = coding;
    keyboard_coding = coding;
    term.charset = CS_ASCII;
}

void term_decode(uint8_t b) {
    decode(b);
}

void term_place(uint8_t b) {
    place(b);
}
