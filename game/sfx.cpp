// Sound-effect cues. Placeholder until sound is built: silent.
#include "game/sfx.h"

sfx_watch_fn sfx_watch;

void sfx_load() {}
void sfx_play(int16_t n) {
    if (sfx_watch) sfx_watch(n);
}
