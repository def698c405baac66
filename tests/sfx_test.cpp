// The sound cues and the audio settings: which entry a cue plays when the
// database lacks it, when cues sound at all, and the flags VEXSOUND or the
// configuration's sound word give.
#include "config/kcfg.h"
#include "game/sfx.h"
#include "input/hooks.h"
#include "input/timing.h"
#include "memory/db.h"
#include "platform/core/machine.h"
#include "sound/audio.h"
#include "sound/mixer.h"
#include "sound/pbdig.h"
#include "tests/e2e.h"
#include "tests/machine_fixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::set<int16_t> in_db;
int16_t fake_exists(db_record*, int16_t n) { return in_db.count(n) ? 1 : 0; }

std::vector<int16_t> played;
int8_t sample_bytes[100];
uint8_t* fake_lock(db_record*, int16_t n, uint32_t* length_out, uint32_t offset) {
    if (length_out) {
        played.push_back(n);
        *length_out = sizeof sample_bytes;
    }
    return reinterpret_cast<uint8_t*>(sample_bytes) + offset;
}
void fake_unlock(db_record*) {}

void set_env(const char* name, const char* value) {
    auto& env = machine_environment();
    std::string prefix = std::string(name) + "=";
    for (size_t i = 0; i < env.size();)
        if (env[i].compare(0, prefix.size(), prefix) == 0) env.erase(env.begin() + long(i));
        else ++i;
    if (value) env.push_back(prefix + value);
}

class Cues : public ::testing::Test {
protected:
    void SetUp() override {
        machine_test_power_on();
        pbdig_reset();
        snd_reset();
        hooks_reset();
        sfx_exists = fake_exists;
        snd_lock = fake_lock;
        snd_unlock = fake_unlock;
        in_db.clear();
        played.clear();
        for (int8_t& b : sample_bytes) b = 1;
        sfx_db = db_record{};
        audio_speaker = 0;
    }
    void TearDown() override {
        sfx_exists = db_exists;
        snd_lock = db_lock;
        snd_unlock = db_unlock;
        sfx_db = db_record{};
        pbdig_reset();
        snd_reset();
        hooks_reset();
        audio_speaker = 0;
    }
    // Digital playback as after start-up, without the card's hardware.
    void card(bool present) {
        static int16_t ring[8192];
        pbdig_state.present = present;
        pbdig_state.audio_flags = 3;
        pbdig_state.mix_ring = ring;
        sfx_db.loaded = 1;
    }
};

TEST_F(Cues, MissingEntriesFallBackThroughTheTable) {
    struct Case {
        std::set<int16_t> db;
        int16_t cue, picked;
    } cases[] = {
        // Only 110 and 120: every cue sounds like one of them, bounces are silent.
        {{110, 120}, 110, 110}, {{110, 120}, 111, 110}, {{110, 120}, 112, 110},
        {{110, 120}, 120, 120}, {{110, 120}, 121, 120}, {{110, 120}, 130, 120},
        {{110, 120}, 131, 120}, {{110, 120}, 132, 120}, {{110, 120}, 140, 140},
        // 121 without 131: a sun death chosen as 131 plays 121.
        {{110, 120, 121}, 131, 121},
        {{110, 120, 121}, 121, 121},
        // Nothing at all: the chain still runs to its end, 131 -> 121 -> 120.
        {{}, 131, 120}, {{}, 111, 110}, {{}, 140, 140},
        // Everything there: played as asked.
        {{110, 111, 112, 120, 121, 130, 131, 132, 140}, 131, 131},
        {{110, 111, 112, 120, 121, 130, 131, 132, 140}, 112, 112},
    };
    for (const Case& c : cases) {
        in_db = c.db;
        EXPECT_EQ(sfx_pick(c.cue), c.picked) << "cue " << c.cue << " with " << c.db.size() << " entries";
    }
}

TEST_F(Cues, AStandInIsNotReplacedByAnEarlierPair) {
    // The table is walked once: a number reached through a later pair is not
    // looked up again in the pairs already passed. 121 -> 120 comes last, so
    // nothing maps back into 131's or 130's entries.
    in_db = {};
    EXPECT_EQ(sfx_pick(121), 120);
    EXPECT_EQ(sfx_pick(130), 120);
    EXPECT_EQ(sfx_pick(99), 99) << "a number the table does not know is played as asked";
}

TEST_F(Cues, ACueSoundsOnlyWithACardAndDigitalSound) {
    in_db = {110, 120};
    card(true);
    sfx_play(111);
    sfx_play(140);  // two in one frame: both are started
    EXPECT_EQ(played, (std::vector<int16_t>{110, 140}));

    played.clear();
    audio_speaker = 1;  // PC speaker chosen: no cue sounds at all
    sfx_play(110);
    EXPECT_TRUE(played.empty());

    audio_speaker = 0;
    card(false);
    sfx_play(110);
    EXPECT_TRUE(played.empty());
}

