// The window host's parts that need no display: the settings file, where
// the picture goes, the sound ring, the pads' keys; and real game
// controllers through SDL's virtual joysticks.
#include "platform/bios/bios.h"
#include "platform/core/parts.h"
#include "platform/devices/kbc.h"
#include "platform/devices/vga.h"
#include "platform/dos/mouse_driver.h"
#include "platform/pc.h"
#include "platform/hosts/window/window.h"
#include "platform/hosts/window/window_audio_ring.h"
#include "platform/hosts/window/window_layout.h"
#include "platform/hosts/window/window_pads.h"
#include "tests/machine_fixture.h"
#include "tests/virtual_pad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// ---- host.ini ----
TEST(WindowSettings, ReadsWhatItKnowsAndKeepsDefaultsForTheRest) {
    struct Case {
        const char* text;
        Scaling scaling;
        bool fullscreen;
        uint32_t border;
        Drawing drawing = Drawing::automatic;
        int width = 0, height = 0;  // the window's kept size and place
        bool placed = false;
        int x = 0, y = 0;
    } cases[] = {
        {"", Scaling::sharp, false, 0},
        {"scaling = integer\nfullscreen = 1\nborder = 102030\ndrawing = cpu\n", Scaling::integer, true, 0x102030,
         Drawing::cpu},
        {"  scaling=smooth  \r\ndrawing=gpu\n", Scaling::smooth, false, 0, Drawing::gpu},
        {"scaling = blurry\nfullscreen = yes\nborder = 12345\ndrawing = GPU\n", Scaling::sharp, false, 0},  // bad values
        {"# scaling = smooth\nnonsense\n=\nborder = GG0000\n", Scaling::sharp, false, 0},
        {"fullscreen = 1\nfullscreen = 0\n", Scaling::sharp, false, 0},                       // the last wins
        {"size = 900x700\nposition = 130,90\n", Scaling::sharp, false, 0, Drawing::automatic, 900, 700, true, 130, 90},
        // a second screen left of the first
        {"size=1280 x 960\nposition = -40, -8\n", Scaling::sharp, false, 0, Drawing::automatic, 1280, 960, true, -40, -8},
        {"size = 100x100\nposition = 70000,0\n", Scaling::sharp, false, 0},  // too small, too far
        {"size = 900x\nposition = 1,2,3\nsize = 900x700junk\nposition = a,b\nsize = 99999999x700\n", Scaling::sharp,
         false, 0},
    };
    for (const Case& c : cases) {
        WindowSettings s = window_settings_parse(c.text);
        EXPECT_EQ(s.scaling, c.scaling) << c.text;
        EXPECT_EQ(s.fullscreen, c.fullscreen) << c.text;
        EXPECT_EQ(s.border, c.border) << c.text;
        EXPECT_EQ(s.drawing, c.drawing) << c.text;
        EXPECT_EQ(s.width, c.width) << c.text;
        EXPECT_EQ(s.height, c.height) << c.text;
        EXPECT_EQ(s.placed, c.placed) << c.text;
        EXPECT_EQ(s.x, c.x) << c.text;
        EXPECT_EQ(s.y, c.y) << c.text;
        // The size and place read back as written.
        WindowSettings back = window_settings_parse(window_settings_format(s));
        EXPECT_TRUE(back.width == s.width && back.height == s.height && back.placed == s.placed && back.x == s.x &&
                    back.y == s.y)
            << c.text;
    }
}

TEST(WindowSettings, WhatIsWrittenReadsBackAndALongFileIsReadOnlyThisFar) {
    for (Scaling sc : {Scaling::sharp, Scaling::integer, Scaling::smooth})
        for (Drawing d : {Drawing::automatic, Drawing::gpu, Drawing::cpu}) {
            WindowSettings s{sc, true, 0xABCDEF, d};
            WindowSettings back = window_settings_parse(window_settings_format(s));
            EXPECT_EQ(back.scaling, sc);
            EXPECT_TRUE(back.fullscreen);
            EXPECT_EQ(back.border, 0xABCDEFu);
            EXPECT_EQ(back.drawing, d);
        }
    std::string longer(WINDOW_SETTINGS_MAX_BYTES, '#');
    EXPECT_FALSE(window_settings_parse(longer + "\nfullscreen = 1\n").fullscreen);
    EXPECT_EQ(window_scaling_next(window_scaling_next(window_scaling_next(Scaling::sharp))), Scaling::sharp);
}

