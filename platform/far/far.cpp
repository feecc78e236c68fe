// Far memory over the host heap: a table of segments, each one block.
//
// The limit on what far_alloc hands out comes from far_set_limit or, until that is called,
// from the environment variable KOBFARMEM (a count of bytes), read at the first far call.
// End-to-end tests set KOBFARMEM to make start-up's memory check fail; unset, the heap is
// the only limit.
#include "platform/far/far.h"

#include <cstdlib>

namespace {

struct far_block {
    uint8_t *base = nullptr;
    uint32_t size = 0;
    bool used = false;
    bool owned = false; // allocated here (far_alloc), not lent by the program (far_share)
};

// Data segments are FIRST_SEGMENT + slot; they stay below FAR_CODE_SEGMENT.
constexpr uint16_t FIRST_SEGMENT = 0x0100;
constexpr int SLOTS = 4096;
static_assert(FIRST_SEGMENT + SLOTS <= FAR_CODE_SEGMENT);

far_block blocks[SLOTS];
int next_slot;           // slots are handed out round-robin, so stale pointers rarely hit
uint32_t handed_out;     // bytes in blocks of far_alloc not yet freed
uint32_t limit = UINT32_MAX;
bool limit_known;
uint32_t frees;

void read_limit() {
    if (limit_known) return;
    limit_known = true;
    const char *v = std::getenv("KOBFARMEM");
    if (!v || !*v) return;
    char *end = nullptr;
    unsigned long n = std::strtoul(v, &end, 10);
    if (*end == '\0') limit = n > UINT32_MAX ? UINT32_MAX : uint32_t(n);
}

far_block *block_of(far_ptr p) {
    if (p.seg < FIRST_SEGMENT || p.seg >= FIRST_SEGMENT + SLOTS) return nullptr;
    far_block &b = blocks[p.seg - FIRST_SEGMENT];
    return b.used ? &b : nullptr;
}

far_ptr take_slot(uint8_t *base, uint32_t size, bool owned) {
    for (int i = 0; i < SLOTS; ++i) {
        int slot = (next_slot + i) % SLOTS;
        if (blocks[slot].used) continue;
        blocks[slot] = far_block{base, size, true, owned};
        next_slot = (slot + 1) % SLOTS;
        return far_ptr{0, uint16_t(FIRST_SEGMENT + slot)};
    }
    return far_ptr{};
}

} // namespace

far_ptr far_alloc(uint32_t size) {
    read_limit();
    if (size == 0 || size > 0xFFFF || handed_out > limit || size > limit - handed_out)
        return far_ptr{};
    auto *mem = static_cast<uint8_t *>(std::calloc(size, 1));
    if (!mem) return far_ptr{};
    far_ptr p = take_slot(mem, size, true);
    if (far_null(p)) {
        std::free(mem);
        return p;
    }
    handed_out += size;
    return p;
}

void far_free(far_ptr p) {
    far_block *b = block_of(p);
    if (!b || !b->owned || p.off != 0) return;
    std::free(b->base);
    handed_out -= b->size;
    *b = far_block{};
    ++frees;
}

far_ptr far_share(void *mem, uint32_t size) {
    read_limit();
    if (!mem || size == 0 || size > 0x10000) return far_ptr{};
    return take_slot(static_cast<uint8_t *>(mem), size, false);
}

void far_unshare(far_ptr p) {
    far_block *b = block_of(p);
    if (b && !b->owned) *b = far_block{};
}

uint8_t *far_addr(far_ptr p) { return far_span(p, 1); }

uint8_t *far_span(far_ptr p, uint32_t len) {
    far_block *b = block_of(p);
    if (!b || p.off >= b->size || len > b->size - p.off) return nullptr;
    return b->base + p.off;
}

void far_set_limit(uint32_t bytes) {
    limit_known = true;
    limit = bytes;
}

uint32_t far_frees() { return frees; }
