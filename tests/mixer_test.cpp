// The sound-effect mixer: one-shot mixing, channels topped up from the poll
// hook, loops, full channel tables, effects started together, and the
// watchdog that restarts playback when the sound interrupt stops.
#include "input/hooks.h"
#include "input/timing.h"
#include "memory/db.h"
#include "platform/core/machine.h"
#include "platform/pc.h"
#include "sound/mixer.h"
#include "sound/pbdig.h"
#include "tests/machine_fixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

namespace {

std::map<int16_t, std::vector<int8_t>> entries;  // the test's database, by @-number
int locked;

uint8_t* fake_lock(db_record*, int16_t n, uint32_t* length_out, uint32_t offset) {
    auto it = entries.find(n);
    if (length_out) *length_out = it == entries.end() ? 0 : uint32_t(it->second.size());
    if (it == entries.end()) return nullptr;
    ++locked;
    return reinterpret_cast<uint8_t*>(it->second.data()) + offset;
}
void fake_unlock(db_record*) { --locked; }

// An effect whose samples say where they are: 1..97 over and over, so any
// shift or gap shows.
std::vector<int8_t> effect(uint32_t n, int sign = 1) {
    std::vector<int8_t> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = int8_t(sign * int(1 + i % 97));
    return v;
}

class Mixer : public ::testing::Test {
protected:
    void SetUp() override {
        machine_test_power_on(MachineConfig{});
        pbdig_reset();
        snd_reset();
        hooks_reset();
        frame_debt = 0;
        entries.clear();
        locked = 0;
        snd_lock = fake_lock;
        snd_unlock = fake_unlock;
        for (int16_t& s : ring) s = 0;
        pbdig_state.present = 1;
        pbdig_state.audio_flags = 1;
        pbdig_state.mix_ring = ring;
        pbdig_state.read_pos = 1024;  // S = 1536
        db.loaded = 1;
    }
    void TearDown() override {
        snd_lock = db_lock;
        snd_unlock = db_unlock;
        pbdig_reset();
        snd_reset();
        hooks_reset();
        EXPECT_EQ(locked, 0) << "every lock is unlocked";
    }

    // The sound interrupt, as the card would bring it: one block out.
    void drain(std::vector<int>& out) {
        uint8_t block[512];
        pbdig_fill(&pbdig_state, block);
        ++pbdig_state.irq_count;
        for (uint8_t b : block) out.push_back(int(b) - 128);
    }
    // A poll with interrupts arriving (the watchdog stays quiet).
    void poll() {
        ++pbdig_state.irq_count;
        snd_poll();
    }
    int busy() const {
        int n = 0;
        for (const snd_channel_t& c : snd_channel) n += c.active;
        return n;
    }
    // How many ring samples from S on are not zero, up to the first zero.
    uint32_t mixed_from(uint32_t start) const {
        uint32_t n = 0;
        while (n < 8192 && ring[(start + n) % 8192] != 0) ++n;
        return n;
    }