// ---- the picture's place ----
TEST(WindowLayout, SharpAndSmoothFillTheLargestCentredFourThree) {
    struct Case {
        int src_w, src_h, out_w, out_h;
        Scaling scaling;
        int x, y, w, h, kx, ky;
        bool filtered;
    } cases[] = {
        {320, 200, 960, 720, Scaling::sharp, 0, 0, 960, 720, 3, 3, true},     // 3 x 3.6
        {320, 200, 1600, 1200, Scaling::sharp, 0, 0, 1600, 1200, 5, 6, false},  // whole multiples fit exactly
        {720, 400, 960, 720, Scaling::sharp, 0, 0, 960, 720, 1, 1, true},     // text at 4:3, not 1.8:1
        {720, 400, 1200, 520, Scaling::sharp, 253, 0, 693, 520, 1, 1, true},  // a wide window: bars left and right
        {800, 600, 600, 860, Scaling::sharp, 0, 205, 600, 450, 1, 1, true},   // tall, and smaller than the mode
        {640, 480, 1280, 960, Scaling::sharp, 0, 0, 1280, 960, 2, 2, false},
        {320, 200, 960, 720, Scaling::smooth, 0, 0, 960, 720, 1, 1, true},
    };
    for (const Case& c : cases) {
        PictureLayout l = window_layout(c.src_w, c.src_h, c.out_w, c.out_h, c.scaling);
        std::string what = std::to_string(c.src_w) + "x" + std::to_string(c.src_h) + " in " + std::to_string(c.out_w) +
                           "x" + std::to_string(c.out_h) + " " + window_scaling_name(c.scaling);
        EXPECT_EQ(l.x, c.x) << what;
        EXPECT_EQ(l.y, c.y) << what;
        EXPECT_EQ(l.w, c.w) << what;
        EXPECT_EQ(l.h, c.h) << what;
        EXPECT_EQ(l.kx, c.kx) << what;
        EXPECT_EQ(l.ky, c.ky) << what;
        EXPECT_EQ(l.filtered, c.filtered) << what;
    }
}

TEST(WindowLayout, IntegerKeepsFourThreeWithWholeMultiplesOnOneAxis) {
    struct Case {
        int src_w, src_h, out_w, out_h, w, h, kx, ky;
    } cases[] = {
        {640, 480, 960, 720, 640, 480, 1, 1},     // 1.5 x would blur: 1 x with a border
        {640, 480, 1300, 1000, 1280, 960, 2, 2},
        {720, 400, 1280, 960, 1066, 800, 1, 2},   // setup: two lines a line, not 720 x 400
        {720, 400, 1000, 760, 720, 540, 1, 1},    // one line a line is smaller: whole columns
        {320, 200, 1280, 960, 1280, 960, 4, 4},   // four columns a pixel, 4.8 lines
        {320, 200, 1000, 750, 960, 720, 3, 3},
        {320, 200, 1600, 1200, 1600, 1200, 5, 6}, // 5 x 6 is exactly 4:3
        {640, 350, 1000, 750, 933, 700, 1, 2},
        {800, 600, 600, 450, 600, 450, 1, 1},     // smaller than the mode: shown as sharp
    };
    for (const Case& c : cases) {
        PictureLayout l = window_layout(c.src_w, c.src_h, c.out_w, c.out_h, Scaling::integer);
        std::string what = std::to_string(c.src_w) + "x" + std::to_string(c.src_h) + " in " + std::to_string(c.out_w) +
                           "x" + std::to_string(c.out_h);
        EXPECT_EQ(l.w, c.w) << what;
        EXPECT_EQ(l.h, c.h) << what;
        EXPECT_EQ(l.kx, c.kx) << what;
        EXPECT_EQ(l.ky, c.ky) << what;
        EXPECT_EQ(l.x, (c.out_w - l.w) / 2) << what;
        EXPECT_EQ(l.y, (c.out_h - l.h) / 2) << what;
        // 4:3 within a pixel, and one axis a whole multiple of the mode.
        EXPECT_LE(std::abs(l.w * 3 - l.h * 4), 4) << what;
        EXPECT_TRUE(c.w < c.src_w || l.w % c.src_w == 0 || l.h % c.src_h == 0) << what;
        EXPECT_EQ(l.filtered, l.w != l.kx * c.src_w || l.h != l.ky * c.src_h) << what;
    }
    EXPECT_EQ(window_layout(0, 0, 100, 100, Scaling::sharp).w, 0);
    EXPECT_EQ(window_layout(320, 200, 0, 100, Scaling::integer).w, 0);
}

