// Emulator scripts: the bytes that arrive, then the cells, cursor and state expected.
//
//   emu_case      a name, the input bytes, the expectations; the coding system and
//                 lf_after_cr it runs with
//   expectations  cursor, text, row, blank, wide, cell, attr, wrap, insert, keypad, charset,
//                 lead, region, transcript, ring_row, bells
//   numbered      bytes that write "01".."24" at the start of terminal lines 1..24, then home
//   emu_reset     a fresh terminal on a blank PC-9801 screen, cursor home
//   emu_feed      bytes through term_show_byte
//   emu_feed_block  bytes as one received block, through term_show_block
//   emu_check     the expectations that do not hold, described
//   emu_snapshot  everything a byte can change: planes, cursor, region, state, ring position
//
// Lines are console lines (1..24 the terminal area), columns count from 0. Cells are checked
// in the PC-9801 form of the console the tests link.
#pragma once
#include "term/term.h"

#include <cstdint>
#include <string>
#include <vector>

struct expect {
    enum kind_t {
        CURSOR,
        TEXT,
        ROW,
        BLANK,
        WIDE,
        CELL,
        ATTR,
        WRAP,
        INSERT,
        KEYPAD,
        CHARSET,
        LEAD,
        REGION,
        TRANSCRIPT,
        RING_ROW,
        BELLS,
        ESCAPE
    } kind;
    int a = 0, b = 0, c = 0, d = 0;
    std::string s;
};

expect cursor(int line, int col);
expect text(int line, int col, std::string ascii); // cells (ch, 0x00), ch != '\\'
expect row(int line, std::string ascii);           // the line holds ascii, then blanks
expect blank(int line, int col, int n);            // n blank cells: (0, 0), attribute 0x81
expect wide(int line, int col, uint16_t jis);      // JIS X0208, general form
expect cell(int line, int col, uint8_t b0, uint8_t b1);
expect attr(int line, int col, uint8_t attribute);
expect wrap(bool on);
expect insert(bool on);
expect keypad(bool on);
expect charset(uint8_t cs);
expect lead(bool on);
expect escape(bool on); // inside a sequence (term.parse not PARSE_GROUND)
expect region(int top, int bottom);
expect transcript(int write, bool full = false); // tr_write, tr_full
expect ring_row(int slot, std::string ascii);    // the slot holds ascii, then blanks
expect bells(int n);

struct emu_case {
    const char *name;
    std::string input;
    std::vector<expect> want;
    uint8_t coding = CODING_JUNET;
    bool lf_after_cr = false;
};

std::string numbered();
std::string cup(int line, int col); // ESC [ line ; col H, counted from 1 as the host does

void emu_reset(uint8_t coding = CODING_JUNET, bool lf_after_cr = false);
void emu_feed(const std::string &bytes);
void emu_feed_block(const std::string &bytes);
std::vector<std::string> emu_check(const std::vector<expect> &want);
std::string emu_snapshot();

// Runs every case on a fresh terminal and checks its expectations.
void run_cases(const std::vector<emu_case> &cases);
// Runs every case split in two at every byte boundary, with a keyboard poll, a save-stack
// push and pop and an entry into the transcript viewer and out of it between the two
// parts, as the main loop may do between two received blocks; the result must be that of
// the whole case.
void run_cases_split(const std::vector<emu_case> &cases);

#define ESC "\x1b"
#define CSI "\x1b["
