// Saving and restoring a rectangle of the 256-colour screen with its colours.
//
// The save record's first byte is its kind. Kind 1 (in memory): x, y, w, h as
// 16-bit words at 1, 3, 5, 7, the 768 DAC colours at 9, the pixels at 777.
// Kind 2 (in a temporary file): the zero-terminated full path of the file at
// 1; the file holds x, y, w, h at 0, the colours at 8 and the pixels at 776.
#pragma once

#include <cstdint>

constexpr uint8_t VGAZIP_MEMORY = 1, VGAZIP_FILE = 2;
constexpr uint32_t VGAZIP_HEADROOM = 32000;  // memory that must stay free besides a kind-1 save
constexpr uint32_t VGAZIP_RECORD = 50;       // a kind-2 record, unless its path needs more

uint8_t* vgazip(int16_t x, int16_t y, int16_t w, int16_t h);  // null: no save
void vgazip_restore(uint8_t* save);