// ---- the sound ring ----
// The card's stream as the machine delivers it (32 samples a batch, each
// batch late by up to jitter_ms) against a device whose clock runs
// device_speed times the nominal rate, for seconds of simulated time.
struct RingRun {
    AudioStats stats;
    double max_fill_ms = 0;    // once settled: after the first 10 s
    double min_fill_ms = 1e9;  // the same, as a callback begins: the margin against running dry
};

// As the window host delivers it: the machine runs up to lead_ms ahead and
// then sleeps, so each batch comes at the start of its lead window; after
// a key (every answer_every_s) it runs answer_ms ahead at once.
struct Bursts {
    double lead_ms = 0, answer_every_s = 0, answer_ms = 24;
};

double pushed_at(double t, const Bursts& b) {
    if (b.lead_ms <= 0) return t;
    double lead = b.lead_ms / 1000, at = std::floor(t / lead) * lead;
    if (b.answer_every_s > 0) {
        double key = std::floor(t / b.answer_every_s) * b.answer_every_s;
        if (t < key + b.answer_ms / 1000) at = std::min(at, key);
    }
    return at;
}

RingRun run_ring(double seconds, double device_speed, double jitter_ms, double pause_at = -1, double pause_ms = 0,
                 Bursts bursts = {}) {
    AudioRing r;
    audio_ring_start(r, 48000, 240);
    const uint32_t rate = 22222;
    const double batch_s = 32.0 / rate, callback_s = 240.0 / 48000 / device_speed;
    double next_batch = 0, next_callback = 0.02;
    uint32_t seed = 1;
    std::vector<uint8_t> batch(32);
    std::vector<float> out(240);
    RingRun run;
    for (int i = 0; i < 32; ++i) batch[size_t(i)] = uint8_t(128 + 60 * std::sin(i * 0.4));
    while (next_batch < seconds || next_callback < seconds) {
        seed = seed * 1103515245 + 12345;
        double late = jitter_ms / 1000 * double((seed >> 16) & 0x7FFF) / 32768.0;
        bool paused = pause_at >= 0 && next_batch >= pause_at && next_batch < pause_at + pause_ms / 1000;
        double at = pushed_at(next_batch, bursts) + late;
        if (at <= next_callback) {
            if (!paused) audio_ring_push(r, batch.data(), 32, rate, uint64_t(at * 1000));
            next_batch += batch_s;
        } else {
            if (next_callback > 10) {
                double fill = double(r.write - r.read) * 1000.0 / rate;
                run.max_fill_ms = std::max(run.max_fill_ms, fill);
                run.min_fill_ms = std::min(run.min_fill_ms, fill);
            }
            audio_ring_pull(r, out.data(), out.size(), uint64_t(next_callback * 1000));
            next_callback += callback_s;
        }
    }
    run.stats = r.stats;
    return run;
}

TEST(WindowSound, DriftIsAbsorbedWithoutUnderrunsOrDropsOverTenMinutes) {
    struct Case {
        double device_speed, jitter_ms;
        Bursts bursts;
    } cases[] = {{1.0, 0, {}}, {1.0, 4, {}}, {0.998, 4, {}}, {1.002, 4, {}}, {0.995, 3, {}}, {1.005, 3, {}},
                 {0.977, 2, {}},  // SDL's disk and dummy drivers: each 5 ms callback sleeps a little longer
                 // The host's own rhythm: 4 ms ahead, a key every 0.3 s, late wake-ups.
                 {0.977, 3, {4, 0.3, 24}}, {1.0, 4, {4, 0.3, 24}}, {1.002, 2, {4, 0.05, 24}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "device speed " << c.device_speed << ", jitter " << c.jitter_ms << " ms, lead "
                                        << c.bursts.lead_ms << " ms, a key every " << c.bursts.answer_every_s << " s");
        RingRun run = run_ring(600, c.device_speed, c.jitter_ms, -1, 0, c.bursts);
        EXPECT_EQ(run.stats.underruns, 0u);
        EXPECT_EQ(run.stats.drops, 0u);
        // The ring stays short: with the device's 5 ms that is the latency the host adds.
        EXPECT_LE(run.stats.fill_ms - 2.5 + 5, 25);
        // A callback takes 5 ms: what is over that is the margin for a late batch.
        EXPECT_GE(run.min_fill_ms, 9);
        EXPECT_LT(run.max_fill_ms, 30 + (c.bursts.answer_every_s > 0 ? c.bursts.answer_ms : 0));
        // A slow device takes more card samples per device sample: a longer step.
        if (c.device_speed != 1.0) {
            EXPECT_NEAR(run.stats.trim, 1 / c.device_speed, 0.002);
        }
    }
}

