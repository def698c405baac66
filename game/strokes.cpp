// The lettering drawn on the playfield at the start of a match: a ship, the
// letters B L I P and a six-rayed sun. Cells are 50 units wide and 100 high
// (y downwards); glyphs stand 60 units apart, 350 units in all.
#include "game/match.h"

namespace {
constexpr int16_t ADVANCE = -2, END = -1;
}  // namespace

const int16_t logo_strokes[121] = {
    // a ship flying right: the arrowhead with its notch
    50, 50, 0, 25,
    50, 50, 0, 75,
    15, 50, 0, 25,
    15, 50, 0, 75,
    ADVANCE, 60, 0, 0,
    // B
    0, 0, 0, 100,
    0, 0, 40, 0,
    40, 0, 50, 25,
    50, 25, 40, 50,
    0, 50, 40, 50,
    40, 50, 50, 75,
    50, 75, 40, 100,
    40, 100, 0, 100,
    ADVANCE, 60, 0, 0,
    // L
    0, 0, 0, 100,
    0, 100, 50, 100,
    ADVANCE, 60, 0, 0,
    // I with its serifs
    25, 0, 25, 100,
    10, 0, 40, 0,
    10, 100, 40, 100,
    ADVANCE, 60, 0, 0,
    // P
    0, 0, 0, 100,
    0, 0, 40, 0,
    40, 0, 50, 25,
    50, 25, 40, 50,
    40, 50, 0, 50,
    ADVANCE, 60, 0, 0,
    // the sun: three rays through its centre
    25, 22, 25, 78,
    0, 36, 50, 64,
    0, 64, 50, 36,
    END,
};
