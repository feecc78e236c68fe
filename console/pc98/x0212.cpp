// PC-9801 console: finding a JIS X0212 character in the font's table.
#include "console/pc98/text_screen.h"
#include "console/pc98/x0212_table.h"

// Binary search over code pairs that must stand in ascending order of their first value; a hit
// returns the second. Codes outside the table's range or in a gap give PC98_GETA.
uint16_t pc98_x0212_lookup(uint16_t jis) {
    if (jis < pc98_x0212_table[0][0] || jis > pc98_x0212_table[PC98_X0212_PAIRS - 1][0])
        return PC98_GETA;
    int low = 0, high = PC98_X0212_PAIRS - 1;
    while (high >= low) {
        int middle = (low + high) / 2;
        uint16_t code = pc98_x0212_table[middle][0];
        if (code == jis) return pc98_x0212_table[middle][1];
        if (jis < code)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return PC98_GETA;
}
