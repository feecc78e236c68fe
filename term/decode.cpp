// Received bytes into characters: the three coding systems, and placing at the cursor with
// the C0 controls, line wrap and insert mode.
#include "term/console.h"
#include "term/hot_word.h"
#include "term/keyboard.h"
#include "term/term.h"

bool term_lf_after_cr;

namespace {

constexpr uint8_t BEL = 0x07, BS = 0x08, HT = 0x09, LF = 0x0A, CR = 0x0D, SO = 0x0E, SI = 0x0F,
                  ESC = 0x1B;
constexpr uint8_t SS2 = 0x8E, SS3 = 0x8F;

void new_line() {
    con_carriage_return();
    con_line_feed();
}

// --- placing, the whole rule ---

// The C0 controls that act; false for every other byte, which is a graphic byte.
[[gnu::noinline]] bool control(uint8_t b) {
    switch (b) {
    case BEL: con_bell(); return true;
    case BS: con_backspace(); return true;
    case HT: con_tab(); return true;
    case LF: con_line_feed(); return true;
    case CR: con_carriage_return(); return true;
    case SO: term.charset = CS_X0201_KANA; return true;
    case SI: term.charset = CS_ASCII; return true;
    case ESC:
        term.esc_active = true;
        term.csi_active = false;
        term.param_last = term.param_prev = 0;
        return true;
    default: return false;
    }
}

// The second byte of a two-byte character: never across the end of a line.
void place_pair(uint8_t b) {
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

// A graphic byte: the pending wrap, the two bytes of a pair, insert mode, the one-byte sets.
[[gnu::noinline]] void place_graphic(uint8_t b) {
    uint16_t last = uint16_t(term_cols - 1);
    uint16_t col = con_get_col();
    if (term.wrap_pending) {
        term.wrap_pending = false;
        if (col == last) {
            new_line();
            col = 0;
        }
    }
    if (term.lead_pending) {
        place_pair(b);
        return;
    }
    if (term.charset & CS_TWO_BYTE) {
        term.lead_pending = true;
        term.lead_byte = b;
        return;
    }
    if (term.insert_mode) con_insert_chars(1);
    if (term.charset == CS_X0201_ROMAN)
        con_put_x0201(b);
    else if (term.charset == CS_X0201_KANA)
        con_put_x0201(b | 0x80);
    else
        con_put_ascii(b);
    if (col == last)
        term.wrap_pending = true;
    else
        con_advance1();
}

// --- placing, in general ---

bool plain() {
    return term.charset == CS_ASCII &&
           !(term.lead_pending | term.esc_active | term.wrap_pending | term.insert_mode);
}

[[gnu::always_inline]] inline void place_plain(uint8_t b) {
    uint16_t col = con_get_col();
    con_put_ascii(b);
    if (col + 1 == term_cols)
        term.wrap_pending = true;
    else
        con_advance1();
}

[[gnu::noinline]] void place_other(uint8_t b) {
    if (term.esc_active) return term_escape(b);
    if (b < 0x20 && control(b)) return;
    place_graphic(b);
}

// term_place, kept inline in the decoders.
[[gnu::always_inline]] inline void place(uint8_t b) {
    if (b >= 0x20 && plain())
        place_plain(b);
    else
        place_other(b);
}

// --- the common cases ---
//
// Most received bytes are graphic bytes with no sequence under way, no wrap or single shift
// pending and insert mode off: in ASCII they come to placing the byte and advancing (or
// waiting for the wrap in the last column), in JIS X0208 to keeping the first byte and
// placing the pair on the second, clear of the line end. Whether a byte is such a case is
// read off the first eight fields of term_state as one word, and those that change are
// written back as one word (term/hot_word.h).

// A byte of a JIS X0208 pair, v its 7-bit value, in a quiet state w of coding c; false
// when the second byte meets the line end and needs the whole rule.
[[gnu::always_inline]] inline bool place_pair_quick(hot_word w, uint8_t c, uint8_t v) {
    if (w != hot(c, CS_X0208, true)) {
        term.lead_byte = v;
        hot_set(hot(c, CS_X0208, true));
        return true;
    }
    if (con_get_col() >= term_cols - 2) return false;
    hot_set(hot(c, CS_X0208));
    con_put_x0208(term.lead_byte, v);
    con_advance2();
    return true;
}

// --- the decoders ---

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
    } else if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
        term.lead_pending = true;
        term.lead_byte = b;
    } else if (b >= 0x80) {
        term.charset = CS_X0201_KANA;
        place(b);
    } else {
        term.charset = CS_ASCII;
        place(b);
    }
}

[[gnu::noinline]] void show_other(uint8_t b) {
    term_decode(b);
    if (b == CR && term_lf_after_cr) term_decode(LF);
}

} // namespace

