// The card's output under the window host's clock: machine time paced to
// real time, with the host's catching up when it falls behind. The
// program's playback (digital playback, the mixer from its poll hook, the
// frame pacer's delay loops longer than a block) runs as in a match, and
// what reaches the window host's audio path (audio_out's sink) must be the
// effect exactly, whatever real time did meanwhile.
#include "input/hooks.h"
#include "input/timing.h"
#include "memory/db.h"
#include "platform/devices/audio_out.h"
#include "platform/hosts/hosts.h"
#include "platform/core/machine.h"
#include "platform/pc.h"
#include "sound/mixer.h"
#include "sound/pbdig.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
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

// Runs a match's sound for the noise on the window host; the card's stream
// goes to the host's player (SDL) unless sink is given.
void play_noise_on_window_host(audio_sink_fn sink) {
    MachineConfig cfg;  // the card at 220h, IRQ 5, DMA 1
    Host* host = window_host_create(cfg);
    machine_power_on(cfg, host);
    if (sink) audio_out_sink = sink;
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
    // runs the poll hooks (the mixer's), works 0.7 ms and waits out its
    // share of the tick in a delay loop of about 26.8 ms.
    frame_spin = 53600;
    snd_play(&db, 110, 0);
    uint64_t end = clock_now_ns() + uint64_t(noise.size() + 4096) * 45000;
    while (clock_now_ns() < end) {
        poll_hooks();  // what every key check does first
        machine_step(700000);
        frame_wait();
    }
    pbdig_exit();
    snd_lock = db_lock;
    snd_unlock = db_unlock;
    machine_environment().pop_back();
    if (!sink) {
        machine_step(200000000);  // the player's queue (at most 100 ms) plays out
        host->shutdown();
    }
    audio_out_sink = nullptr;
}

TEST(WindowAudio, ANoiseEffectComesOutExactlyOnTheWindowHostsClock) {
    heard.clear();
    // The host's player, fed by the card's stream, taken before SDL.
    play_noise_on_window_host([](const uint8_t* s, uint32_t n, uint32_t rate) {
        EXPECT_EQ(rate, 22222u);
        heard.append(reinterpret_cast<const char*>(s), n);
    });
    size_t first = heard.find_first_not_of(char(0x80)), last = heard.find_last_not_of(char(0x80));
    ASSERT_NE(first, std::string::npos) << "the effect was heard";
    EXPECT_EQ(last + 1 - first, noise.size()) << "its span";
    size_t wrong = 0;
    for (size_t i = 0; i < noise.size() && first + i < heard.size(); ++i)
        wrong += uint8_t(heard[first + i]) != uint8_t(noise[i] + 128);
    EXPECT_EQ(wrong, 0u);
}

// Through SDL to its disk driver, which writes what the device plays at
// real-time pace: 32-bit float samples at the device's rate, resampled from
// the card's 22222 Hz with the rate trimmed by at most 5 % to follow the
// device's clock. The effect must reach it whole: as long at the device's
// rate as it is at the card's, give or take that trim. Silence the host adds
// when the machine falls behind (a busy test machine) only widens the span.
TEST(WindowAudio, ThroughSdlToItsDiskDriver) {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/blip-window-audio-" + std::to_string(getpid()) + ".raw";
    struct Remove {
        std::string p;
        ~Remove() { std::remove(p.c_str()); }
    } remove_after{path};
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    play_noise_on_window_host(nullptr);
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "SDL's disk driver wrote nothing";
    std::string played((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> out(played.size() / sizeof(float));
    std::memcpy(out.data(), played.data(), out.size() * sizeof(float));
    // The noise's bytes are at least one step (1/128) from silence; half a
    // step tells a sample of it from the silence around it.
    size_t first = out.size(), last = 0, loud = 0;
    for (size_t i = 0; i < out.size(); ++i)
        if (std::fabs(out[i]) >= 1.0f / 256) {
            first = std::min(first, i);
            last = i;
            ++loud;
        }
    ASSERT_LT(first, out.size()) << "the effect was heard";
    double expected = double(noise.size()) * 48000 / 22222;
    EXPECT_GE(double(last + 1 - first), expected * 0.95) << "its span at the device's rate";
    // Resampling puts a few samples of the noise near silence where two
    // neighbours have opposite signs; most are loud.
    EXPECT_GE(double(loud), expected * 0.6);
    EXPECT_LE(double(loud), expected * 1.06);
}

}  // namespace
