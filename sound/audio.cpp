// Audio settings. Placeholder until sound is built: silent.
#include "sound/audio.h"

int16_t audio_sfx, audio_music, audio_speaker;
void audio_init() {}
