// Received bytes into characters: the three coding systems, and placing at the cursor with
// the C0 controls, line wrap and insert mode.
#include "app/settings.h"
#include "term/console.h"
#include "term/term.h"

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

// --- placing, the common cases ---
//
// Most bytes are graphic bytes in ASCII with no sequence under way, no first byte or wrap
// pending and insert mode off: the whole rule above comes to placing the byte and advancing,
// or waiting for the wrap in the last column. The next most common are the two bytes of a
// JIS X0208 character clear of the line end. Both take a short way.

bool quiet() {
    return !(term.esc_active | term.wrap_pending | term.insert_mode);
}

bool plain() {
    return term.charset == CS_ASCII && !term.lead_pending && quiet();
}

[[gnu::always_inline]] inline void place_plain(uint8_t b) {
    uint16_t col = con_get_col();
    con_put_ascii(b);
    if (col == term_cols - 1)
        term.wrap_pending = true;
    else
        con_advance1();
}

// In a quiet state; false when the byte needs the whole rule.
[[gnu::always_inline]] inline bool place_two_byte(uint8_t b) {
    if (!term.lead_pending) {
        if (!(term.charset & CS_TWO_BYTE)) return false;
        term.lead_pending = true;
        term.lead_byte = b;
        return true;
    }
    if (term.charset != CS_X0208 || con_get_col() >= term_cols - 2) return false;
    term.lead_pending = false;
    con_put_x0208(term.lead_byte, b);
    con_advance2();
    return true;
}

[[gnu::noinline]] void place_other(uint8_t b) {
    if (term.esc_active) return term_escape(b);
    if (b < 0x20 && control(b)) return;
    if (quiet() && place_two_byte(b)) return;
    place_graphic(b);
}

// term_place, kept inline in the callers on the per-byte path.
[[gnu::always_inline]] inline void place(uint8_t b) {
    if (b >= 0x20 && plain())
        place_plain(b);
    else
        place_other(b);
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
    if (b == CR && settings.lf_after_cr) term_decode(LF);
}

} // namespace

// The common cases of the decoders come first: junet passes every byte unchanged, and
// euc-japan out of a single shift makes ASCII of the bytes below 0x80 and JIS X0208 of those
// from 0xA1 up, bit 7 cleared.
void term_show_byte(uint8_t b) {
    if (b != CR) {
        if (term.coding == CODING_JUNET) return place(b);
        if (term.coding == CODING_EUC && !(term.shift_pending | term.shift3)) {
            if (b < 0x80) {
                term.charset = CS_ASCII;
                return place(b);
            }
            if (b > 0xA0 && quiet()) {
                term.charset = CS_X0208;
                if (!place_two_byte(b & 0x7F)) place_graphic(b & 0x7F);
                return;
            }
        }
    }
    show_other(b);
}

void term_set_coding(uint8_t coding) {
    term.coding = coding;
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

uint16_t sjis_to_jis(uint8_t first, uint8_t second) {
    uint16_t r = uint16_t(first >= 0xE0 ? first * 2 - 0x160 : first * 2 - 0xE0);
    uint16_t c;
    if (second >= 0x9F) {
        c = uint16_t(second - 0x7E);
    } else {
        r = uint16_t(r - 1);
        c = uint16_t(second >= 0x7F ? second - 0x20 : second - 0x1F);
    }
    return uint16_t(r * 256 + c);
}

void term_place(uint8_t b) {
    place(b);
}
