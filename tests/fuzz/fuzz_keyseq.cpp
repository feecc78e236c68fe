// libFuzzer target: the bytes of the user's terminal through the key decoding and on into
// the PC-9801 keyboard, as the host layer hands them over.
//
// The first byte sets the key-pad mode (bit 0) and whether a terminal entry's strings are
// known (bit 1); the rest is what the terminal sent. For every key decoded from the front of
// the bytes:
// - the result is a key or skipped bytes using 1 to all the bytes, or MORE using none,
//   and MORE only for a short tail (the host's pending buffer must never fill up with it);
// - with no more bytes to come (settled) there is no MORE;
// - fewer bytes give MORE or the same decision, more bytes never change a decision, and a
//   decision taken before settling stands after it;
// - the key is one the decoder can name (a Unicode scalar, F1..F12, a keypad character);
// - no byte of an escape sequence or string is typed: a key from such bytes is the whole
//   sequence, read as one key, and a drop ends where the sequence ends. The frames are
//   those terminals use (below, in frames()), found over the whole input at once.
// Each key then goes through machine_key into the BIOS buffer: whole or not at all (a key
// that takes two entries, ALT's ESC and the key, is refused when only one is free, so the
// host offers it again later), and read_key gives only key codes of the keyboard's range:
// characters 0x00..0x7F (the key-pad sequences are made of such), command keys
// 0xFF9C..0xFFAF, the no-key code, and bytes of typed text (KEY_TEXT with the byte) for a
// character beyond ASCII only.
#include "app/settings.h"
#include "platform/host/keyseq.h"
#include "platform/machine/machine.h"
#include "platform/pc98/pc98.h"
#include "term/keyboard.h"
#include "term/term.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int LONGEST_MORE = 64; // a pending tail the decoder may wait on; the host keeps 256

[[noreturn]] void fail(const char *what, int at) {
    std::fprintf(stderr, "fuzz_keyseq: %s at byte %d\n", what, at);
    std::abort();
}

bool same_key(const host_key &a, const host_key &b) {
    return a.kind == b.kind && a.value == b.value && a.shift == b.shift && a.ctrl == b.ctrl &&
           a.alt == b.alt;
}

void check_key(const host_key &k, int at) {
    switch (k.kind) {
    case HK_CHAR:
        if (k.value > 0x10FFFF || (k.value >= 0xD800 && k.value <= 0xDFFF))
            fail("a character that is no Unicode scalar", at);
        break;
    case HK_FUNCTION:
        if (k.value < 1 || k.value > 12) fail("a function key outside F1..F12", at);
        break;
    case HK_KEYPAD:
        if (!k.value || !std::strchr("0123456789+-*/.,=\r", int(k.value)))
            fail("a keypad key without a keypad character", at);
        break;
    default:
        if (k.kind > HK_KEYPAD) fail("a key of no kind", at);
        break;
    }
}

constexpr int KEY_BUFFER = 16;
constexpr uint8_t FILLER = 0x34; // SPACE

// Free entries of the BIOS buffer, found by filling it; the buffer is full afterwards.
int fill_up() {
    int free = 0;
    while (pc98_key_push(FILLER, ' ', 0))
        ++free;
    return free;
}

// Reads every key code the BIOS buffer gives for key k.
void drain(const host_key &k, int at) {
    bool text = k.kind == HK_CHAR && k.value >= 0x80;
    for (int guard = 0; key_available(); ++guard) {
        if (guard > 1000) fail("the keyboard never runs dry", at);
        uint16_t code = read_key();
        if ((code & 0xFF00) == KEY_TEXT) {
            if (!text) fail("a byte of typed text for a key that is no text", at);
        } else if (code > 0x7F && code != KEY_NONE && (code < 0xFF9C || code > 0xFFAF)) {
            fail("a key code outside the keyboard's range", at);
        }
    }
}

