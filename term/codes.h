// The character sets and coding systems, as numbers that the emulator and the keyboard
// share.
//
//   CS_*       character sets (term_state::charset and the save levels)
//   CODING_*   coding systems (term_state::coding, settings_rec::selected_coding)
//   sjis_lead    whether a byte begins a Shift_JIS pair
//   sjis_to_jis  a Shift_JIS byte pair as its JIS X0208 row and cell
#pragma once
#include <cstdint>

constexpr uint8_t CS_ASCII = 0x01;
constexpr uint8_t CS_X0201_ROMAN = 0x02;
constexpr uint8_t CS_X0201_KANA = 0x04;
constexpr uint8_t CS_X0208 = 0x08;
constexpr uint8_t CS_X0212 = 0x10;
constexpr uint8_t CS_TWO_BYTE = 0x38;
constexpr uint8_t CS_GB2312 = 0x40;
constexpr uint8_t CS_KSC5601 = 0x80;

// Coding systems, the values of term_state::coding and settings_rec::selected_coding.
constexpr uint8_t CODING_JUNET = 0;
constexpr uint8_t CODING_EUC = 1;
constexpr uint8_t CODING_SJIS = 2;
constexpr uint8_t CODING_UTF8 = 3; // offered with -u only

// True for the first byte of a Shift_JIS pair.
inline bool sjis_lead(uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// The JIS X0208 code (row byte, cell byte) of a Shift_JIS pair.
inline uint16_t sjis_to_jis(uint8_t first, uint8_t second) {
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
