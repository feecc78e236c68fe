// Emulator scripts: expectations, the reset, the feed and the snapshot.
#include "tests/term/script.h"

#include "console/pc98/text_screen.h"
#include "platform/machine/machine.h"
#include "platform/pc98/pc98.h"
#include "term/console.h"
#include "term/keyboard.h"
#include "term/transcript.h"

#include <cstdio>
#include <cstring>

namespace {

int at(int line, int col) {
    return line * PC98_ROW_BYTES + col * 2;
}

std::string hex(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", v);
    return buf;
}

// Joins two numbers for a message. The region and transcript checks use it too, where the pair is
// top and bottom, or write slot and full flag.
std::string where(int line, int col) {
    return std::to_string(line) + "," + std::to_string(col);
}

// What a stored code row shows: ASCII cells as themselves, blank cells as '.', others as
// <B0B1>.
std::string show_row(const uint8_t *code) {
    std::string out;
    for (int c = 0; c < PC98_COLS; ++c) {
        uint8_t b0 = code[c * 2], b1 = code[c * 2 + 1];
        // A zero second byte marks a one-byte cell. A written space (0x20, 0x00) shows as ' ' and
        // a blank cell (0, 0) as '.', so the two stay apart in a row comparison.
        if (b1 == 0 && b0 >= 0x20 && b0 < 0x7F)
            out += char(b0);
        else if (b0 == 0 && b1 == 0)
            out += '.';
        else
            out.append("<").append(hex(b0)).append(hex(b1)).append(">");
    }
    // Blank cells at the end are cut so that an expectation need not fill the line. A stored '.'
    // at the end goes with them, as both look alike here.
    while (!out.empty() && out.back() == '.')
        out.pop_back();
    return out;
}

// Cuts trailing dots just as show_row does, or "ab.." would never match the stored "ab". Dots
// inside the text stay and stand for blank cells, and trailing spaces stay because they are
// written cells.
std::string expected_row(const std::string &ascii) {
    std::string out = ascii;
    while (!out.empty() && out.back() == '.')
        out.pop_back();
    return out;
}

// Compares e.s with the cells from (e.a, e.b) on and reports the first that differs. Cells to the
// right of the text are not looked at; ROW is the check for a whole line.
std::string check_cells(const expect &e) {
    std::string got;
    for (int i = 0; i < int(e.s.size()); ++i) {
        int off = at(e.a, e.b + i);
        uint8_t b0 = pc98_text_code[off], b1 = pc98_text_code[off + 1];
        // The cast matters where char is signed: a byte from 0x80 up would otherwise compare as a
        // negative number and never equal b0.
        if (b0 != uint8_t(e.s[i]) || b1 != 0)
            return "cell " + where(e.a, e.b + i) + ": want '" + e.s[i] + "', got " + hex(b0) +
                   hex(b1);
    }
    return "";
}

// Returns an empty string if the expectation holds, else a description of the difference. What a
// to d mean depends on the kind and is fixed by the builder functions below. The planes are read
// directly by line, so they must be settled first, which emu_check does.
std::string check(const expect &e) {
    switch (e.kind) {
    case expect::CURSOR:
        if (con_get_line() != e.a || con_get_col() != e.b)
            return "cursor: want " + where(e.a, e.b) + ", got " +
                   where(con_get_line(), con_get_col());
        return "";
    case expect::TEXT: return check_cells(e);
    case expect::ROW: {
        std::string got = show_row(pc98_text_code + e.a * PC98_ROW_BYTES);
        if (got != expected_row(e.s))
            return "row " + std::to_string(e.a) + ": want \"" + e.s + "\", got \"" + got + "\"";
        return "";
    }
    case expect::BLANK:
        // The attribute counts as well as the code: a cell cleared to (0, 0) under another
        // attribute is not blank.
        for (int i = 0; i < e.c; ++i) {
            int off = at(e.a, e.b + i);
            if (pc98_text_code[off] || pc98_text_code[off + 1] ||
                pc98_text_attr[off] != PC98_BLANK_ATTR)
                return "cell " + where(e.a, e.b + i) + " is not blank";
        }
        return "";
    case expect::WIDE:
    case expect::CELL: {
        int off = at(e.a, e.b);
        uint8_t w0 = uint8_t(e.c), w1 = uint8_t(e.d);
        bool ok = pc98_text_code[off] == w0 && pc98_text_code[off + 1] == w1;
        // A wide character fills two cells, and the right one must hold 0x80, 0x00. CELL compares
        // the left pair alone, though its message also prints the two bytes after it.
        if (e.kind == expect::WIDE)
            ok = ok && pc98_text_code[off + 2] == 0x80 && pc98_text_code[off + 3] == 0x00;
        if (!ok)
            return "cell " + where(e.a, e.b) + ": want " + hex(w0) + hex(w1) + ", got " +
                   hex(pc98_text_code[off]) + hex(pc98_text_code[off + 1]) + " " +
                   hex(pc98_text_code[off + 2]) + hex(pc98_text_code[off + 3]);
        return "";
    }
    case expect::ATTR: {
        uint8_t got = pc98_text_attr[at(e.a, e.b)];
        if (got != e.c)
            return "attribute " + where(e.a, e.b) + ": want " + hex(e.c) + ", got " + hex(got);
        return "";
    }
    case expect::WRAP: return term.wrap_pending == bool(e.a) ? "" : "wrap_pending differs";
    case expect::INSERT: return term.insert_mode == bool(e.a) ? "" : "insert_mode differs";
    case expect::KEYPAD: return keypad_mode == bool(e.a) ? "" : "keypad_mode differs";
    case expect::LEAD: return term.lead_pending == bool(e.a) ? "" : "lead_pending differs";
    case expect::ESCAPE:
        return (term.parse != PARSE_GROUND) == bool(e.a) ? "" : "being in a sequence differs";
    case expect::CHARSET:
        return term.charset == e.a ? ""
                                   : "charset: want " + hex(e.a) + ", got " + hex(term.charset);
    case expect::REGION:
        if (scroll_top != e.a || scroll_bottom != e.b)
            return "region: want " + where(e.a, e.b) + ", got " + where(scroll_top, scroll_bottom);
        return "";
    case expect::TRANSCRIPT:
        if (tr_write != e.a || tr_full != bool(e.b))
            return "transcript: want " + where(e.a, e.b) + ", got " + where(tr_write, tr_full);
        return "";
    case expect::RING_ROW: {
        // The slot is an index into the ring's storage, counted from 0, not a distance back from
        // tr_write.
        std::string got = show_row(pc98_ring_code + e.a * PC98_ROW_BYTES);
        if (got != expected_row(e.s))
            return "slot " + std::to_string(e.a) + ": want \"" + e.s + "\", got \"" + got + "\"";
        return "";
    }
    case expect::BELLS:
        return int(pc98_bios.bells) == e.a ? "" : "bells: got " + std::to_string(pc98_bios.bells);
    }
    // The switch has no default, and each kind returns from its own case, so this is reached just
    // for a value outside the enum.
    return "unknown expectation";
}

expect make(expect::kind_t k, int a = 0, int b = 0, int c = 0, int d = 0, std::string s = {}) {
    return expect{k, a, b, c, d, std::move(s)};
}

} // namespace