// One key into the keyboard: whole or not at all, and only key codes of its range out.
void type_key(const host_key &k, int at) {
    pc98_key_flush();
    if (!machine_key(k)) fail("an empty keyboard refused a key", at);
    int entries = KEY_BUFFER - fill_up();
    for (int room = 1; room < entries; ++room) {
        pc98_key_flush();
        for (int i = 0; i < KEY_BUFFER - room; ++i)
            pc98_key_push(FILLER, ' ', 0);
        if (machine_key(k)) fail("a key taken without room for all of it", at);
        if (fill_up() != room) fail("a refused key left part of itself", at);
    }
    pc98_key_flush();
    machine_key(k);
    drain(k, at);
}

struct decision {
    keyseq_result r;
    host_key key;
    int used;
    keyseq_state after;
};

decision decide(const keyseq_state &st, const uint8_t *p, int len, bool settled) {
    decision d;
    d.used = -1;
    d.after = st;
    d.r = keyseq_decode(&d.after, p, len, settled, &d.key, &d.used);
    return d;
}

// Strings of a terminal entry, as the host may know them: forms the built-in reading takes
// otherwise (PuTTY's SCO keys, a VT52 cursor key, Linux's back-tab, DEL for Delete).
keyseq_terminal entry_strings() {
    struct given {
        const char *bytes;
        host_key_kind kind;
        uint32_t value;
    };
    static const given strings[] = {
        {"\033[M", HK_FUNCTION, 1}, {"\033[P", HK_FUNCTION, 4}, {"\033[[", HK_FUNCTION, 6},
        {"\033OQ", HK_KEYPAD, '/'}, {"\033A", HK_UP, 0},        {"\033\t", HK_TAB, 0},
        {"\177", HK_DELETE, 0},
    };
    keyseq_terminal t;
    for (const given &g : strings) {
        keyseq_string &e = t.keys[t.count++];
        e.len = uint8_t(std::strlen(g.bytes));
        std::memcpy(e.bytes, g.bytes, e.len);
        e.key.kind = g.kind;
        e.key.value = g.value;
    }
    return t;
}

// The longest entry string at b[i..n), 0 for none.
int entry_at(const keyseq_terminal *t, const uint8_t *b, int n, int i) {
    int best = 0;
    for (int k = 0; t && k < t->count; ++k) {
        int len = t->keys[k].len;
        if (len > best && i + len <= n && std::memcmp(t->keys[k].bytes, b + i, size_t(len)) == 0)
            best = len;
    }
    return best;
}

struct frame {
    int start, end;
};

// The escape sequences and strings of the whole input, framed as terminals frame them: ESC
// [ or ESC O with parameter and intermediate bytes up to a final byte (rxvt's $ right after
// a number being one; an X10 mouse report taking three bytes more; the Linux console's ESC [
// [ and a letter), OSC DCS APC PM up to BEL or ESC \, CAN and SUB cancelling either, another
// ESC or a byte that cannot be in a sequence ending it before that byte; an entry string
// being a frame of its own. The last frame may be cut by the end of the input.
std::vector<frame> frames(const uint8_t *b, int n, const keyseq_terminal *t) {
    std::vector<frame> out;
    int i = 0;
    while (i < n) {
        if (b[i] != 0x1B || i + 1 >= n) {
            ++i;
            continue;
        }
        int e = entry_at(t, b, n, i);
        uint8_t c = b[i + 1];
        int end;
        if (e >= 2) {
            end = i + e;
        } else if (c == '[' || c == 'O') {
            int j = i + 2;
            end = n;
            if (c == '[' && j < n && b[j] == '[') {
                end = j + 1 >= n ? n : b[j + 1] >= 0x40 && b[j + 1] <= 0x7E ? j + 2 : j + 1;
            } else {
                bool number = true;
                for (; j < n; ++j) {
                    uint8_t x = b[j];
                    if (x == '$' && number && j > i + 2) {
                        end = j + 1;
                        break;
                    }
                    if (x < '0' || x > '9') number = false;
                    if (x >= 0x20 && x <= 0x3F) continue;
                    if (x >= 0x40 && x <= 0x7E) {
                        end = c == '[' && x == 'M' && j == i + 2 ? (j + 4 < n ? j + 4 : n) : j + 1;
                    } else {
                        end = x == 0x18 || x == 0x1A ? j + 1 : j;
                    }
                    break;
                }
            }
        } else if (c == ']' || c == 'P' || c == '_' || c == '^') {
            end = n;
            for (int j = i + 2; j < n; ++j) {
                uint8_t x = b[j];
                if (x == 0x07 || x == 0x18 || x == 0x1A) {
                    end = j + 1;
                    break;
                }
                if (x == 0x1B) {
                    end = j + 1 >= n ? n : b[j + 1] == '\\' ? j + 2 : j;
                    break;
                }
            }
        } else {
            ++i; // ESC before a key, or alone
            continue;
        }
        out.push_back({i, end});
        i = end;
    }
    return out;
}

