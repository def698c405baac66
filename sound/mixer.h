// The sound-effect mixer: effects added into the mixing ring ahead of the
// interrupt, long ones on up to 20 channels topped up from a poll hook.
#pragma once

#include <cstdint>

struct db_record;

void snd_init(uint16_t rate);
void snd_play(db_record* db, int16_t n, int16_t loops);
void snd_mix_once(const int8_t* samples, uint32_t count);
void snd_poll();
void snd_restart();
