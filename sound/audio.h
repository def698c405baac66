// The audio settings and the start of the sound engine.
#pragma once

#include <cstdint>

extern int16_t audio_sfx, audio_music, audio_speaker;
void audio_init();
