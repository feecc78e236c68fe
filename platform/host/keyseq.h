// The user's keys: the bytes the user's terminal sends, decoded into host_keys.
//
//   keyseq_decode   the first key at the front of a byte buffer
//   keyseq_result   KEYSEQ_KEY (a key), KEYSEQ_SKIP (bytes without a key), KEYSEQ_MORE
//
// Understood: UTF-8 characters; control bytes (CTRL+letter and the like, DEL and BS as
// Backspace); ESC [ and ESC O sequences as xterm, tmux, rxvt and the Linux console send
// them for the cursor keys, Home, End, Insert, Delete, Page Up and Down, F1 to F12 (with
// the xterm modifier parameter, e.g. ESC [ 1 ; 2 P and ESC [ 15 ; 2 ~), the keypad in
// application mode, and xterm's modifyOtherKeys and CSI u forms; ESC before a key as ALT.
#pragma once
#include <cstdint>

#include "platform/host/machine.h"

enum keyseq_result : uint8_t { KEYSEQ_KEY, KEYSEQ_SKIP, KEYSEQ_MORE };

// Decodes the key at the front of buf[0..len). KEYSEQ_KEY: *key is the key and *used bytes
// belong to it. KEYSEQ_SKIP: the first *used bytes carry no key (a sequence of no meaning
// here, a broken UTF-8 byte). KEYSEQ_MORE: the bytes may begin a longer sequence; call
// again with more bytes, or with settled true once no more came in time, when a lone ESC
// is the Escape key.
keyseq_result keyseq_decode(const uint8_t *buf, int len, bool settled, host_key *key, int *used);
