// The host layer's per-frame and per-key costs: rendering the PC-9801 VRAM into cells (each
// frame, at most about 60 a second), and decoding the user's key sequences.
#include <benchmark/benchmark.h>

#include <clocale>
#include <cstring>

#include "platform/host/glyph.h"
#include "platform/host/keyseq.h"
#include "platform/machine/machine.h"
#include "platform/pc98/pc98.h"

namespace {

// A screen full of kanji, the worst case: every cell pair goes through the JIS table.
void fill_kanji() {
    for (int r = 0; r < PC98_ROWS; ++r) {
        for (int c = 0; c < PC98_COLS; c += 2) {
            int at = r * PC98_ROW_BYTES + c * 2;
            pc98_text_code[at] = uint8_t(0x10 + (r + c) % 0x20);
            pc98_text_code[at + 1] = uint8_t(0x21 + c % 0x5E);
            pc98_text_code[at + 2] = 0x80;
            pc98_text_code[at + 3] = 0x00;
            pc98_text_attr[at] = pc98_text_attr[at + 2] = 0x81;
        }
    }
}

void BM_RenderKanjiScreen(benchmark::State &state) {
    setlocale(LC_CTYPE, "C.UTF-8");
    glyph_init();
    fill_kanji();
    static host_cell cells[PC98_COLS * PC98_ROWS];
    for (auto _ : state) {
        machine_render(cells);
        benchmark::DoNotOptimize(cells);
    }
}
BENCHMARK(BM_RenderKanjiScreen);

void BM_RenderAsciiScreen(benchmark::State &state) {
    setlocale(LC_CTYPE, "C.UTF-8");
    for (int i = 0; i < PC98_PLANE_BYTES; i += 2) {
        pc98_text_code[i] = uint8_t('A' + i % 26);
        pc98_text_code[i + 1] = 0;
        pc98_text_attr[i] = 0x81;
    }
    static host_cell cells[PC98_COLS * PC98_ROWS];
    for (auto _ : state) {
        machine_render(cells);
        benchmark::DoNotOptimize(cells);
    }
}
BENCHMARK(BM_RenderAsciiScreen);

void BM_DecodeKeys(benchmark::State &state) {
    static const char keys[] = "hello\x1b[15;2~\x1bOA\x1b[A\xe6\x97\xa5\x7f\x01";
    const uint8_t *p0 = reinterpret_cast<const uint8_t *>(keys);
    int n0 = int(sizeof keys - 1);
    for (auto _ : state) {
        const uint8_t *p = p0;
        int n = n0;
        while (n > 0) {
            host_key k;
            int used = 0;
            keyseq_decode(p, n, true, &k, &used);
            benchmark::DoNotOptimize(k);
            p += used;
            n -= used;
        }
    }
    state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_DecodeKeys);

} // namespace

BENCHMARK_MAIN();
