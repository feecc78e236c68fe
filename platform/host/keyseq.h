// The user's keys: the bytes the user's terminal sends, decoded into host_keys.
//
//   keyseq_decode     the first key at the front of a byte buffer
//   keyseq_result     KEYSEQ_KEY (a key), KEYSEQ_SKIP (bytes without a key), KEYSEQ_MORE
//   keyseq_terminal   the key strings of the user's terminal type (terminfo_keys_load)
//   keyseq_state      what the decoder carries from one buffer to the next
//
// Understood: UTF-8 characters; control bytes (CTRL+letter and the like, DEL and BS as
// Backspace); ESC [ and ESC O sequences as xterm and its kin (VTE, konsole, kitty, Windows
// Terminal, st, tmux, screen), rxvt, PuTTY and the Linux console send them for the cursor
// keys, Home, End, Insert, Delete, Page Up and Down, F1 to F20 (F13 to F20 being SHIFT+F3 to
// SHIFT+F10), with xterm's modifier parameters, rxvt's $ ^ @ finals and lower-case cursor
// letters; the keypad in application mode; xterm's modifyOtherKeys and the CSI u form; ESC
// before a key as ALT. The strings of the user's terminal entry come first.
//
// Nothing the terminal sends that is not a key is typed: a sequence of no meaning here, or
// too long for one, is dropped whole up to its final byte, and the strings a terminal
// sends (OSC, DCS, APC, PM) up to their end (ST or BEL); CAN and SUB cut either short.
#pragma once
#include <cstdint>

#include "platform/host/host_types.h"

enum keyseq_result : uint8_t { KEYSEQ_KEY, KEYSEQ_SKIP, KEYSEQ_MORE };

constexpr int KEYSEQ_STRING_BYTES = 15; // the longest terminal key string kept
constexpr int KEYSEQ_TERMINAL_KEYS = 192;

// One key string of the user's terminal and the key it stands for.
struct keyseq_string {
    uint8_t bytes[KEYSEQ_STRING_BYTES] = {};
    uint8_t len = 0;
    bool nothing = false; // a key kob has no use for: its string is dropped
    host_key key;
};
struct keyseq_terminal {
    keyseq_string keys[KEYSEQ_TERMINAL_KEYS];
    int count = 0;
};

// KEYSEQ_DROP_NUMBER: a long sequence of digits alone so far, which rxvt's $ may end.
enum keyseq_drop : uint8_t {
    KEYSEQ_DROP_NONE,
    KEYSEQ_DROP_SEQUENCE,
    KEYSEQ_DROP_NUMBER,
    KEYSEQ_DROP_STRING
};
struct keyseq_state {
    const keyseq_terminal *terminal = nullptr; // nullptr: the built-in forms only
    keyseq_drop dropping = KEYSEQ_DROP_NONE;   // inside a long sequence or string
};

// Decodes the key at the front of buf[0..len). KEYSEQ_KEY: *key is the key and *used bytes
// belong to it. KEYSEQ_SKIP: the first *used bytes carry no key (a sequence or string of no
// meaning here, a broken UTF-8 byte). KEYSEQ_MORE: the bytes may begin a longer sequence;
// call again with more bytes, or with settled true once no more came in time: then a lone
// ESC is the Escape key, ESC and one character ALT with it, and a sequence cut short is
// dropped. *st is updated only on KEY and SKIP.
keyseq_result keyseq_decode(keyseq_state *st, const uint8_t *buf, int len, bool settled,
                            host_key *key, int *used);
// The same with the built-in forms only, for a buffer that holds whole sequences.
keyseq_result keyseq_decode(const uint8_t *buf, int len, bool settled, host_key *key, int *used);

// Whether bytes[0..len) make exactly one whole escape sequence or ESC with one character:
// the strings a terminal entry may give for keys. (A terminal table may also hold one
// control byte, DEL for Delete where the entry's Backspace is BS.)
bool keyseq_is_key_string(const uint8_t *bytes, int len);

// The key strings of terminal type term from the terminfo database (nullptr: the terminal
// curses runs on now). False, with t empty, when the type is not known.
bool terminfo_keys_load(const char *term, keyseq_terminal *t);
