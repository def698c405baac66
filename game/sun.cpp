// The sun. Placeholder until the duel is built.
#include "game/sun.h"

int16_t flare_countdown;
uint16_t ray_group;
uint16_t ring_full;

void sun_update(int16_t) {}
void sun_ship_test(ship_state*) {}
void sun_shot_test(shot_state*) {}