expect cursor(int line, int col) {
    return make(expect::CURSOR, line, col);
}
expect text(int line, int col, std::string ascii) {
    return make(expect::TEXT, line, col, 0, 0, std::move(ascii));
}
expect row(int line, std::string ascii) {
    return make(expect::ROW, line, 0, 0, 0, ascii);
}
expect blank(int line, int col, int n) {
    return make(expect::BLANK, line, col, n);
}
// The stored first byte is the JIS high byte less 0x20, the second is the low byte unchanged:
// 0x3021 is expected as 0x10, 0x21.
expect wide(int line, int col, uint16_t jis) {
    return make(expect::WIDE, line, col, (jis >> 8) - 0x20, jis & 0xFF);
}
expect cell(int line, int col, uint8_t b0, uint8_t b1) {
    return make(expect::CELL, line, col, b0, b1);
}
expect attr(int line, int col, uint8_t attribute) {
    return make(expect::ATTR, line, col, attribute);
}
expect wrap(bool on) {
    return make(expect::WRAP, on);
}
expect insert(bool on) {
    return make(expect::INSERT, on);
}
expect keypad(bool on) {
    return make(expect::KEYPAD, on);
}
expect charset(uint8_t cs) {
    return make(expect::CHARSET, cs);
}
expect lead(bool on) {
    return make(expect::LEAD, on);
}
expect escape(bool on) {
    return make(expect::ESCAPE, on);
}
expect region(int top, int bottom) {
    return make(expect::REGION, top, bottom);
}
expect transcript(int write, bool full) {
    return make(expect::TRANSCRIPT, write, full);
}
expect ring_row(int slot, std::string ascii) {
    return make(expect::RING_ROW, slot, 0, 0, 0, std::move(ascii));
}
// Counts from the last emu_reset, which replaces the record that holds the count.
expect bells(int n) {
    return make(expect::BELLS, n);
}

// The column here is one more than in the expectations: cup(5, 5) puts the cursor where cursor(5,
// 4) finds it.
std::string cup(int line, int col) {
    return "\x1b[" + std::to_string(line) + ";" + std::to_string(col) + "H";
}

// Writes just two digits per line and erases nothing, so the rest of each line keeps what it held.
std::string numbered() {
    std::string s;
    for (int line = 1; line <= 24; ++line) {
        char mark[3];
        std::snprintf(mark, sizeof mark, "%02d", line);
        s += cup(line, 1) + mark;
    }
    return s + "\x1b[H";
}

// Both planes are blanked by hand and the BIOS record is replaced, so that no cells or counts from
// an earlier test remain. If term_init fails, the whole test program stops, as no later check
// would mean anything.
void emu_reset(uint8_t coding, bool lf_after_cr) {
    std::memset(pc98_text_code, 0x00, sizeof pc98_text_code);
    std::memset(pc98_text_attr, PC98_BLANK_ATTR, sizeof pc98_text_attr);
    pc98_bios = pc98_bios_record{};
    term_lf_after_cr = lf_after_cr;
    if (!term_init()) std::abort();
    con_home();
    term_set_coding(coding);
}

