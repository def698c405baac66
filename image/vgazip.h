// Saving and restoring a rectangle of the 256-colour screen with its colours.
#pragma once

#include <cstdint>

uint8_t* vgazip(int16_t x, int16_t y, int16_t w, int16_t h);  // null: no save
void vgazip_restore(uint8_t* save);
