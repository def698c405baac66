// The DAC palette: loading, reading, fading, and the program's tables.
#pragma once

#include <cstdint>

extern uint8_t title_palette[768];
extern const uint8_t default_palette[768];
extern uint8_t pal_work[768];  // each fade step is computed here

void pal_set(const uint8_t* table, int16_t count, int16_t first);
void pal_get(uint8_t* table, int16_t count, int16_t first);
void dac_load(const uint8_t* table);
void pal_fade(const uint8_t* from, const uint8_t* to, int16_t steps, int16_t mode);