    alignas(16) static inline int16_t ring[8192];
    db_record db{};
};

TEST_F(Mixer, AShortEffectIsMixedWholeWithoutAChannel) {
    entries[7] = effect(1000);
    snd_play(&db, 7, 0);
    EXPECT_EQ(busy(), 0);
    EXPECT_EQ(mixed_from(1536), 1000u);
    EXPECT_EQ(ring[1535], 0);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(ring[1536 + i], entries[7][size_t(i)]) << i;
    EXPECT_EQ(frame_debt, 4000) << "4 per sample mixed";
}

TEST_F(Mixer, TheWorkCounterWrapsAt32Bits) {
    // Nothing takes the debt off while no frame is paced (the title screen):
    // the counter wraps as the PC's did instead of overflowing.
    entries[7] = effect(1000);
    entries[8] = effect(5000);
    const int32_t from = INT32_MAX - 999;
    frame_debt = from;
    snd_play(&db, 7, 0);  // in one go
    EXPECT_EQ(frame_debt, int32_t(uint32_t(from) + 4000u));
    frame_debt = from;
    snd_play(&db, 8, 0);  // on a channel: 3072 samples at once
    EXPECT_EQ(frame_debt, int32_t(uint32_t(from) + 4u * 3072));
}

TEST_F(Mixer, ALongEffectIsFedFromThePollHook) {
    // Effect length, then the samples in after snd_play and after each step:
    // a number is a poll, -n is n blocks drained by the interrupt.
    struct Case {
        uint32_t length;
        std::vector<int> steps;
        std::vector<uint32_t> position;
    } cases[] = {
        // lead 3072, 3584: 512 a poll; five blocks out leave a lead of 1536:
        // 2048 wanted, the last 904 go in and the channel is free.
        {5000, {1, 1, -5, 1}, {3072, 3584, 4096, 4096, 5000}},
        {9000, {1, 1, -5, 1, 1, 1}, {3072, 3584, 4096, 4096, 6144, 6656, 7168}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        SetUp();
        entries[7] = effect(c.length);
        snd_play(&db, 7, 0);
        EXPECT_EQ(busy(), 1);
        EXPECT_EQ(snd_channel[0].position, c.position[0]);
        std::vector<int> out;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            if (c.steps[i] > 0) poll();
            for (int k = 0; k < -c.steps[i]; ++k) drain(out);
            if (snd_channel[0].active) EXPECT_EQ(snd_channel[0].position, c.position[i + 1]) << "step " << i;
            else EXPECT_EQ(c.position[i + 1], c.length) << "step " << i;
        }
        while (busy()) {
            drain(out);
            poll();
        }
        for (int k = 0; k < 16; ++k) drain(out);
        EXPECT_EQ(frame_debt, int32_t(4 * c.length));
        // The output: the block that was due (silence), then the effect whole.
        ASSERT_GE(out.size(), 512u + c.length);
        for (int i = 0; i < 512; ++i) ASSERT_EQ(out[size_t(i)], 0);
        for (uint32_t i = 0; i < c.length; ++i) ASSERT_EQ(out[512 + i], entries[7][i]) << i;
        EXPECT_EQ(out[512 + c.length], 0);
    }
}

TEST_F(Mixer, LoopsTwoIsHeardTwiceAndLoopsOneForEver) {
    entries[7] = effect(2000);
    snd_play(&db, 7, 2);
    EXPECT_EQ(busy(), 0) << "both times mixed at once, then freed";
    EXPECT_EQ(mixed_from(1536), 4000u);
    for (int i = 0; i < 4000; ++i) ASSERT_EQ(ring[1536 + i], entries[7][size_t(i % 2000)]) << i;

    for (int16_t& s : ring) s = 0;
    snd_play(&db, 7, 1);
    EXPECT_EQ(busy(), 1);
    std::vector<int> out;
    for (int round = 0; round < 120; ++round) {  // about 2.8 s of sound
        drain(out);
        poll();
    }
    EXPECT_EQ(busy(), 1) << "still going";
    // Out of the first block on: the effect back to back with no gap.
    ASSERT_GT(out.size(), 60000u);
    for (size_t i = 512; i < out.size(); ++i) ASSERT_EQ(out[i], entries[7][(i - 512) % 2000]) << i;
}

TEST_F(Mixer, WithEveryChannelBusyShortEffectsStillSoundAndLongOnesDont) {
    entries[1] = effect(100000);
    for (int i = 0; i < SND_CHANNELS; ++i) {
        snd_channel[i].active = 1;
        snd_channel[i].db = &db;
        snd_channel[i].atnum = 1;
        snd_channel[i].length = 100000;
    }
    for (int16_t& s : ring) s = 0;
    pbdig_state.read_pos = 1024;
    entries[2] = effect(3000);
    snd_play(&db, 2, 0);
    EXPECT_EQ(mixed_from(1536), 3000u) << "mixed in one go instead";
    for (int16_t& s : ring) s = 0;
    entries[3] = effect(9000);
    snd_play(&db, 3, 0);
    EXPECT_EQ(mixed_from(1536), 0u) << "too long for one go: dropped";
    entries[4] = effect(500);
    snd_play(&db, 4, 1);
    EXPECT_EQ(mixed_from(1536), 0u) << "a looping effect needs a channel: dropped";
}

TEST_F(Mixer, EffectsStartedTogetherStartAtTheSameIndex) {
    entries[1] = effect(1000);
    entries[2] = effect(1200, -1);
    entries[3] = effect(5000);
    entries[4] = effect(6000, -1);
    snd_play(&db, 1, 0);
    snd_play(&db, 2, 0);
    for (int i = 0; i < 1200; ++i) {
        int want = (i < 1000 ? entries[1][size_t(i)] : 0) + entries[2][size_t(i)];
        ASSERT_EQ(ring[1536 + i], want) << i;
    }
    for (int16_t& s : ring) s = 0;
    snd_play(&db, 3, 0);
    snd_play(&db, 4, 0);
    EXPECT_EQ(snd_channel[0].write_pos, snd_channel[1].write_pos);
    for (int i = 0; i < 3072; ++i) ASSERT_EQ(ring[1536 + i], 0) << "exact overlap cancels: " << i;
}

TEST_F(Mixer, NothingPlaysWithoutACardOrWithAudioOff) {
    entries[7] = effect(1000);
    for (int setting = 0; setting < 2; ++setting) {
        pbdig_state.present = setting == 0 ? 0 : 1;
        pbdig_state.audio_flags = setting == 0 ? 1 : 0;
        snd_play(&db, 7, 0);
        snd_mix_once(entries[7].data(), 1000);
        EXPECT_EQ(mixed_from(1536), 0u) << setting;
    }
    pbdig_state.audio_flags = 1;
    snd_play(&db, 99, 0);  // not in the database
    EXPECT_EQ(mixed_from(1536), 0u);
    db.loaded = 0;
    snd_play(&db, 7, 0);
    EXPECT_EQ(mixed_from(1536), 0u);
}

TEST_F(Mixer, OneShotMixingStopsBeforeTheBlockDueNext) {
    std::vector<int8_t> v = effect(8192);
    snd_mix_once(v.data(), 8192);
    EXPECT_EQ(mixed_from(1536), 7679u);
    EXPECT_EQ(ring[1022], v[7678]) << "wrapped round to one short of the block due next";
    EXPECT_EQ(ring[1023], 0);
    for (int i = 1024; i < 1536; ++i) ASSERT_EQ(ring[i], 0) << "the block the interrupt drains next: " << i;
}

// ---- the watchdog, with the real card ------------------------------------------------------

class Watchdog : public ::testing::Test {
protected:
    void SetUp() override {
        machine_test_power_on();  // the card at 220h, IRQ 5, DMA 1
        pbdig_reset();
        snd_reset();
        hooks_reset();
        snd_lock = db_lock;
        snd_unlock = db_unlock;
    }
    void TearDown() override {
        pbdig_reset();
        snd_reset();
        hooks_reset();
    }
    static void blaster(const char* v) {
        auto& env = machine_environment();
        for (size_t i = 0; i < env.size();)
            if (env[i].compare(0, 8, "BLASTER=") == 0) env.erase(env.begin() + long(i));
            else ++i;
        env.push_back(std::string("BLASTER=") + v);
    }
    // Polls for the given number of BIOS ticks; the ticks (counted from the
    // start) at which playback was restarted.
    static std::vector<int> restarts_over(int ticks) {
        std::vector<int> at;
        uint16_t first = tick_low(), seen = first;
        while (uint16_t(seen - first) < ticks) {
            pbdig_state.mix_ring[100] = 1;  // a restart clears the ring (and nothing else does: no interrupts)
            snd_poll();
            if (pbdig_state.mix_ring[100] == 0) at.push_back(uint16_t(seen - first));
            machine_step(COST_POLL_NS, true);
            seen = tick_low();
        }
        return at;
    }
};

TEST_F(Watchdog, LostInterruptsRestartPlaybackFourTimesAtMost) {
    blaster("A220 I7 D1 T3");  // the card is on IRQ 5: nothing arrives on 7
    snd_init(22050);
    ASSERT_EQ(pbdig_state.running, 1);
    std::vector<int> at = restarts_over(60);
    ASSERT_EQ(at.size(), 4u);
    // The first poll already sees a tick it had not seen (the watchdog starts
    // from 0): three more tick changes make four. Some of those may already
    // have been seen by polls during start-up (the DSP reset waits 100 ms
    // with the hooks running), so the first restart can come sooner after it.
    EXPECT_GE(at[0], 1);
    EXPECT_LE(at[0], 4);
    for (size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], 4);
    EXPECT_EQ(pbdig_state.irq_count, 0u);
}

