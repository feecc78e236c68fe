// Sixteen bytes of a printable run at once, for both consoles' cells, where the processor
// has 16-byte vectors (SSE2).
//
//   run_ends     which of sixteen bytes end a run, as bits (bit i: byte i)
//   first_lanes  the 16-bit lanes of the first k cells of sixteen, as two masks of eight
//   blend        a mask's lanes from one value, the others from another
#pragma once
#if defined(__SSE2__)
#include <cstdint>
#include <emmintrin.h>

// Outside the run: below 0x20, and with top 0x80 the bytes from 0x80 up, which compare as
// negative; with a top of 0x100 or more, only those below 0x20.
inline int run_ends(__m128i v, uint16_t top) {
    const __m128i out = top == 0x80 ? _mm_cmpgt_epi8(_mm_set1_epi8(0x20), v)
                                    : _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
    return _mm_movemask_epi8(out);
}

inline void first_lanes(int k, __m128i &m0, __m128i &m1) {
    const __m128i ks = _mm_set1_epi16(int16_t(k));
    m0 = _mm_cmpgt_epi16(ks, _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
    m1 = _mm_cmpgt_epi16(ks, _mm_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15));
}

inline __m128i blend(__m128i mask, __m128i in, __m128i old) {
    return _mm_or_si128(_mm_and_si128(mask, in), _mm_andnot_si128(mask, old));
}
#endif
