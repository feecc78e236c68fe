// What the machines' character codes look like in the user's terminal. Both machines map
// their VRAM cells through these functions; the code tables are built once, on first use.
//
//   codes       glyph_ascii, glyph_x0201, glyph_jis (JIS X0208 and the CP932 rows),
//               glyph_pc98_line (PC-9801 line-drawing row 0x2C), glyph_box_right
//   cells       glyph_single, glyph_pair: fill host_cells with the terminal's widths
//   special     GLYPH_GETA (no glyph for a two-cell code), GLYPH_ORPHAN (the one-column
//               mark of every cell without a glyph in one column: a code the font lacks,
//               a half without its other half, a wide glyph such as the geta mark in one
//               cell; the README documents it)
//   life        glyph_init
#pragma once
#include <cstdint>

#include "platform/host/host_types.h"

constexpr char32_t GLYPH_GETA = U'\u3013';
constexpr char32_t GLYPH_ORPHAN = U'\uFFFD';

// Box drawing U+2500 to U+254B, which the PC-9801 keeps in row 0x2C from 0x2C24 on.
constexpr char32_t GLYPH_BOX_FIRST = U'\u2500';
constexpr int GLYPH_BOX_COUNT = 0x4C;
extern const char32_t glyph_box_right_table[GLYPH_BOX_COUNT];

// Builds the JIS tables through iconv (EUC-JP, and CP932 for what EUC-JP lacks, such as
// rows 0x2D and 0x79 to 0x7C). Lookups call it themselves; calling it early moves the cost.
void glyph_init();

// ASCII 0x20 to 0x7E as themselves (0x7E a tilde); 0 for other bytes.
char32_t glyph_ascii(uint8_t b);
// JIS X0201: Roman 0x21 to 0x7E (0x5C the yen sign, 0x7E the overline), katakana 0xA1 to
// 0xDF as half-width katakana; 0 for other bytes.
char32_t glyph_x0201(uint8_t b);
// A two-byte code (c1, c2), both 0x21 to 0x7E: JIS X0208 through EUC-JP; rows 0x79 to
// 0x7C through CP932 at 0xED40 to 0xEEFC; codes EUC-JP lacks through CP932. 0 when none.
char32_t glyph_jis(uint8_t c1, uint8_t c2);
// The PC-9801 line-drawing row 0x2C: 0x2C24 to 0x2C6F are U+2500 to U+254B. 0 otherwise.
char32_t glyph_pc98_line(uint8_t c2);
// What shows in the right cell of a box-drawing character drawn two cells wide: its right
// arm as a horizontal line, or a space. Other characters give a space.
char32_t glyph_box_right(char32_t box);

// One cell of character ch in the terminal's widths: a character the terminal draws two
// cells wide, or cannot draw, becomes GLYPH_ORPHAN or '?'.
void glyph_single(host_cell *cell, char32_t ch, uint8_t colour, uint8_t flags);
// Two cells for a double-width character: one wide character when the terminal draws it
// two cells wide, else the character and a blank.
void glyph_pair(host_cell *two, char32_t ch, uint8_t colour, uint8_t flags);
