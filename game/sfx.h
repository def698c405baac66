// The game's sound-effect cues.
#pragma once

#include <cstdint>

void sfx_load();
void sfx_play(int16_t n);
