// Cell renditions to curses: the machine-neutral flags and colour of a host_cell become a
// curses attribute and a colour pair. The machines' screens are light text on black, so the
// pairs have a black background; colour 0 is black text, which does not show, as on the
// machines.
#include "platform/host/host_internal.h"

namespace {

bool colours;

// Colour bits (bit 0 blue, bit 1 red, bit 2 green) to the curses colour numbers.
constexpr short CURSES_COLOUR[8] = {COLOR_BLACK, COLOR_BLUE,  COLOR_RED,    COLOR_MAGENTA,
                                    COLOR_GREEN, COLOR_CYAN, COLOR_YELLOW, COLOR_WHITE};

} // namespace

short rendition_colour(uint8_t colour) { return CURSES_COLOUR[colour & 7]; }

void rendition_setup() {
    colours = has_colors() && start_color() == OK && COLORS >= 8 && COLOR_PAIRS > 8;
    if (!colours) return;
    for (short i = 0; i < 8; ++i) init_pair(short(i + 1), CURSES_COLOUR[i], COLOR_BLACK);
}

void rendition_of(const host_cell &c, attr_t *attr, short *pair) {
    attr_t a = A_NORMAL;
    if (c.flags & HOST_REVERSE) a |= A_REVERSE;
    if (c.flags & HOST_UNDERLINE) a |= A_UNDERLINE;
    if (c.flags & HOST_BLINK) a |= A_BLINK;
    if (c.flags & HOST_BOLD) a |= A_BOLD;
    *attr = a;
    *pair = colours ? short((c.colour & 7) + 1) : 0;
}
