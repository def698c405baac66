// The card's output under the window host's clock: machine time paced to
// real time, with the host's catching up when it falls behind. The
// program's playback (digital playback, the mixer from its poll hook, the
// frame pacer's delay loops longer than a block) runs as in a match, and
// what reaches the window host's audio path (audio_out's sink) must be the
// effect exactly, whatever real time did meanwhile.
#include "input/timing.h"
#include "memory/db.h"
#include "platform/audio_out.h"
#include "platform/hosts.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "sound/mixer.h"
#include "sound/pbdig.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::vector<int8_t> noise;  // signed, never 0: the card plays it as bytes other than 80h
std::string heard;

uint8_t* noise_lock(db_record*, int16_t n, uint32_t* length_out, uint32_t offset) {
    if (length_out) *length_out = n == 110 ? uint32_t(noise.size()) : 0;
    return n == 110 ? reinterpret_cast<uint8_t*>(noise.data()) + offset : nullptr;
}
void noise_unlock(db_record*) {}

TEST(WindowAudio, ANoiseEffectComesOutExactlyOnTheWindowHostsClock) {
    MachineConfig cfg;  // the card at 220h, IRQ 5, DMA 1
    Host* host = window_host_create(cfg);
    machine_power_on(cfg, host);
    // The host's player, fed by the card's stream: taken here before SDL.
    audio_out_sink = [](const uint8_t* s, uint32_t n, uint32_t rate) {
        EXPECT_EQ(rate, 22222u);
        heard.append(reinterpret_cast<const char*>(s), n);
    };
    heard.clear();
    std::mt19937 gen(7);
    noise.assign(20000, 0);
    for (int8_t& v : noise)
        do v = int8_t(gen()); while (v == 0);
    snd_lock = noise_lock;
    snd_unlock = noise_unlock;
    machine_environment().push_back("BLASTER=A220 I5 D1 T3");
    pbdig_reset();
    snd_reset();
    hooks_reset();
    frame_reset();
    snd_init(22050);
    static db_record db;
    db.loaded = 1;

    // A match's frames from the moment the pacer has settled: each frame
    // runs the poll hooks (the mixer's), works 0.7 ms and waits out
    // its share of the tick in a delay loop of about 26.8 ms.
    frame_spin = 53600;
    snd_play(&db, 110, 0);
    uint64_t end = clock_now_ns() + uint64_t(noise.size() + 4096) * 45000;
    while (clock_now_ns() < end) {
        poll_hooks();  // what every key check does first
        machine_step(700000);
        frame_wait();
    }
    pbdig_exit();
    audio_out_sink = nullptr;
    snd_lock = db_lock;
    snd_unlock = db_unlock;
    machine_environment().pop_back();

    size_t first = heard.find_first_not_of(char(0x80)), last = heard.find_last_not_of(char(0x80));
    ASSERT_NE(first, std::string::npos) << "the effect was heard";
    EXPECT_EQ(last + 1 - first, noise.size()) << "its span";
    size_t wrong = 0;
    for (size_t i = 0; i < noise.size() && first + i < heard.size(); ++i)
        wrong += uint8_t(heard[first + i]) != uint8_t(noise[i] + 128);
    EXPECT_EQ(wrong, 0u);
}

}  // namespace
