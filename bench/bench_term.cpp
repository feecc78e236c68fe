// The emulator on five streams of a few MB, on the PC-9801's console (bench_term) and on the
// FM-R's (bench_term_fmr): plain ASCII lines, an escape-heavy full-screen stream, and
// Japanese text in euc-japan, in utf-8 and in ISO-2022-JP (junet). Reports MB (10^6 bytes) a
// second.
//
// Each stream is shown as the main loop shows a flood: block after block out of the loop's
// receive block through term_show_block, with no keyboard poll between them and one poll
// (the cursor sync, which settles the rows of the planes) at the end. The _bytes variants
// show every byte through term_show_byte, the way the upload and the local echo take; the
// _polled variants poll after every block of 1024 bytes, as when the host sends one block
// at a time: the most settling there can be.
//
// ls_colour is a long listing as `ls --color -l` writes it, an SGR or two around every name,
// shown without and with the host's colours (-C); bench/compare.py's colour row measures
// the same through the whole program.
//
// The cat_ streams are the texts of bench/compare.py's cat row, made the same way: lines of
// 72 printable characters; short words between SGR, EL and CUF sequences; euc-japan kanji;
// ISO-2022-JP kanji lines. Each line ends in LF alone, as cat sends it through a pty: line.
//
// Two more show where the time of the ASCII lines goes: the same lines each ended by CR
// alone, so that nothing scrolls, and one scroll of the whole terminal area (a transcript
// row and a blank row written, the row order changed).
#include "app/settings.h"
#include "comm/comm.h"
#if defined(KOB_BENCH_FMR)
#include "platform/fmr/fmr.h"
#else
#include "platform/pc98/pc98.h"
#endif
#include "term/console.h"
#include "term/term.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <string>

