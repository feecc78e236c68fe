// The transcript ring's positions, kept by the shared console (console/common.cpp).
//
//   tr_write        the slot the next line goes to, 0..TRANSCRIPT_LINES-1
//   tr_full         set the first time tr_write wraps; never cleared
//   tr_view_top, tr_view_bottom   while viewing: the slots on the region's top and bottom
//   tr_reset        an empty ring (con_init, once its storage is there)
//   tr_append       copies a console line into slot tr_write and steps it
//
// The slot at tr_write counts as empty and is never shown. The storage itself is the
// machine console's (con_ring_store, con_ring_load).
#pragma once
#include <cstdint>

extern uint16_t tr_write;
extern bool tr_full;
extern uint16_t tr_view_top;
extern uint16_t tr_view_bottom;

void tr_reset();
void tr_append(uint16_t line);
