// The sound-effect mixer. Samples are added into the ring from S, the first
// sample after the block the interrupt drains next, so the interrupt and the
// mixer never share a block. Short effects go in at once; long or looping
// ones get a channel that the poll hook keeps a few thousand samples ahead.
#include "sound/mixer.h"

#include "input/hooks.h"
#include "input/timing.h"
#include "memory/db.h"
#include "platform/pc.h"
#include "sound/pbdig.h"

snd_channel_t snd_channel[SND_CHANNELS];
int16_t topup_nested;
uint8_t* (*snd_lock)(db_record*, int16_t, uint32_t*, uint32_t) = db_lock;
void (*snd_unlock)(db_record*) = db_unlock;

namespace {

constexpr uint32_t RING = 8192, RING_MASK = RING - 1;
constexpr uint32_t BLOCK = 512;
constexpr uint32_t ONE_SHOT_MAX = RING - BLOCK - 1;  // 7679: all that fits before the drained block
constexpr uint32_t NO_CHANNEL_MAX = 1536;
constexpr uint32_t TOPUP_MAX = 4096;
constexpr uint32_t LEAD_FULL = 6144;
constexpr uint32_t LEAD_LOW = 2048;

bool started;

// The mixing just done: each sample took the PC what 4 iterations of the
// pacer's counting loop take. That time passes now, and the pacer takes it
// off its next delay. The work counter is 32 bits and wraps, as on the PC;
// nothing may overflow while the frame pacer is not there to take it off.
void mixed(uint32_t samples) {
    frame_debt = int32_t(uint32_t(frame_debt) + 4u * samples);
    cpu_spin(4u * samples);
}

bool playable() { return pbdig_state.present && pbdig_state.audio_flags != 0; }

uint32_t start_point() { return (pbdig_state.read_latch + BLOCK) & RING_MASK; }

// Adds n signed samples into the ring from index at on, wrapping; the sums
// wrap at 16 bits and are clipped only on their way to the card.
void mix_into(uint32_t at, const uint8_t* p, uint32_t n) {
    int16_t* ring = pbdig_state.mix_ring;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t k = (at + i) & RING_MASK;
        ring[k] = int16_t(uint16_t(ring[k]) + uint16_t(int16_t(int8_t(p[i]))));
    }
}

}  // namespace

void snd_init(uint16_t rate) {
    if (started) return;
    started = true;
    hook_add(snd_poll);
    pbdig_detect();
    if (pbdig_state.present) pbdig_start(rate);
}

snd_channel_t* snd_alloc() {
    for (snd_channel_t& c : snd_channel)
        if (!c.active) {
            c = snd_channel_t{};
            return &c;
        }
    return nullptr;
}

void snd_release(snd_channel_t* ch) { ch->active = 0; }

void snd_mix_once(const int8_t* samples, uint32_t count) {
    if (!playable()) return;
    pbdig_state.read_latch = pbdig_state.read_pos;
    if (count > ONE_SHOT_MAX) count = ONE_SHOT_MAX;
    mix_into(start_point(), reinterpret_cast<const uint8_t*>(samples), count);
    mixed(count);
}

void snd_play(db_record* db, int16_t n, int16_t loops) {
    if (!playable()) return;
    pbdig_state.read_latch = pbdig_state.read_pos;
    if (!db || !db->loaded) return;
    uint32_t length = 0;
    uint8_t* p = snd_lock(db, n, &length, 0);
    if (!p) return;
    snd_channel_t* ch;
    if (loops != 0 || length > ONE_SHOT_MAX) {
        ch = snd_alloc();
        if (!ch) {  // nowhere to keep it going: dropped
            snd_unlock(db);
            return;
        }
    } else if (length <= NO_CHANNEL_MAX) {
        snd_mix_once(reinterpret_cast<const int8_t*>(p), length);
        snd_unlock(db);
        return;
    } else {
        ch = snd_alloc();
        if (!ch) {  // short enough to go in whole instead
            snd_mix_once(reinterpret_cast<const int8_t*>(p), length);
            snd_unlock(db);
            return;
        }
    }
    ch->active = 1;
    ch->loops = loops;
    ch->length = length;
    ch->position = 0;
    ch->write_pos = start_point();
    ch->db = db;
    ch->atnum = n;
    snd_unlock(db);
    snd_topup(ch, NO_CHANNEL_MAX);  // lead 0: 3072 samples go in at once
}

void snd_topup(snd_channel_t* ch, uint32_t want) {
    uint32_t lead = (ch->write_pos - start_point()) & RING_MASK;
    if (lead > LEAD_FULL) return;
    if (lead < LEAD_LOW) want += NO_CHANNEL_MAX;
    if (want > TOPUP_MAX) want = TOPUP_MAX;
    uint32_t n = ch->length - ch->position;
    if (n > want) n = want;
    uint8_t* p = snd_lock(ch->db, ch->atnum, nullptr, ch->position);
    if (!p) return;  // tried again at the next poll
    mix_into(ch->write_pos, p, n);
    mixed(n);
    snd_unlock(ch->db);
    ch->write_pos = (ch->write_pos + n) & RING_MASK;
    ch->position += n;
    if (ch->position < ch->length) return;
    if (ch->loops == 0) {
        snd_release(ch);
        return;
    }
    ch->position = 0;
    if (ch->loops > 1) {
        --ch->loops;
        if (ch->loops == 1) ch->loops = 0;  // the last time through: once more, then free
    }
    if (n < want && !topup_nested) {
        topup_nested = 1;
        snd_topup(ch, want - n);
        topup_nested = 0;
    }
}

void snd_restart() {
    if (!playable()) return;
    pbdig_clear();
    pbdig_start(uint16_t(pbdig_state.sample_rate));
}

void snd_poll() {
    if (!playable()) return;
    pbdig_state_t& s = pbdig_state;
    if (s.irq_count == s.last_seen_count) {
        uint16_t t = tick_low();
        if (t != s.last_tick) {
            s.last_tick = t;
            ++s.stall_count;
            if (s.stall_count > 3) {
                ++s.restart_count;
                if (s.restart_count < 5) {
                    snd_restart();
                    s.stall_count = 0;
                }
            }
        }
    } else {
        s.last_seen_count = s.irq_count;
        s.stall_count = 0;
        ++s.good_polls;
        if (s.good_polls > 60) s.restart_count = 0;
    }
    s.read_latch = s.read_pos;
    for (snd_channel_t& c : snd_channel)
        if (c.active) snd_topup(&c, BLOCK);
}

void snd_reset() {
    for (snd_channel_t& c : snd_channel) c = snd_channel_t{};
    topup_nested = 0;
    started = false;
}