namespace {

constexpr size_t STREAM_BYTES = 4 << 20;

// A small deterministic generator, so that every run measures the same bytes.
struct lcg {
    uint32_t s = 12345;
    uint32_t next() { return s = s * 1103515245u + 12345u, s >> 8; }
    int below(int n) { return int(next() % uint32_t(n)); }
};

// Lines of 20 to 79 characters, one in six of them a space.
std::string ascii_lines(const char *end = "\r\n") {
    lcg r;
    std::string s;
    while (s.size() < STREAM_BYTES) {
        int len = 20 + r.below(60);
        for (int i = 0; i < len; ++i)
            s += r.below(6) == 0 ? ' ' : char('!' + r.below(94));
        s += end;
    }
    return s;
}

std::string full_screen() {
    lcg r;
    std::string s;
    char buf[32];
    while (s.size() < STREAM_BYTES) {
        switch (r.below(10)) {
        case 0:
            s += "\x1b[" + std::to_string(2 + r.below(5)) + ";" + std::to_string(18 + r.below(7)) +
                 "r";
            break;                                             // DECSTBM
        case 1: s += r.below(2) ? "\x1b[K" : "\x1b[J"; break;  // EL, ED
        case 2: s += r.below(2) ? "\x1b[7m" : "\x1b[m"; break; // SGR
        case 3:
            s += r.below(2) ? "\x1b"
                              "D"
                            : "\x1b"
                              "M";
            break; // IND, RI
        case 4: s += "\x1b[" + std::to_string(1 + r.below(3)) + (r.below(2) ? "L" : "M"); break;
        case 5: s += "\x1b[" + std::to_string(1 + r.below(4)) + (r.below(2) ? "@" : "P"); break;
        case 6: s += "\x1b[" + std::to_string(1 + r.below(9)) + "ABCD"[r.below(4)]; break;
        default:
            std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", 1 + r.below(24), 1 + r.below(80));
            s += buf; // CUP
            break;
        }
        int len = r.below(12);
        for (int i = 0; i < len; ++i)
            s += char('a' + r.below(26));
    }
    return s;
}

std::string euc_text() {
    lcg r;
    std::string s;
    while (s.size() < STREAM_BYTES) {
        int chars = 10 + r.below(29);
        for (int i = 0; i < chars; ++i) {
            int k = r.below(20);
            if (k == 0) {
                s += char('A' + r.below(26));
            } else if (k == 1) {
                s += "\x8e";
                s += char(0xA1 + r.below(63)); // half-width katakana
            } else if (k < 8) {
                s += "\xa4";
                s += char(0xA1 + r.below(83)); // hiragana
            } else {
                s += char(0xB0 + r.below(40)); // kanji
                s += char(0xA1 + r.below(94));
            }
        }
        s += "\r\n";
    }
    return s;
}

// The euc-japan text in another coding system, as iconv gives it; the few codes that it
// cannot take (half-width katakana in ISO-2022-JP, codes of no character) are left out.
std::string euc_text_as(const char *coding) {
    const std::string euc = euc_text();
    iconv_t cd = iconv_open(coding, "EUC-JP");
    if (cd == iconv_t(-1)) std::abort();
    std::string out(euc.size() * 2, '\0');
    char *ip = const_cast<char *>(euc.data()), *op = out.data();
    size_t il = euc.size(), ol = out.size();
    while (iconv(cd, &ip, &il, &op, &ol) == size_t(-1)) {
        if (errno != EILSEQ || il < 2) std::abort();
        ip += 2, il -= 2;
    }
    iconv(cd, nullptr, nullptr, &op, &ol); // back to ASCII at the end
    iconv_close(cd);
    out.resize(out.size() - ol);
    return out;
}

// Lines of a long listing with ls's default colours: folders, programs, links, archives,
// images, sound, plain files, each name between its SGR and ESC [ 0 m.
std::string ls_colour_lines() {
    static const char *const kinds[][3] = {
        {"drwxr-xr-x", "01;34", ""},     {"-rwxr-xr-x", "01;32", ""},
        {"lrwxrwxrwx", "01;36", " -> target"}, {"-rw-r--r--", "01;31", ".tar"},
        {"-rw-r--r--", "01;35", ".png"}, {"-rw-r--r--", "00;36", ".ogg"},
        {"-rw-r--r--", "", ".txt"},      {"drwxrwxrwt", "30;42", ""},
    };
    lcg r;
    std::string s = "\x1b[0m";
    char line[160];
    while (s.size() < STREAM_BYTES) {
        const char *const *k = kinds[r.below(8)];
        int n = r.below(1000);
        if (*k[1])
            std::snprintf(line, sizeof line, "%s 1 0 0 %5d  \x1b[%smname%03d%s\x1b[0m\r\n", k[0],
                          r.below(60000), k[1], n, k[2]);
        else
            std::snprintf(line, sizeof line, "%s 1 0 0 %5d  name%03d%s\r\n", k[0],
                          r.below(60000), n, k[2]);
        s += line;
    }
    return s;
}

std::string cat_ascii() {
    lcg r;
    std::string s;
    while (s.size() < STREAM_BYTES) {
        for (int i = 0; i < 72; ++i)
            s += char(0x20 + r.below(95));
        s += '\n';
    }
    return s;
}

std::string cat_escape() {
    lcg r;
    std::string s;
    char buf[32];
    while (s.size() < STREAM_BYTES) {
        size_t line = s.size();
        while (s.size() - line < 160) {
            switch (r.below(6)) {
            case 0:
                std::snprintf(buf, sizeof buf, "\x1b[%d;3%dm", "\0\1\4\5\7"[r.below(5)],
                              r.below(8));
                s += buf;
                break;
            case 1: s += "\x1b[K"; break;
            case 2:
                std::snprintf(buf, sizeof buf, "\x1b[%dC", 1 + r.below(3));
                s += buf;
                break;
            case 3: s += "\x1b[0m"; break;
            default: break;
            }
            for (int i = 1 + r.below(5); i > 0; --i)
                s += char('A' + r.below(26));
        }
        s += "\x1b[0m\n";
    }
    return s;
}

std::string cat_euc() {
    lcg r;
    std::string s;
    while (s.size() < STREAM_BYTES) {
        for (int i = 0; i < 36; ++i) {
            s += char(0xB0 + r.below(32));
            s += char(0xA1 + r.below(94));
        }
        s += '\n';
    }
    return s;
}

std::string cat_jis() {
    lcg r;
    std::string s;
    while (s.size() < STREAM_BYTES) {
        s += "\x1b$B";
        for (int i = 0; i < 34; ++i) {
            s += char(0x30 + r.below(32));
            s += char(0x21 + r.below(94));
        }
        s += "\x1b(Bab\n";
    }
    return s;
}

enum class way { block, bytes, polled };

void run(benchmark::State &state, const std::string &stream, uint8_t coding, way how) {
#if defined(KOB_BENCH_FMR)
    fmr_power_on(80, 25);
#else
    std::memset(pc98_text_code, 0, sizeof pc98_text_code);
    std::memset(pc98_text_attr, 0x81, sizeof pc98_text_attr);
#endif
    settings = settings_rec{};
    if (!term_init()) std::abort();
    con_home();
    term_set_coding(coding);
    const uint8_t *p = reinterpret_cast<const uint8_t *>(stream.data());
    size_t n = stream.size();
    for (auto _ : state) {
        for (size_t at = 0; at < n; at += RX_BLOCK_SIZE) {
            size_t len = std::min(n - at, size_t(RX_BLOCK_SIZE));
            std::memcpy(rx_block, p + at, len);
            if (how == way::bytes) {
                for (const uint8_t *q = rx_block; q != rx_block + len; ++q)
                    term_show_byte(*q);
            } else {
                term_show_block(rx_block, len);
                if (how == way::polled) con_sync_cursor();
            }
        }
        con_sync_cursor();
#if defined(KOB_BENCH_FMR)
        benchmark::DoNotOptimize(fmr_cell_plane);
#else
        benchmark::DoNotOptimize(pc98_text_code);
#endif
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * n));
    state.counters["MB"] =
        benchmark::Counter(double(n) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

const std::string &lines_stream() {
    static const std::string s = ascii_lines();
    return s;
}
const std::string &overwrite_stream() {
    static const std::string s = ascii_lines("\r");
    return s;
}
const std::string &escape_stream() {
    static const std::string s = full_screen();
    return s;
}
const std::string &euc_stream() {
    static const std::string s = euc_text();
    return s;
}

void BM_ascii_lines(benchmark::State &state, way how) {
    run(state, lines_stream(), CODING_JUNET, how);
}
void BM_ascii_overwrite(benchmark::State &state, way how) {
    run(state, overwrite_stream(), CODING_JUNET, how);
}
void BM_escape_heavy(benchmark::State &state, way how) {
    run(state, escape_stream(), CODING_JUNET, how);
}
void BM_euc_japan(benchmark::State &state, way how) {
    run(state, euc_stream(), CODING_EUC, how);
}
void BM_utf8_japan(benchmark::State &state, way how) {
    static const std::string s = euc_text_as("UTF-8");
    run(state, s, CODING_UTF8, how);
}
void BM_iso2022_japan(benchmark::State &state, way how) {
    static const std::string s = euc_text_as("ISO-2022-JP");
    run(state, s, CODING_JUNET, how);
}
void BM_ls_colour(benchmark::State &state, bool host_colours) {
    static const std::string s = ls_colour_lines();
    term_host_colours = host_colours;
    run(state, s, CODING_JUNET, way::block);
    term_host_colours = false;
}
void BM_cat(benchmark::State &state, std::string (*text)(), uint8_t coding) {
    const std::string s = text();
    run(state, s, coding, way::polled);
}
void BM_scroll_up(benchmark::State &state) {
    if (!term_init()) std::abort();
    for (auto _ : state) {
        con_scroll_up();
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_ascii_lines, block, way::block)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ascii_overwrite, block, way::block)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_escape_heavy, block, way::block)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_euc_japan, block, way::block)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_utf8_japan, block, way::block)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_iso2022_japan, block, way::block)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ls_colour, plain, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ls_colour, host_colours, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_cat, ascii, cat_ascii, CODING_JUNET)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_cat, escape, cat_escape, CODING_JUNET)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_cat, euc, cat_euc, CODING_EUC)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_cat, jis, cat_jis, CODING_JUNET)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_scroll_up);
BENCHMARK_CAPTURE(BM_ascii_lines, bytes, way::bytes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ascii_overwrite, bytes, way::bytes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_escape_heavy, bytes, way::bytes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_euc_japan, bytes, way::bytes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_utf8_japan, bytes, way::bytes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_iso2022_japan, bytes, way::bytes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_escape_heavy, polled, way::polled)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_euc_japan, polled, way::polled)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
