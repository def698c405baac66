// The mouse through its driver.
#pragma once

#include <cstdint>

struct mouse_state_t {
    uint8_t initialised, present;
    int16_t x, y;
    uint16_t buttons;  // bit 0 left, bit 1 right
    int16_t prev_x, prev_y;
    uint16_t prev_buttons;
};
extern mouse_state_t mouse_state;

void mouse_init();
void mouse_poll();
void mouse_show();
void mouse_hide();
