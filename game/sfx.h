// The game's sound-effect cues.
#pragma once

#include <cstdint>

void sfx_load();
void sfx_play(int16_t n);

// For tests: when set, sees every cue raised, whether or not it sounds.
using sfx_watch_fn = void (*)(int16_t n);
extern sfx_watch_fn sfx_watch;
