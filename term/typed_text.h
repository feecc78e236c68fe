// Typed text beyond ASCII: the characters that the user's terminal delivers from an input
// method or a paste, sent to the host in the line's coding system.
//
//   one character   typed_char_bytes (its bytes and its character set in a coding system)
//   the keyboard    typed_text_queue, typed_text_take, typed_text_next: the bytes of the
//                   characters read from the keyboard, handed out one key code each
//
// In junet a run of characters of one set is designated once: ESC $ B (JIS X0208),
// ESC ( I (JIS X0201 katakana), ESC ( J (JIS X0201 Roman), ESC $ ( D (JIS X0212), and
// ESC ( B after the run's last character.
#pragma once
#include <cstdint>

#include "term/codes.h"

// Room for the bytes that one character can need: a designation (4), the character (4) and
// the return to ASCII (3).
constexpr int TYPED_TEXT_MAX = 12;

// The bytes of ch in coding (CODING_*) into out (room for 4), and the character set that
// they are in (CS_*, or 0 for UTF-8, which needs no designation) in *set; their count, 0 when
// the coding system cannot carry ch. In junet the bytes are those within the set, without
// its designation.
int typed_char_bytes(char32_t ch, uint8_t coding, uint8_t *set, uint8_t *out);

// What the keyboard has still to hand out of the characters it read.
struct typed_text_queue {
    uint8_t bytes[TYPED_TEXT_MAX] = {};
    uint8_t len = 0, next = 0;
    uint8_t run_set = CS_ASCII; // junet: the set that typed text left the line in
};

// Queues the bytes that send ch in keyboard_coding. more_text: another typed character is next
// in the keyboard buffer, so that a junet run stays open for it. A character that the coding
// system cannot carry rings the bell and queues only the end of an open run.
void typed_text_take(typed_text_queue *q, char32_t ch, bool more_text);
inline bool typed_text_waiting(const typed_text_queue &q) {
    return q.next < q.len;
}
// The next queued byte as a key code (KEY_TEXT with the byte).
uint16_t typed_text_next(typed_text_queue *q);
