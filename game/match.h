// One match: start, the fixed-order frame loop and the in-match keys.
// Returns when the match is over (to the title screen).
#pragma once

#include <cstdint>

extern const int16_t logo_strokes[121];

void match_play();
void logo_strokes_draw();