TEST_F(Cues, TheWatchSeesEveryCueEvenSilentOnes) {
    static std::vector<int16_t> seen;
    seen.clear();
    sfx_watch = [](int16_t n) { seen.push_back(n); };
    card(false);
    sfx_play(120);
    sfx_play(131);
    sfx_watch = nullptr;
    EXPECT_EQ(seen, (std::vector<int16_t>{120, 131}));
}

TEST_F(Cues, LoadingWithoutACardLoadsNothingAndTakesNoHook) {
    pbdig_state.present = 0;
    sfx_load();
    EXPECT_EQ(sfx_db.loaded, 0);
    static int calls;
    calls = 0;
    for (int i = 0; i < 3; ++i) hook_add([] { ++calls; });
    poll_hooks();
    EXPECT_EQ(calls, 3) << "all three slots were still free";
}

TEST_F(Cues, LoadingWithACardTakesAHookSlotAndLoadsTheDatabase) {
    if (!file_exists(std::string(BLIP_GAME_DIR) + "/bpsfx.dbk")) GTEST_SKIP() << "no bpsfx in the game folder";
    pbdig_state.present = 1;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(BLIP_GAME_DIR), 0);
    sfx_load();
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(sfx_db.loaded, 1);
    sfx_exists = db_exists;
    EXPECT_TRUE(db_exists(&sfx_db, 110));
    static int calls;
    calls = 0;
    hook_add([] { ++calls; });
    hook_add([] { calls += 10; });
    hook_add([] { calls += 100; });  // no slot left for this one
    poll_hooks();
    EXPECT_EQ(calls, 11);
}

// ---- audio settings --------------------------------------------------------------------

class AudioSettings : public ::testing::Test {
protected:
    void SetUp() override {
        machine_test_power_on();  // a card, and BLASTER for it
        set_env("BLASTER", "A220 I5 D1 T3");
        set_env("VEXSOUND", nullptr);
        pbdig_reset();
        snd_reset();
        hooks_reset();
        audio_sfx = audio_music = audio_speaker = 0;
    }
    void TearDown() override {
        pbdig_reset();
        snd_reset();
        hooks_reset();
        audio_speaker = 0;
    }
};

TEST_F(AudioSettings, FlagsFromTheSoundWordOrVexsound) {
    struct Case {
        const char* vexsound;
        uint16_t soun_flags;
        int16_t sfx, music, speaker;
        uint16_t audio_flags;
    } cases[] = {
        {nullptr, 1, 1, 1, 0, 3},  // the default: effects, music, digital
        {nullptr, 3, 1, 0, 0, 1},  // music off
        {nullptr, 2, 0, 0, 0, 0},  // both off
        {nullptr, 5, 1, 1, 1, 3},  // PC speaker: no effects, though digital is on
        {nullptr, 0, 0, 1, 0, 2},
        {"0", 1, 0, 1, 0, 2},      // effects off, music on: digital effects still play
        {"1", 2, 1, 1, 0, 3},      // VEXSOUND wins over the sound word
        {"7", 4, 1, 1, 0, 3},      // and never chooses the speaker
        {"abc", 1, 0, 1, 0, 2},    // not a number: 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.vexsound ? c.vexsound : "-") + " / " + std::to_string(c.soun_flags));
        SetUp();
        set_env("VEXSOUND", c.vexsound);
        kcfg_set_word(KCFG_SOUN_FLAGS, c.soun_flags);
        audio_init();
        EXPECT_EQ(audio_sfx, c.sfx);
        EXPECT_EQ(audio_music, c.music);
        EXPECT_EQ(audio_speaker, c.speaker);
        EXPECT_EQ(pbdig_state.audio_flags, c.audio_flags);
        EXPECT_EQ(pbdig_state.present, 1);
        EXPECT_EQ(pbdig_state.running, 1) << "the card plays in every case";
        EXPECT_EQ(pbdig_state.sample_rate, 22050u);
        TearDown();
    }
}

TEST_F(AudioSettings, WithBothFlagsOffNoEffectIsHeard) {
    kcfg_set_word(KCFG_SOUN_FLAGS, 2);
    audio_init();
    int8_t s[100];
    for (int8_t& b : s) b = 9;
    pbdig_state.read_latch = pbdig_state.read_pos;
    snd_mix_once(s, 100);
    for (int i = 0; i < 8192; ++i) ASSERT_EQ(pbdig_state.mix_ring[i], 0) << i;
}

}  // namespace
