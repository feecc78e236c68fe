// UTF-8, the form in which the user's terminal delivers text.
//
//   utf8_encode   a Unicode scalar as its bytes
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
