// The first eight fields of term_state as one word.
//
//   hot_word      the word; hot(coding, charset, lead) the word of a quiet state
//   HOT_*         masks of single fields in the word
//   hot_now       reads the eight fields at once
//   hot_set       writes them at once
//
// Every received byte reads these fields. Read as one word they cost one load and one
// compare; written back as one word, the next byte's load takes its value straight from
// that store, where a field written alone would make the next load of the word wait.
#pragma once
#include "term/term.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

using hot_word = uint64_t;

static_assert(offsetof(term_state, coding) == 0 && offsetof(term_state, charset) == 1 &&
              offsetof(term_state, lead_pending) == 2 && offsetof(term_state, esc_active) == 3 &&
              offsetof(term_state, wrap_pending) == 4 && offsetof(term_state, insert_mode) == 5 &&
              offsetof(term_state, shift_pending) == 6 && offsetof(term_state, shift3) == 7 &&
              sizeof(bool) == 1);

constexpr hot_word hot_bytes(uint8_t coding, uint8_t charset, uint8_t lead, uint8_t esc,
                             uint8_t wrap = 0, uint8_t insert = 0, uint8_t shift = 0,
                             uint8_t shift3 = 0) {
    return std::bit_cast<hot_word>(
        std::array<uint8_t, 8>{coding, charset, lead, esc, wrap, insert, shift, shift3});
}

// A quiet state: no sequence, wrap or single shift under way, insert mode off.
constexpr hot_word hot(uint8_t coding, uint8_t charset, bool lead = false) {
    return hot_bytes(coding, charset, lead, 0);
}

constexpr hot_word HOT_CODING = hot_bytes(0xFF, 0, 0, 0);
constexpr hot_word HOT_ESC = hot_bytes(0, 0, 0, 1);

inline hot_word hot_now() {
    hot_word w;
    std::memcpy(&w, &term, sizeof w);
    return w;
}

inline void hot_set(hot_word w) {
    std::memcpy(static_cast<void *>(&term), &w, sizeof w); // flags stay 0 or 1
}