TEST(WindowSound, ALateBatchIsAnUnderrunAStoppedCardIsNot) {
    EXPECT_EQ(run_ring(5, 1.0, 0, 2.0, 40).stats.underruns, 1u);   // 40 ms without samples, then on
    EXPECT_EQ(run_ring(5, 1.0, 0, 2.0, 400).stats.underruns, 0u);  // the card stopped and started again
}

// A still screen: the card plays silence and the host feeds it in 20 ms
// bursts; then a key: the machine runs 24 ms ahead at once, the sound
// starts 15 ms into that, and the host goes back to 4 ms (after sleeping
// off the 24). The ring neither runs dry in the silence nor keeps the
// sound waiting behind it, nor runs dry while the host sleeps.
TEST(WindowSound, AfterLongSilenceASoundStartsWithTheUsualLatency) {
    AudioRing r;
    audio_ring_start(r, 48000, 240);
    const uint32_t rate = 22222;
    const double batch_s = 32.0 / rate, callback_s = 240.0 / 48000, sound_at = 6.0;
    std::vector<uint8_t> quiet(32, 128), loud(32, 250);
    std::vector<float> out(240);
    double next_batch = 0, next_callback = 0.02, min_fill_ms = 1e9;
    uint32_t seed = 1;
    while (next_callback < sound_at + 4) {
        const double key_at = sound_at - 0.015, answer = 0.024;
        double lead = next_batch < key_at ? 0.020 : 0.004;
        seed = seed * 1103515245 + 12345;
        double late = 0.004 * double((seed >> 16) & 0x7FFF) / 32768.0;  // a wake-up up to 4 ms late
        double at = std::floor(next_batch / lead) * lead + late;
        if (next_batch >= key_at && next_batch < key_at + answer) at = key_at;
        double ahead_ms = std::max(0.0, (next_batch - at) * 1000);  // how far the machine is ahead of real time
        if (at <= next_callback) {
            audio_ring_push(r, (next_batch < sound_at ? quiet : loud).data(), 32, rate, uint64_t(at * 1000), ahead_ms);
            next_batch += batch_s;
        } else {
            if (next_callback > sound_at + 0.1) min_fill_ms = std::min(min_fill_ms, double(r.write - r.read) * 1000.0 / rate);
            audio_ring_pull(r, out.data(), out.size(), uint64_t(next_callback * 1000));
            next_callback += callback_s;
        }
    }
    EXPECT_EQ(r.stats.underruns, 0u);
    // The sound plays on with the usual margin over a callback's 5 ms.
    EXPECT_GE(min_fill_ms, 9);
    ASSERT_EQ(r.stats.onsets, 1u);
    double latency_ms = double(r.stats.onset_ms[0]) - sound_at * 1000;
    EXPECT_LE(latency_ms, audio_ring_low_target_ms(r) + 2);
}