void emu_feed(const std::string &bytes) {
    for (char ch : bytes)
        term_show_byte(uint8_t(ch));
}

// The length is passed along, so zero bytes in the input reach the terminal too.
void emu_feed_block(const std::string &bytes) {
    term_show_block(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

// The planes settle before they are read. What the display takes through the row order
// before that must be what the settled planes then hold.
std::string settle_as_displayed() {
    static uint8_t shown[2][PC98_PLANE_BYTES];
    int col, row;
    // The snapshot must come before pc98_settle: taken afterwards, it would no longer test the row
    // order that the display goes through.
    machine_snapshot(shown[0], shown[1], &col, &row);
    pc98_settle();
    if (std::memcmp(shown[0], pc98_text_code, PC98_PLANE_BYTES) ||
        std::memcmp(shown[1], pc98_text_attr, PC98_PLANE_BYTES))
        return "the display showed other rows than the settled planes hold";
    return "";
}

// Collects the faults instead of stopping at the first. It settles the planes before the loop,
// because check reads them without regard to row order.
std::vector<std::string> emu_check(const std::vector<expect> &want) {
    std::vector<std::string> faults;
    if (std::string f = settle_as_displayed(); !f.empty()) faults.push_back(f);
    for (const expect &e : want) {
        std::string f = check(e);
        if (!f.empty()) faults.push_back(f);
    }
    return faults;
}

// The result is raw bytes, meant for comparing two moments of one run. Of the transcript it holds
// tr_write but not the rows in the ring; a test that depends on those needs ring_row.
std::string emu_snapshot() {
    pc98_settle();
    const term_state &t = term;
    std::string s(reinterpret_cast<const char *>(pc98_text_code), sizeof pc98_text_code);
    s.append(reinterpret_cast<const char *>(pc98_text_attr), sizeof pc98_text_attr);
    // Copying the values into an array of one type leaves no padding, whose stray bytes could make
    // equal states compare unequal. A new piece of terminal state has to be added here to be
    // compared.
    uint16_t fields[] = {con_get_col(),   con_get_line(),     scroll_top,      scroll_bottom,
                         tr_write,        t.coding,           t.charset,       t.insert_mode,
                         t.wrap_pending,  keypad_mode,        t.parse,         t.param_last,
                         t.param_prev,
                         t.lead_pending,  t.lead_byte,        t.shift_pending, t.shift3,
                         t.charset_saved, t.saved_col,        t.saved_line,    pc98_attr};
    s.append(reinterpret_cast<const char *>(fields), sizeof fields);
    // A utf-8 character under way; the other utf-8 fields mean nothing without one.
    if (t.utf8_need) {
        uint32_t utf8[] = {t.utf8_need, t.utf8_low, t.utf8_high, t.utf8_code};
        s.append(reinterpret_cast<const char *>(utf8), sizeof utf8);
    }
    return s;
}

#include <gtest/gtest.h>

namespace {

// Leaves the terminal as the input left it, for the caller to check or snapshot.
void run_one(const emu_case &c) {
    emu_reset(c.coding, c.lf_after_cr);
    emu_feed(c.input);
}

} // namespace

void run_cases(const std::vector<emu_case> &cases) {
    for (const emu_case &c : cases) {
        run_one(c);
        for (const std::string &f : emu_check(c.want))
            ADD_FAILURE() << c.name << ": " << f;
    }
}

// Each case byte by byte, then as one received block, then split in two blocks at every
// byte with a keyboard poll, a save level and the transcript view between them: all must
// leave the same.
void run_cases_split(const std::vector<emu_case> &cases) {
    for (const emu_case &c : cases) {
        // The byte-by-byte run gives the reference that the block run and the splits are compared
        // with.
        run_one(c);
        std::string whole = emu_snapshot();
        emu_reset(c.coding, c.lf_after_cr);
        emu_feed_block(c.input);
        if (emu_snapshot() != whole) ADD_FAILURE() << c.name << ": as one block differs";
        // Neither part is ever empty: three bytes are split after 1 and after 2. Each split starts
        // from a reset, so nothing carries over from the one before.
        for (size_t k = 1; k < c.input.size(); ++k) {
            emu_reset(c.coding, c.lf_after_cr);
            emu_feed_block(c.input.substr(0, k));
            con_sync_cursor();
            // Push and pop, enter and leave come in pairs, so they must cancel out even when the
            // first part ends inside a sequence or a two-byte character.
            term_push_state();
            term_pop_state();
            con_view_enter();
            con_view_leave();
            emu_feed_block(c.input.substr(k));
            bool same = emu_snapshot() == whole;
            std::vector<std::string> faults = emu_check(c.want);
            if (!same || !faults.empty()) {
                ADD_FAILURE() << c.name << ": split after byte " << k
                              << (same ? "" : ": differs from the whole case")
                              << (faults.empty() ? "" : ": " + faults[0]);
                // One failing split is reported per case, since its neighbours would often repeat
                // the same fault; the next case still runs.
                break;
            }
        }
    }
}
