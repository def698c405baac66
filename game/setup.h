// The setup screen (F2): the most used settings on an 80 x 25 text screen,
// changed with the arrow keys on a copy; Enter or F10 puts the copy in force
// and writes blip.cfg, ESC throws it away.
#pragma once

#include "game/settings.h"

#include <cstdint>

extern game_settings setup_copy;

void setup_screen();
void setup_draw(int16_t item);  // the whole screen, with item's help line