// The device rests on a still screen (closed: no callbacks, silence not
// queued) and is opened again for a sound: what the ring held before is not
// played, the sound starts after the usual priming, and it plays on
// without running dry, with the clocks' ratio still right.
TEST(WindowSound, AfterTheDeviceRestedASoundStartsAfreshAndPlaysOn) {
    AudioRing r;
    audio_ring_start(r, 48000, 240);
    const uint32_t rate = 22222;
    const double batch_s = 32.0 / rate, callback_s = 240.0 / 48000;
    std::vector<uint8_t> quiet(32, 128), stale(32, 20), loud(32, 250);
    std::vector<float> out(240);
    // The card's batches and the device's callbacks in turn until a time;
    // after each callback, pulled() looks at what it gave.
    double t = 0, next_batch = 0, next_callback = 0.01;
    auto run = [&](double until, const std::vector<uint8_t>& batch, auto pulled) {
        while (t < until) {
            if (next_batch <= next_callback) {
                t = next_batch;
                audio_ring_push(r, batch.data(), 32, rate, uint64_t(t * 1000));
                next_batch += batch_s;
            } else {
                t = next_callback;
                audio_ring_pull(r, out.data(), out.size(), uint64_t(t * 1000));
                next_callback += callback_s;
                pulled();
            }
        }
    };
    // Two seconds of silence played, then a batch queued just before the rest.
    run(2.0, quiet, [] {});
    audio_ring_push(r, stale.data(), 32, rate, 2000);
    // Ten seconds closed; then the sound, and the device again.
    t = next_batch = 12.0;
    next_callback = 12.003;
    audio_ring_resume(r);
    uint64_t underruns = r.stats.underruns;
    size_t pulls = 0, first_loud = 0;
    float first = 0;
    run(16.0, loud, [&] {
        ++pulls;
        for (float v : out)
            if (v != 0 && !first_loud) first_loud = pulls, first = v;
    });
    EXPECT_GT(first, 0.5f) << "the stale batch played";
    EXPECT_LE(double(first_loud) * callback_s * 1000, audio_ring_target_ms(r) + 2 * callback_s * 1000);
    EXPECT_EQ(r.stats.underruns, underruns);
    EXPECT_NEAR(r.stats.trim, 1.0, 0.01);
    EXPECT_NEAR(r.low_ms, audio_ring_low_target_ms(r), 4);
}

TEST(WindowSound, AFullRingDropsAndCountsTheRest) {
    AudioRing r;
    audio_ring_start(r, 48000, 240);
    std::vector<uint8_t> many(AudioRing::CAPACITY + 100, 200);
    audio_ring_push(r, many.data(), uint32_t(many.size()), 22222, 0);
    EXPECT_EQ(r.stats.drops, 101u);
    // Another rate starts afresh: the old rate's samples are not played.
    uint8_t one[4] = {128, 128, 128, 128};
    audio_ring_push(r, one, 4, 11025, 1);
    EXPECT_EQ(r.write - r.read, 4u);
}

// ---- pads ----
TEST(WindowPads, ButtonsAndStickAreThePlayersKeys) {
    struct Case {
        int player;
        std::vector<int> buttons;
        int16_t x, y, trigger;
        std::vector<std::pair<uint8_t, bool>> downs;  // scan, e0 held after the report
    } cases[] = {
        {0, {PAD_DPAD_LEFT}, 0, 0, 0, {{0x02, false}}},
        {0, {}, 30000, 0, 0, {{0x03, false}}},                  // stick right
        {0, {PAD_B}, 0, 0, 0, {{0x04, false}}},
        {0, {}, 0, -30000, 0, {{0x04, false}}},                 // stick up thrusts
        {0, {PAD_A}, 0, 0, 0, {{0x05, false}}},
        {0, {}, 0, 0, 30000, {{0x05, false}}},                  // right trigger fires
        {1, {PAD_DPAD_LEFT, PAD_DPAD_UP, PAD_A}, 0, 0, 0, {{0x4F, false}, {0x51, false}, {0x1C, true}}},
        {1, {}, 30000, 0, 0, {{0x50, false}}},
        {1, {PAD_START}, 0, 0, 0, {{0x1C, false}}},
        {0, {PAD_BACK}, 0, 0, 0, {{0x01, false}}},
        {1, {PAD_Y}, 0, 0, 0, {{0x15, false}}},
        {0, {PAD_X}, 0, 0, 0, {{0x19, false}}},                 // P: pause
        {1, {PAD_LEFT_SHOULDER}, 0, 0, 0, {{0x3B, false}}},     // F1: help
        {0, {PAD_RIGHT_SHOULDER}, 0, 0, 0, {{0x3C, false}}},    // F2: setup
        {0, {}, 10000, -10000, 5000, {}},                        // inside the dead zone
    };
    for (const Case& c : cases) {
        PadInput in{};
        for (int b : c.buttons) in.buttons[b] = true;
        in.stick_x = c.x, in.stick_y = c.y, in.trigger = c.trigger;
        PadState st;
        PadKeyChange ch[PAD_MAX_CHANGES];
        int n = pad_update(c.player, in, st, ch);
        ASSERT_EQ(n, int(c.downs.size())) << c.player << " " << c.x;
        for (int i = 0; i < n; ++i) {
            EXPECT_TRUE(ch[i].down);
            EXPECT_EQ(ch[i].scan, c.downs[size_t(i)].first);
            EXPECT_EQ(ch[i].e0, c.downs[size_t(i)].second);
        }
        // Unchanged input sends nothing; letting go releases all of it.
        EXPECT_EQ(pad_update(c.player, in, st, ch), 0);
        EXPECT_EQ(pad_update(c.player, PadInput{}, st, ch), n);
        for (int i = 0; i < n; ++i) EXPECT_FALSE(ch[i].down);
    }
}

