// Machine primitives under the shared console operations.
//
//   con_rows_up(top, bottom)     rows top+1..bottom move up one row, row bottom becomes blank
//   con_rows_down(top, bottom)   rows top..bottom-1 move down one row, row top becomes blank
//   con_ring_store(slot, row)    copy console row into transcript slot (machine cell form)
//   con_ring_load(slot, row)     copy transcript slot back into console row
//
// Each machine console defines them; console/common.cpp uses them for scrolling,
// line insert and delete, and the transcript ring. Callers pass top <= bottom, both inside
// the terminal area, and slot 0..TRANSCRIPT_LINES-1.
#pragma once
#include <cstdint>

void con_rows_up(uint16_t top, uint16_t bottom);
void con_rows_down(uint16_t top, uint16_t bottom);
void con_ring_store(uint16_t slot, uint16_t row);
void con_ring_load(uint16_t slot, uint16_t row);