// A decision at byte at against the frames: a key is a whole frame or lies outside all, a
// drop stays inside its frame or outside all.
void check_frames(const std::vector<frame> &fr, const decision &d, int at) {
    int end = at + d.used;
    for (const frame &f : fr) {
        bool inside = at >= f.start && at < f.end;
        if (inside && d.r == KEYSEQ_KEY && (at != f.start || end != f.end))
            fail("a byte of an escape sequence or string typed", at);
        if (inside && end > f.end) fail("a drop past the end of its sequence", at);
        if (!inside && at < f.start && end > f.start)
            fail("a key or drop reaching into a sequence", at);
    }
}

bool same(const decision &a, const decision &b) {
    return a.r == b.r && a.used == b.used && (a.r != KEYSEQ_KEY || same_key(a.key, b.key));
}

void check_shape(const decision &d, int len, int at) {
    if (d.r == KEYSEQ_MORE) {
        if (d.used != 0) fail("MORE with bytes used", at);
        if (len >= LONGEST_MORE) fail("MORE on a long tail", at);
    } else {
        if (d.r != KEYSEQ_KEY && d.r != KEYSEQ_SKIP) fail("a result of no kind", at);
        if (d.used < 1 || d.used > len) fail("bytes used outside the buffer", at);
        if (d.r == KEYSEQ_KEY) check_key(d.key, at);
    }
}

} // namespace

// The machine on; the host layer is never started, so a terminal the target runs in stays
// out of it.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    machine_power_on(PC98_COLS, PC98_ROWS);
    settings = settings_rec{};
    if (!term_init()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    static bool ready = LLVMFuzzerInitialize(nullptr, nullptr) == 0; // for the replay driver
    (void)ready;
    keypad_mode = data[0] & 1;
    static const keyseq_terminal entry = entry_strings();
    keyseq_state st;
    st.terminal = data[0] & 2 ? &entry : nullptr;
    pc98_key_flush();
    const uint8_t *buf = data + 1;
    int len = int(size - 1);
    std::vector<frame> fr = frames(buf, len, st.terminal);
    int at = 0;
    while (at < len) {
        int rest = len - at;
        decision d = decide(st, buf + at, rest, false);
        check_shape(d, rest, at);
        decision s = decide(st, buf + at, rest, true);
        check_shape(s, rest, at);
        if (s.r == KEYSEQ_MORE) fail("MORE when no more bytes come", at);
        if (d.r != KEYSEQ_MORE && !same(d, s)) fail("settling changed a decision", at);
        // Shorter inputs: MORE, or this very decision.
        int longest = rest < LONGEST_MORE ? rest : LONGEST_MORE;
        for (int n = 1; n < longest; ++n) {
            decision e = decide(st, buf + at, n, false);
            check_shape(e, n, at);
            if (e.r != KEYSEQ_MORE && d.r != KEYSEQ_MORE && !same(e, d))
                fail("more bytes changed a decision", at);
        }
        decision taken = d.r == KEYSEQ_MORE ? s : d;
        check_frames(fr, taken, at);
        if (taken.r == KEYSEQ_KEY) type_key(taken.key, at);
        st = taken.after;
        at += taken.used;
    }
    return 0;
}