// The watchdog counts the ticks it sees pass without an interrupt: the
// restart comes at the fourth, no sooner and no later.
TEST_F(Watchdog, ARestartComesAtTheFourthTickWithoutAnInterrupt) {
    blaster("A220 I7 D1 T3");  // the card is on IRQ 5: nothing arrives on 7
    snd_init(22050);
    // From the start of a tick the watchdog has seen, with nothing counted yet.
    for (uint16_t t = tick_low(); tick_low() == t;) machine_step(COST_POLL_NS, true);
    uint16_t from = tick_low();
    pbdig_state.last_tick = from;
    pbdig_state.stall_count = 0;
    int restart_at = -1;
    while (restart_at < 0 && uint16_t(tick_low() - from) < 20) {
        pbdig_state.mix_ring[100] = 1;  // a restart clears the ring
        snd_poll();
        // At the tick the poll saw (the restart itself takes a while).
        if (pbdig_state.mix_ring[100] == 0) restart_at = uint16_t(pbdig_state.last_tick - from);
        machine_step(COST_POLL_NS, true);
    }
    EXPECT_EQ(restart_at, 4);
    EXPECT_EQ(pbdig_state.restart_count, 1);
}

TEST_F(Watchdog, ArrivingInterruptsCauseNoRestart) {
    blaster("A220 I5 D1 T3");
    snd_init(22050);
    uint16_t first = tick_low();
    while (uint16_t(tick_low() - first) < 40) {
        snd_poll();
        // restart_count rises just before every restart.
        ASSERT_EQ(pbdig_state.restart_count, 0);
        machine_step(COST_POLL_NS, true);
    }
    EXPECT_GT(pbdig_state.irq_count, 80u) << "about 43 a second";
    EXPECT_GT(pbdig_state.good_polls, 60);
}

TEST_F(Watchdog, InitAddsTheHookOnceEvenWithoutACard) {
    auto& env = machine_environment();
    for (size_t i = 0; i < env.size();)
        if (env[i].compare(0, 8, "BLASTER=") == 0) env.erase(env.begin() + long(i));
        else ++i;
    snd_init(22050);
    snd_init(22050);
    EXPECT_EQ(pbdig_state.present, 0);
    static int calls;
    calls = 0;
    hook_add([] { ++calls; });
    hook_add([] { ++calls; });
    hook_add([] { calls += 100; });  // a fourth: no slot left
    poll_hooks();
    EXPECT_EQ(calls, 2) << "snd_poll took exactly one slot";
}

}  // namespace