TEST(WindowPads, ATurnFromLeftToRightReleasesFirstAndAStickHoldsNearItsEdge) {
    PadState st;
    PadKeyChange ch[PAD_MAX_CHANGES];
    PadInput left{}, right{}, almost{};
    left.stick_x = -30000, right.stick_x = 30000, almost.stick_x = -14000;
    pad_update(0, left, st, ch);
    ASSERT_EQ(pad_update(0, right, st, ch), 2);
    EXPECT_EQ(ch[0].scan, 0x02);
    EXPECT_FALSE(ch[0].down);
    EXPECT_EQ(ch[1].scan, 0x03);
    EXPECT_TRUE(ch[1].down);
    // Pushed past the threshold, a stick falling back a little still holds.
    pad_update(0, PadInput{}, st, ch);
    pad_update(0, left, st, ch);
    EXPECT_EQ(pad_update(0, almost, st, ch), 0);
    PadState none;
    EXPECT_EQ(pad_update(0, almost, none, ch), 0);  // ... but does not press on its own
    EXPECT_EQ(pad_release_all(0, st, ch), 1);
    EXPECT_EQ(st.held, 0);
}

// A joystick without a mapping: the common PC pad's layout.
TEST(WindowPads, AJoystickWithoutAMappingIsReadAsACommonPad) {
    struct Case {
        int n;
        std::vector<int> pressed;
        uint8_t hat;
        std::vector<int> want;  // PadButtons
    } cases[] = {
        {12, {0, 1, 2, 3}, 0, {PAD_A, PAD_B, PAD_X, PAD_Y}},
        {12, {4, 5, 8, 9}, 0, {PAD_LEFT_SHOULDER, PAD_RIGHT_SHOULDER, PAD_BACK, PAD_START}},
        {8, {6, 7}, 0, {PAD_BACK, PAD_START}},  // fewer than ten: Back and Start are 6 and 7
        {12, {6, 7}, 0, {}},                    // ... else 6 and 7 are the second shoulders
        {2, {0}, 1 | 8, {PAD_A, PAD_DPAD_UP, PAD_DPAD_LEFT}},
        {0, {}, 2 | 4, {PAD_DPAD_RIGHT, PAD_DPAD_DOWN}},
    };
    for (const Case& c : cases) {
        bool buttons[16] = {};
        for (int b : c.pressed) buttons[b] = true;
        PadInput in = pad_from_joystick(buttons, c.n, c.hat, -30000, 20000);
        for (int b = 0; b < PAD_BUTTONS; ++b) {
            bool want = std::find(c.want.begin(), c.want.end(), b) != c.want.end();
            EXPECT_EQ(in.buttons[b], want) << c.n << " buttons, pad button " << b;
        }
        EXPECT_EQ(in.stick_x, -30000);
        EXPECT_EQ(in.stick_y, 20000);
    }
}

// ---- real controllers, through SDL's virtual joysticks ----
// The bytes the keyboard controller sends, read with interrupts off.
std::vector<uint8_t> kbc_bytes() {
    std::vector<uint8_t> b;
    for (int i = 0; i < 64 && (port_in8(0x64) & 1); ++i) b.push_back(port_in8(0x60));
    return b;
}

int attach_pad() { return virtual_pad_attach("test pad"); }

