// UTF-8, the form in which the user's terminal delivers text.
//
//   utf8_encode   a Unicode scalar as its bytes
//   utf8_length   the length of the sequence that a lead byte begins
//   utf8_lead     the bits of the scalar that a lead byte carries
#pragma once
#include <cstdint>

// The UTF-8 bytes of Unicode scalar ch into out (room for 4); their count, 0 for a surrogate
// or a value beyond U+10FFFF. The machines carry typed text beyond ASCII in this form.
inline int utf8_encode(uint32_t ch, uint8_t *out) {
    if (ch < 0x80) {
        out[0] = uint8_t(ch);
        return 1;
    }
    if ((ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF) return 0;
    int n = ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4;
    static constexpr uint8_t LEAD[] = {0, 0, 0xC0, 0xE0, 0xF0};
    for (int i = n - 1; i > 0; --i, ch >>= 6)
        out[i] = uint8_t(0x80 | (ch & 0x3F));
    out[0] = uint8_t(LEAD[n] | ch);
    return n;
}

// The length of the UTF-8 sequence that lead byte b begins: 1 to 4, 0 for a byte that
// begins none (a continuation byte, 0xC0, 0xC1, 0xF5 up).
inline int utf8_length(uint8_t b) {
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

// The scalar's bits in lead byte b of a sequence of n bytes (2 to 4).
inline uint32_t utf8_lead(uint8_t b, int n) {
    return b & (0x7Fu >> n);
}
