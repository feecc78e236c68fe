// Typed characters into the line's coding system. The Japanese character sets come from
// glibc iconv, opened once, when the first such character is typed: EUC-JP for JIS X0208,
// JIS X0212 and the katakana, then CP932 for what Shift_JIS adds (the NEC and IBM rows)
// and for the Unicode forms that CP932 gives to a few JIS X0208 characters (such as
// U+2225 for the parallel sign, which EUC-JP knows as U+2016).
#include "term/typed_text.h"

#include <iconv.h>

#include "platform/utf8.h"
#include "term/console.h"
#include "term/keyboard.h"

namespace {

struct converter {
    const char *name;
    iconv_t cd = iconv_t(-1);
    bool tried = false;
};
converter euc_jp{"EUC-JP"};
converter cp932{"CP932"};

// ch through c into out (room for 4); the byte count, 0 when c cannot convert it.
int convert(converter &c, char32_t ch, uint8_t *out) {
    if (!c.tried) {
        c.tried = true;
        c.cd = iconv_open(c.name, "UTF-32LE");
    }
    if (c.cd == iconv_t(-1)) return 0;
    char in[4] = {char(ch), char(ch >> 8), char(ch >> 16), char(ch >> 24)};
    char *ip = in, *op = reinterpret_cast<char *>(out);
    size_t il = sizeof in, ol = 4;
    iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(c.cd, &ip, &il, &op, &ol) == size_t(-1) || il != 0) return 0;
    return int(4 - ol);
}

bool jis_byte(uint8_t b) {
    return b >= 0x21 && b <= 0x7E;
}

// ch as a character of a JIS set: the set and its 7-bit bytes; 0 bytes when it is in none.
int jis_form(char32_t ch, uint8_t *set, uint8_t *out) {
    uint8_t b[4];
    int n = convert(euc_jp, ch, b);
    if (n == 1 && b[0] < 0x80) {
        *set = CS_X0201_ROMAN; // the yen sign and the overline
        out[0] = b[0];
        return 1;
    }
    if (n == 2 && b[0] == 0x8E) {
        *set = CS_X0201_KANA;
        out[0] = uint8_t(b[1] & 0x7F);
        return 1;
    }
    if (n == 3 && b[0] == 0x8F) {
        *set = CS_X0212;
        out[0] = uint8_t(b[1] & 0x7F);
        out[1] = uint8_t(b[2] & 0x7F);
        return 2;
    }
    if (n == 2) {
        *set = CS_X0208;
        out[0] = uint8_t(b[0] & 0x7F);
        out[1] = uint8_t(b[1] & 0x7F);
        return 2;
    }
    if (convert(cp932, ch, b) == 2) {
        uint16_t jis = sjis_to_jis(b[0], b[1]);
        if (jis_byte(uint8_t(jis >> 8)) && jis_byte(uint8_t(jis))) {
            *set = CS_X0208;
            out[0] = uint8_t(jis >> 8);
            out[1] = uint8_t(jis);
            return 2;
        }
    }
    return 0;
}

int sjis_form(char32_t ch, uint8_t *set, uint8_t *out) {
    int n = convert(cp932, ch, out);
    if (n == 1) {
        *set = out[0] < 0x80 ? CS_X0201_ROMAN : CS_X0201_KANA;
        return 1;
    }
    if (n == 2) {
        *set = CS_X0208;
        return 2;
    }
    // A JIS X0208 character in a Unicode form that CP932 does not take (U+301C).
    uint8_t jis[2];
    if (jis_form(ch, set, jis) != 2 || *set != CS_X0208) return 0;
    uint8_t r = jis[0], c = jis[1];
    out[0] = uint8_t(r <= 0x5E ? (r + 0xE1) >> 1 : (r + 0x161) >> 1);
    out[1] = uint8_t(r & 1 ? c + (c >= 0x60 ? 0x20 : 0x1F) : c + 0x7E);
    return 2;
}

int put(uint8_t *to, int at, const char *bytes) {
    while (*bytes)
        to[at++] = uint8_t(*bytes++);
    return at;
}

const char *designation(uint8_t set) {
    switch (set) {
    case CS_X0201_ROMAN: return "\x1b(J";
    case CS_X0201_KANA: return "\x1b(I";
    case CS_X0208: return "\x1b$B";
    case CS_X0212: return "\x1b$(D";
    default: return "\x1b(B";
    }
}

} // namespace

int typed_char_bytes(char32_t ch, uint8_t coding, uint8_t *set, uint8_t *out) {
    switch (coding) {
    case CODING_UTF8: *set = 0; return utf8_encode(ch, out);
    case CODING_SJIS: return sjis_form(ch, set, out);
    case CODING_EUC: {
        uint8_t jis[2];
        int n = jis_form(ch, set, jis);
        if (n == 0) return 0;
        if (*set == CS_X0201_ROMAN) {
            out[0] = jis[0];
            return 1;
        }
        int at = 0;
        if (*set == CS_X0201_KANA) out[at++] = 0x8E;
        if (*set == CS_X0212) out[at++] = 0x8F;
        for (int i = 0; i < n; ++i)
            out[at++] = uint8_t(jis[i] | 0x80);
        return at;
    }
    default: return jis_form(ch, set, out);
    }
}

void typed_text_take(typed_text_queue *q, char32_t ch, bool more_text) {
    q->len = q->next = 0;
    uint8_t set, bytes[4];
    int n = typed_char_bytes(ch, keyboard_coding, &set, bytes);
    bool junet = keyboard_coding == CODING_JUNET;
    int at = 0;
    if (n == 0) {
        con_bell();
    } else {
        if (junet && set != q->run_set) at = put(q->bytes, at, designation(set));
        for (int i = 0; i < n; ++i)
            q->bytes[at++] = bytes[i];
        q->run_set = junet ? set : CS_ASCII;
    }
    if (q->run_set != CS_ASCII && (n == 0 || !more_text)) {
        at = put(q->bytes, at, designation(CS_ASCII));
        q->run_set = CS_ASCII;
    }
    q->len = uint8_t(at);
}

uint16_t typed_text_next(typed_text_queue *q) {
    return uint16_t(KEY_TEXT | q->bytes[q->next++]);
}

