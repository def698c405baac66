// The audio settings: effects, music and PC speaker, from VEXSOUND or the
// machine configuration's sound word; then the sound engine at 22050 Hz.
#include "sound/audio.h"

#include "config/kcfg.h"
#include "platform/dos.h"
#include "sound/mixer.h"
#include "sound/pbdig.h"

int16_t audio_sfx, audio_music, audio_speaker;

void audio_init() {
    audio_sfx = 1;
    audio_music = 1;
    if (const char* v = dos_getenv("VEXSOUND")) {
        // Only the effects follow VEXSOUND; music stays on, so digital
        // playback stays enabled whatever the value.
        audio_sfx = dos_atoi(v) != 0 ? 1 : 0;
    } else {
        // soun_flags: bit 0 effects on, bit 1 music off, bit 2 PC speaker.
        uint16_t f = kcfg_word(KCFG_SOUN_FLAGS);
        audio_sfx = (f & 1) ? 1 : 0;
        audio_music = (f & 2) ? 0 : 1;
        audio_speaker = (f & 4) ? 1 : 0;
    }
    snd_init(22050);
    pbdig_state.audio_flags = uint16_t((audio_music << 1) | audio_sfx);
}
