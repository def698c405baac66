// The sun: rays, pull, deadly disc and solar flares.
#pragma once

#include <cstdint>

struct ship_state;
struct shot_state;

extern int16_t flare_countdown;
extern int16_t* sunray_ring;  // 50 segments x0, y0, x1, y1; allocated at start-up
extern uint16_t ray_group;
extern uint16_t ring_full;

void sun_update(int16_t fire_allowed);
void sun_ship_test(ship_state* ship);
void sun_shot_test(shot_state* shot);