void press(SDL_Joystick* j, int button, bool down) {
    SDL_JoystickSetVirtualButton(j, button, down ? 1 : 0);
    SDL_JoystickUpdate();
    SDL_GameControllerUpdate();
    window_input_poll(0);
}

TEST(WindowPads, PadsPluggedInTakeThePlayersInTurnAndAnUnplugReleasesItsKeys) {
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    machine_test_power_on();
    cpu_cli();
    int first = attach_pad(), second = attach_pad();
    ASSERT_GE(first, 0) << SDL_GetError();
    ASSERT_GE(second, 0) << SDL_GetError();
    ASSERT_TRUE(SDL_IsGameController(first));
    window_input_poll(0);  // the pads arrive
    SDL_Joystick* j1 = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(first));
    SDL_Joystick* j2 = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(second));
    ASSERT_TRUE(j1 && j2);
    kbc_bytes();
    press(j1, SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(kbc_bytes(), (std::vector<uint8_t>{0x05}));  // player 1 fires: key 4
    press(j2, SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(kbc_bytes(), (std::vector<uint8_t>{0xE0, 0x1C}));  // player 2 fires: keypad Enter
    press(j2, SDL_CONTROLLER_BUTTON_A, false);
    EXPECT_EQ(kbc_bytes(), (std::vector<uint8_t>{0xE0, 0x9C}));
    // Unplugged while fire is held: the key comes up.
    SDL_JoystickDetachVirtual(first);
    window_input_poll(0);
    EXPECT_EQ(kbc_bytes(), (std::vector<uint8_t>{0x85}));
    // A pad plugged in now takes the free player 1 at once.
    int third = attach_pad();
    window_input_poll(0);
    SDL_Joystick* j3 = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(third));
    ASSERT_TRUE(j3);
    press(j3, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    EXPECT_EQ(kbc_bytes(), (std::vector<uint8_t>{0x02}));
    press(j3, SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
    kbc_bytes();
    window_input_close();
    SDL_JoystickDetachVirtual(third);
    SDL_JoystickDetachVirtual(second);
    cpu_sti();
    SDL_Quit();
}

// A pad alone opens help and setup and pauses; a joystick SDL has no
// mapping for plays as well.
TEST(WindowPads, APadAloneReachesHelpSetupAndPauseAndAnUnmappedJoystickPlays) {
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    machine_test_power_on();
    cpu_cli();
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_UNKNOWN;
    d.naxes = 2;
    d.nbuttons = 10;
    d.nhats = 1;
    d.name = "plain joystick";
    d.vendor_id = 0x1234, d.product_id = 0x5678;
    int plain = SDL_JoystickAttachVirtualEx(&d), pad = attach_pad();
    ASSERT_GE(plain, 0) << SDL_GetError();
    ASSERT_GE(pad, 0) << SDL_GetError();
    ASSERT_FALSE(SDL_IsGameController(plain));
    window_input_poll(0);
    SDL_Joystick* j = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(plain));
    SDL_Joystick* p = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(pad));
    ASSERT_TRUE(j) << "the joystick without a mapping is not opened";
    ASSERT_TRUE(p);
    kbc_bytes();
    struct Step {
        SDL_Joystick* j;
        int button;
        std::vector<uint8_t> bytes;
    } steps[] = {
        {j, 0, {0x05}},   // the first joystick plays player 1: button 0 fires
        {p, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, {0x3B}},   // F1
        {p, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, {0x3C}},  // F2
        {p, SDL_CONTROLLER_BUTTON_X, {0x19}},              // P
        {j, 9, {0x1C}},   // Start on a ten-button joystick: Enter
    };
    for (const Step& s : steps) {
        press(s.j, s.button, true);
        EXPECT_EQ(kbc_bytes(), s.bytes) << s.button;
        press(s.j, s.button, false);
        EXPECT_EQ(kbc_bytes(), std::vector<uint8_t>{uint8_t(s.bytes[0] | 0x80)}) << s.button;
    }
    SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_LEFT);
    press(j, 1, true);  // the hat turns left, button 1 thrusts
    EXPECT_EQ(kbc_bytes(), (std::vector<uint8_t>{0x02, 0x04}));
    window_input_close();
    SDL_JoystickDetachVirtual(plain);
    SDL_JoystickDetachVirtual(pad);
    cpu_sti();
    SDL_Quit();
}

}  // namespace
