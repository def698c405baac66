// The sound-effect mixer: effects added into the mixing ring ahead of the
// interrupt, long ones on up to 20 channels topped up from a poll hook.
#pragma once

#include <cstdint>

struct db_record;

struct snd_channel_t {
    uint16_t active;
    int16_t loops;        // 0 once, 1 for ever, n >= 2 n times in all
    uint32_t length;      // samples
    uint32_t position;    // next sample of the entry to mix
    uint32_t write_pos;   // ring index of the next mixed sample, 0..8191
    db_record* db;
    int16_t atnum;
};
constexpr int SND_CHANNELS = 20;
extern snd_channel_t snd_channel[SND_CHANNELS];
extern int16_t topup_nested;

void snd_init(uint16_t rate);
void snd_play(db_record* db, int16_t n, int16_t loops);
void snd_mix_once(const int8_t* samples, uint32_t count);
void snd_poll();
void snd_restart();
void snd_topup(snd_channel_t* ch, uint32_t want);
snd_channel_t* snd_alloc();
void snd_release(snd_channel_t* ch);

// How the mixer reaches an entry's samples: db_lock and db_unlock, unless a
// test puts its own entries in their place.
extern uint8_t* (*snd_lock)(db_record* db, int16_t n, uint32_t* length_out, uint32_t offset);
extern void (*snd_unlock)(db_record* db);

// For tests: channels free, snd_init not yet run.
void snd_reset();
