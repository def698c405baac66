// Sound-effect cues. Placeholder until sound is built: silent.
#include "game/sfx.h"

void sfx_load() {}
void sfx_play(int16_t) {}
