// The sun: rays, pull, deadly disc and solar flares.
#pragma once

#include <cstdint>

struct ship_state;
struct shot_state;

extern int16_t flare_countdown;  // 2500 at match start, down by 1 per sun_update to 0
extern int16_t* sunray_ring;     // 50 segments x0, y0, x1, y1; allocated at start-up
extern uint16_t ray_group;       // the group of 5 rays drawn next, 0..9; never reset
extern uint16_t ring_full;       // set once all 10 groups have been drawn; never reset

// One frame of the sun: rays, the next flare's heading and, when fire_allowed,
// the flares in flight and perhaps a new one.
void sun_update(int16_t fire_allowed);
// The deadly disc and the pull for a ship at its new position.
void sun_ship_test(ship_state* ship);
// Swallowing and the pull (times SHOTWARP) for a shot at its position before this frame's move.
void sun_shot_test(shot_state* shot);