// The common cases, as the decoders would take them: junet passes every byte unchanged, so
// ESC starts a sequence and a graphic byte inside one goes to term_escape; euc-japan out of
// a single shift makes ASCII of the bytes below 0x80 and JIS X0208 of those from 0xA1 up,
// bit 7 cleared; ms-kanji with no first byte pending makes ASCII of the bytes below 0x80.
// CR and LF end plain lines in junet and euc-japan. Every other byte goes the whole way.
void term_show_byte(uint8_t b) {
    const hot_word w = hot_now();
    if (b >= 0x20) [[likely]] {
        if (w == hot(CODING_JUNET, CS_ASCII)) [[likely]]
            return place_plain(b);
        if (w == (hot(CODING_JUNET, CS_ASCII) | HOT_ESC) ||
            (w & (HOT_CODING | HOT_ESC)) == (hot(CODING_JUNET, 0) | HOT_ESC))
            return term_escape(b);
        if (w == hot(CODING_JUNET, CS_X0208) || w == hot(CODING_JUNET, CS_X0208, true)) {
            if (place_pair_quick(w, CODING_JUNET, b)) return;
        } else if (b < 0x80) {
            if (w == hot(CODING_EUC, CS_ASCII) || w == hot(CODING_SJIS, CS_ASCII))
                return place_plain(b);
            if (w == hot(CODING_EUC, CS_X0208)) {
                hot_set(hot(CODING_EUC, CS_ASCII));
                return place_plain(b);
            }
        } else if (b > 0xA0 && (w == hot(CODING_EUC, CS_ASCII) || w == hot(CODING_EUC, CS_X0208) ||
                                w == hot(CODING_EUC, CS_X0208, true))) {
            if (place_pair_quick(w, CODING_EUC, b & 0x7F)) return;
        }
    } else if (b == ESC) {
        if ((w & (HOT_CODING | HOT_ESC)) == hot(CODING_JUNET, 0)) {
            hot_set(w | HOT_ESC);
            term.csi_active = false;
            term.param_last = term.param_prev = 0;
            return;
        }
    } else if (b == CR || b == LF) {
        // The line end of plain text; euc-japan makes ASCII of it.
        if (w == hot(CODING_JUNET, CS_ASCII) || w == hot(CODING_EUC, CS_ASCII) ||
            w == hot(CODING_EUC, CS_X0208)) {
            if (w != hot(CODING_JUNET, CS_ASCII)) hot_set(hot(CODING_EUC, CS_ASCII));
            if (b == CR) {
                con_carriage_return();
                if (!term_lf_after_cr) return;
            }
            return con_line_feed();
        }
    }
    show_other(b);
}

// Runs of characters in a quiet state go to the console at once, up to the column before
// the last, where a character sets the pending wrap or goes to the next line: graphic
// bytes in ASCII, and JIS X0208 pairs in junet and euc-japan. A control sequence that the
// block holds whole is taken at once. Every other byte goes to term_show_byte, as does
// the first byte of a run that has no room.
void term_show_block(const uint8_t *p, size_t n) {
    const uint8_t *const end = p + n;
    while (p != end) {
        const uint8_t b = *p;
        const hot_word w = hot_now();
        // The bytes a run may take: those of the block before the last column.
        auto room = [&] {
            size_t cells = size_t(term_cols - 1 - con_get_col()), left = size_t(end - p);
            return left < cells ? left : cells;
        };
        size_t placed = 0;
        if (b >= 0x20) {
            if (w == hot(CODING_JUNET, CS_ASCII)) {
                placed = con_put_ascii_run(p, room(), 0x100); // junet shows every byte
            } else if (w == hot(CODING_JUNET, CS_X0208)) {
                placed = con_put_x0208_run(p, room(), 0x20, 0xFF);
                if (placed) term.lead_byte = p[placed - 2]; // as the last pair leaves it
            } else if (b < 0x80) {
                if (w == hot(CODING_EUC, CS_ASCII) || w == hot(CODING_EUC, CS_X0208) ||
                    w == hot(CODING_SJIS, CS_ASCII)) {
                    if (w == hot(CODING_EUC, CS_X0208)) hot_set(hot(CODING_EUC, CS_ASCII));
                    placed = con_put_ascii_run(p, room(), 0x80);
                }
            } else if (b > 0xA0 &&
                       (w == hot(CODING_EUC, CS_ASCII) || w == hot(CODING_EUC, CS_X0208))) {
                placed = con_put_x0208_run(p, room(), 0xA1, 0x7F);
                if (placed) {
                    term.lead_byte = p[placed - 2] & 0x7F;
                    hot_set(hot(CODING_EUC, CS_X0208));
                }
            }
        } else if (b == ESC && (w & (HOT_CODING | HOT_ESC)) == hot(CODING_JUNET, 0)) {
            placed = size_t(term_escape_run(p, end) - p);
        }
        if (placed) {
            p += placed;
        } else {
            term_show_byte(b);
            ++p;
        }
    }
}

void term_set_coding(uint8_t coding) {
    term.coding = coding;
    keyboard_coding = coding;
    term.charset = CS_ASCII;
}

void term_decode(uint8_t b) {
    if (term.coding == CODING_EUC)
        decode_euc(b);
    else if (term.coding == CODING_SJIS)
        decode_sjis(b);
    else
        place(b);
}

void term_place(uint8_t b) {
    place(b);
}
