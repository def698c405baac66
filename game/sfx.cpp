// Sound-effect cues: the game names an effect by number, the database may
// lack it, and a fixed table falls back to a related effect.
#include "game/sfx.h"

#include "input/hooks.h"
#include "input/timing.h"
#include "sound/audio.h"
#include "sound/mixer.h"
#include "sound/pbdig.h"

db_record sfx_db;
sfx_watch_fn sfx_watch;
int16_t (*sfx_exists)(db_record*, int16_t) = db_exists;

// Walked once, in this order: 131 reaches 120 through 121 only because the
// pair for 121 comes after the pair for 131.
const int16_t sfx_subst[][2] = {
    {111, 110}, {112, 110}, {130, 120}, {131, 121}, {132, 120}, {121, 120}, {-1, -1},
};

void sfx_idle() {}

void sfx_load() {
    if (!pbdig_state.present) return;
    hook_add(sfx_idle);  // occupies a poll-hook slot and does nothing
    db_load(&sfx_db, "bpsfx", DB_ATNUM | DB_TRYEMM | DB_TOSIGNED);
}

int16_t sfx_pick(int16_t n) {
    for (int i = 0;; ++i) {
        if (sfx_exists(&sfx_db, n)) return n;
        if (sfx_subst[i][0] == -1) return n;
        if (sfx_subst[i][0] == n) n = sfx_subst[i][1];
    }
}

void sfx_play(int16_t n) {
    if (sfx_watch) sfx_watch(n);
    if (pbdig_state.present && audio_speaker == 0) snd_play(&sfx_db, sfx_pick(n), 0);
}
