// What the platform's wait asks of the machine it runs (platform/pc98 or platform/fmr; each
// build links one).
//
//   machine_power_on           the machine ready, with a screen of the user's terminal's
//                              size where the machine's screen can take it
//   machine_screen_size        the machine's text screen in cells
//   machine_render             the text VRAM as cells to draw
//   machine_cursor             where the visible cursor is, and whether it shows
//   machine_memory             the memory the screen is drawn from (to see that nothing
//                              changed without drawing)
//   machine_key                one key the user typed, into the machine's keyboard (false
//                              when its buffer is full: the key stays read ahead)
//   machine_snapshot           the VRAM snapshot (KOBVRAM): the two planes and the cursor
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/host/host_types.h"
#include "platform/utf8.h"

// The process entry calls it first, before the host starts; nothing of the machine may be
// used before.
void machine_power_on(int cols, int rows);
void machine_screen_size(int *cols, int *rows);
void machine_render(host_cell *cells); // cols * rows cells, row by row
void machine_cursor(int *col, int *row, bool *visible);
// Everything machine_render reads, as up to MACHINE_SPANS spans of bytes; the count of spans.
// While none of them changes, machine_render gives the same cells.
constexpr int MACHINE_SPANS = HOST_SPANS;
int machine_memory(const uint8_t **spans, size_t *lengths);
bool machine_key(const host_key &k);
// The snapshot: both planes (rows * cols * 2 bytes each) and the cursor.
void machine_snapshot(uint8_t *plane1, uint8_t *plane2, int *cursor_col, int *cursor_row);

