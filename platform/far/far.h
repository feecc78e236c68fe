// Far memory: blocks addressed by segment:offset, as the driver and the program exchange them.
//
//   far_ptr          a far pointer, two 16-bit words (offset, segment); segment 0 is null
//   far_alloc        a new block of 1..65535 bytes, or null when memory is short
//   far_free         gives a block back
//   far_share        a far pointer to memory of the program's own (not freed by far_free)
//   far_unshare      forgets such a pointer
//   far_addr         the host address of a far pointer, nullptr for null or unknown
//   far_span         the host address when len bytes from the pointer lie inside its block
//   far_set_limit    caps the bytes far_alloc may hand out (tests, and KOBFARMEM)
//   far_frees        how many blocks far_free has given back so far (orders events in tests)
//   FAR_CODE_SEGMENT segments from here up are never data: the driver's code lives there
//
// Each block is a segment of its own; offsets run from 0 within it.
#pragma once
#include <cstddef>
#include <cstdint>

struct far_ptr {
    uint16_t off = 0;
    uint16_t seg = 0;
};

inline bool far_null(far_ptr p) { return p.seg == 0; }

constexpr uint16_t FAR_CODE_SEGMENT = 0xF000;

far_ptr far_alloc(uint32_t size);
void far_free(far_ptr p);
far_ptr far_share(void *mem, uint32_t size);
void far_unshare(far_ptr p);
uint8_t *far_addr(far_ptr p);
uint8_t *far_span(far_ptr p, uint32_t len);
void far_set_limit(uint32_t bytes);
uint32_t far_frees();

// Little-endian words in byte records, as the driver's records lay them out.
inline uint16_t get_word(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
inline void put_word(uint8_t *p, uint16_t w) {
    p[0] = uint8_t(w);
    p[1] = uint8_t(w >> 8);
}
inline far_ptr get_far(const uint8_t *p) { return far_ptr{get_word(p), get_word(p + 2)}; }
inline void put_far(uint8_t *p, far_ptr f) {
    put_word(p, f.off);
    put_word(p + 2, f.seg);
}
