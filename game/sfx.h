// The game's sound-effect cues: numbers of entries in the database bpsfx,
// with a table of stand-ins for entries a database lacks.
#pragma once

#include "memory/db.h"

#include <cstdint>

extern db_record sfx_db;

// (wanted, substitute) pairs, ended by (-1, -1).
extern const int16_t sfx_subst[][2];

void sfx_load();                 // start-up: the database, when a card is present
void sfx_play(int16_t n);        // cue n, unless effects are off
int16_t sfx_pick(int16_t n);     // the entry actually played for cue n
void sfx_idle();                 // the empty poll hook

// How sfx_pick asks whether the database has an entry: db_exists, unless a
// test puts its own database in its place.
extern int16_t (*sfx_exists)(db_record* db, int16_t n);

// For tests: when set, sees every cue raised, whether or not it sounds.
using sfx_watch_fn = void (*)(int16_t n);
extern sfx_watch_fn sfx_watch;
