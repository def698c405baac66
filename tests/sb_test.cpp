// The Sound Blaster: the DSP through its ports (reset handshake, commands,
// playback from DMA on the machine's clock, the interrupt after every
// block, the output stream and its WAV), and the program's digital playback
// on top of it (BLASTER, buffer placement, DMA and DSP programming, the
// interrupt draining the mixing ring, exit).
#include "diag/abort.h"
#include "input/brk.h"
#include "input/hooks.h"
#include "input/timing.h"
#include "platform/devices/audio_out.h"
#include "platform/core/machine.h"
#include "platform/devices/dma.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "platform/devices/pic.h"
#include "platform/devices/sb.h"
#include "sound/pbdig.h"
#include "tests/e2e.h"
#include "tests/machine_fixture.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint16_t BASE = 0x220;
constexpr uint64_t PERIOD_NS = 45000;  // time constant 211

std::vector<uint8_t> stream;
int irqs;

void run_ns(uint64_t ns) {
    uint64_t until = clock_now_ns() + ns;
    while (clock_now_ns() < until) machine_step(COST_CALL_NS);
}

void set_blaster(const char* value) {
    auto& env = machine_environment();
    for (size_t i = 0; i < env.size();)
        if (env[i].compare(0, 8, "BLASTER=") == 0) env.erase(env.begin() + long(i));
        else ++i;
    if (value) env.push_back(std::string("BLASTER=") + value);
}

void dsp(uint8_t b) { port_out8(BASE + 0x0C, b); }

// An interrupt handler that counts and, when asked, acknowledges the DSP.
bool ack_dsp = true;
void counting_isr() {
    ++irqs;
    if (ack_dsp) port_in8(BASE + 0x0E);
    port_out8(0x20, 0x20);
}

class SbDsp : public ::testing::Test {
protected:
    void SetUp() override {
        MachineConfig cfg;
        cfg.sb = true;
        machine_test_power_on(cfg);
        stream.clear();
        irqs = 0;
        ack_dsp = true;
        audio_out_sink = [](const uint8_t* s, uint32_t n, uint32_t) { stream.insert(stream.end(), s, s + n); };
        int_setvect(0x0D, counting_isr);
        port_out8(0x21, uint8_t(port_in8(0x21) & ~0x20));  // IRQ 5 open
    }
    void TearDown() override { audio_out_sink = nullptr; }

    // A 1024-byte buffer in conventional memory holding pattern, DMA channel
    // ch over it in auto-initialise mode, the DSP playing 512-sample blocks
    // at 22222 Hz. Returns the time the start command reached the DSP.
    uint64_t play(int ch = 1) {
        auto* buffer = static_cast<uint8_t*>(mem_alloc(1024));
        EXPECT_NE(buffer, nullptr);
        if (!buffer) return clock_now_ns();
        uint32_t phys = mem_phys(buffer);
        EXPECT_EQ(phys >> 16, (phys + 1023) >> 16) << "inside one DMA page";
        for (int i = 0; i < 1024; ++i) buffer[i] = uint8_t(i * 7 + 3);
        port_out8(0x0A, uint8_t(ch + 4));
        port_out8(0x0C, 0);
        port_out8(0x0B, uint8_t(0x58 + ch));
        port_out8(uint16_t(2 * ch), uint8_t(phys));
        port_out8(uint16_t(2 * ch), uint8_t(phys >> 8));
        static const uint16_t page[4] = {0x87, 0x83, 0x81, 0x82};
        port_out8(page[ch], uint8_t(phys >> 16));
        port_out8(uint16_t(2 * ch + 1), 0xFF);
        port_out8(uint16_t(2 * ch + 1), 0x03);
        port_out8(0x0A, uint8_t(ch));
        dsp(0xD1);
        dsp(0x40);
        dsp(211);
        dsp(0x48);
        dsp(0xFF);
        dsp(0x01);
        dsp(0x1C);
        return clock_now_ns();
    }
    static uint8_t pattern(int i) { return uint8_t((i % 1024) * 7 + 3); }
};

TEST_F(SbDsp, ResetAnswersAAhAfterAboutAHundredMicroseconds) {
    port_out8(BASE + 6, 1);
    port_out8(BASE + 6, 0);
    EXPECT_EQ(port_in8(BASE + 0x0E) & 0x80, 0) << "no answer at once";
    run_ns(100000);
    EXPECT_EQ(port_in8(BASE + 0x0E) & 0x80, 0x80);
    EXPECT_EQ(port_in8(BASE + 0x0A), 0xAA);
    EXPECT_EQ(port_in8(BASE + 0x0E) & 0x80, 0) << "one byte, read once";
    EXPECT_EQ(port_in8(BASE + 0x0C) & 0x80, 0) << "ready for commands";
}

TEST_F(SbDsp, PlaysTheDmaBufferAtTheRateAndInterruptsAfterEveryBlock) {
    uint64_t t0 = play();
    EXPECT_EQ(sb_rate(), 22222u);
    run_ns(t0 + 511 * PERIOD_NS - clock_now_ns());
    EXPECT_EQ(irqs, 0) << "511 samples in";
    run_ns(t0 + 512 * PERIOD_NS + 5000 - clock_now_ns());
    EXPECT_EQ(irqs, 1) << "the block of 512 is done";
    run_ns(t0 + 2048 * PERIOD_NS + 5000 - clock_now_ns());
    EXPECT_EQ(irqs, 4);
    ASSERT_GE(stream.size(), 2048u);
    for (int i = 0; i < 2048; ++i) ASSERT_EQ(stream[size_t(i)], pattern(i)) << "sample " << i << ", looping over the 1024 bytes";
}

TEST_F(SbDsp, AnUnacknowledgedInterruptIsNotRaisedAgain) {
    ack_dsp = false;
    uint64_t t0 = play();
    run_ns(t0 + 3 * 512 * PERIOD_NS + 5000 - clock_now_ns());
    EXPECT_EQ(irqs, 1);
    port_in8(BASE + 0x0E);
    run_ns(512 * PERIOD_NS);
    EXPECT_EQ(irqs, 2) << "after the acknowledgement the next block interrupts again";
}

TEST_F(SbDsp, SpeakerOffPlaysSilenceButKeepsInterrupting) {
    uint64_t t0 = play();
    dsp(0xD3);
    run_ns(t0 + 1024 * PERIOD_NS + 5000 - clock_now_ns());
    EXPECT_EQ(irqs, 2);
    ASSERT_GE(stream.size(), 1024u);
    for (size_t i = 0; i < 1024; ++i) ASSERT_EQ(stream[i], 0x80) << i;
}

TEST_F(SbDsp, HaltStopsTheOutputAndContinueResumesIt) {
    play();
    run_ns(100 * PERIOD_NS);
    dsp(0xD0);
    EXPECT_FALSE(sb_playing());
    size_t played = stream.size();
    run_ns(2048 * PERIOD_NS);
    EXPECT_EQ(stream.size(), played);
    EXPECT_EQ(irqs, 0);
    dsp(0xD4);
    run_ns(1024 * PERIOD_NS);
    EXPECT_GE(irqs, 1);
    ASSERT_GT(stream.size(), played);
    EXPECT_EQ(stream[played], pattern(int(played))) << "it goes on where it stopped";
}

TEST_F(SbDsp, AChannelOtherThanTheCardsStallsItWithoutInterrupts) {
    play(3);  // the card listens on channel 1
    run_ns(4096 * PERIOD_NS);
    EXPECT_EQ(irqs, 0);
    for (uint8_t s : stream) ASSERT_EQ(s, 0x80);
}

TEST_F(SbDsp, AResetStopsPlayback) {
    play();
    run_ns(100 * PERIOD_NS);
    port_out8(BASE + 6, 1);
    port_out8(BASE + 6, 0);
    EXPECT_FALSE(sb_playing());
    EXPECT_FALSE(sb_speaker());
    run_ns(2048 * PERIOD_NS);
    EXPECT_EQ(irqs, 0);
}

TEST_F(SbDsp, TheCaptureIsAWavOfWhatTheCardPlayed) {
    ASSERT_NE(host_audio_capture, nullptr) << "the headless `audio` command reaches the fitted card";
    TempDir tmp("blip-sb-");
    ASSERT_FALSE(tmp.path().empty());
    std::string path = tmp.path() + "/capture.wav";
    std::string error;
    ASSERT_TRUE(host_audio_capture(path, error)) << error;
    uint64_t t0 = play();
    run_ns(t0 + 1001 * PERIOD_NS - clock_now_ns());
    audio_out_close();
    std::string wav = read_file(path);
    std::remove(path.c_str());
    ASSERT_GE(wav.size(), 44u);
    auto u32 = [&](size_t at) { return uint32_t(uint8_t(wav[at]) | uint8_t(wav[at + 1]) << 8 | uint8_t(wav[at + 2]) << 16 | uint32_t(uint8_t(wav[at + 3])) << 24); };
    auto u16 = [&](size_t at) { return uint16_t(uint8_t(wav[at]) | uint8_t(wav[at + 1]) << 8); };
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u16(20), 1);   // PCM
    EXPECT_EQ(u16(22), 1);   // mono
    EXPECT_EQ(u32(24), 22222u);
    EXPECT_EQ(u16(34), 8);
    EXPECT_EQ(wav.substr(36, 4), "data");
    uint32_t n = u32(40);
    EXPECT_EQ(n, stream.size());
    EXPECT_EQ(u32(4), 36 + n + (n & 1));
    ASSERT_GE(wav.size(), 44 + size_t(n));
    EXPECT_EQ(wav.substr(44, n), std::string(stream.begin(), stream.end()));
}

// Interrupts during long charges: a delay loop or a block copy that spans
// several blocks is split at each block's end, so every interrupt arrives at
// the machine time of the block's last sample and none is lost; the time the
// handler takes is added to the charge, as a PC's loop loses it.
std::vector<uint64_t> irq_at;
uint64_t handler_ns;
void timed_isr() {
    uint64_t entry = clock_now_ns();
    irq_at.push_back(entry);
    cpu_spin(2000);  // a handler that takes 1 ms
    port_in8(BASE + 0x0E);
    port_out8(0x20, 0x20);
    handler_ns += clock_now_ns() - entry;
}

TEST_F(SbDsp, InterruptsArriveAtTheBlocksEndDuringLongCharges) {
    static std::vector<uint8_t> copy(500000);
    static void* copy_to;  // the block copy's destination, memory of its own
    struct Case {
        const char* what;
        uint64_t start_after_ns;  // from the start of playback
        uint64_t charge_ns;
        void (*charge)();
        int blocks;  // block ends inside the charge
    } cases[] = {
        {"a delay loop of six blocks", 1000000, 6 * 512 * PERIOD_NS, [] { cpu_spin(6 * 512 * PERIOD_NS / COST_SPIN_ITER_NS); }, 6},
        {"a block copy over two block ends", 22000000, COST_CALL_NS + copy.size() * COST_BYTE_NS,
         [] {
             uint32_t phys = mem_phys(copy_to);
             far_write(far_make(uint16_t(phys >> 4), uint16_t(phys & 15)), copy.data(), uint32_t(copy.size()));
         }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        int_setvect(0x0D, timed_isr);
        irq_at.clear();
        handler_ns = 0;
        uint64_t t0 = play();
        copy_to = mem_alloc(uint32_t(copy.size()));
        ASSERT_NE(copy_to, nullptr);
        run_ns(t0 + c.start_after_ns - clock_now_ns());
        uint64_t before = clock_now_ns();
        c.charge();
        uint64_t took = clock_now_ns() - before;
        ASSERT_EQ(irq_at.size(), size_t(c.blocks));
        // The card plays on the machine's clock whatever the program does:
        // block n ends n * 512 periods after the start.
        uint64_t first = c.start_after_ns / (512 * PERIOD_NS) + 1;
        for (size_t k = 0; k < irq_at.size(); ++k) {
            uint64_t block_end = t0 + (first + k) * 512 * PERIOD_NS;
            EXPECT_GE(irq_at[k], block_end) << "block " << k;
            EXPECT_LE(irq_at[k] - block_end, 1000u) << "block " << k;
        }
        EXPECT_EQ(took, c.charge_ns + handler_ns) << "the charge plus the handlers' time";
        EXPECT_GE(handler_ns, c.blocks * 2000 * COST_SPIN_ITER_NS);
    }
}

// A card set to IRQ 2 arrives on line 9 of an AT. A program written for
// IRQ 2 hooks INT 0Ah and ends the interrupt at the master only: the BIOS's
// INT 71h has ended it at the slave and called INT 0Ah. A program told
// IRQ 9 hooks INT 71h itself and ends it at both.
bool eoi_slave;
void irq2_isr() {
    ++irqs;
    port_in8(BASE + 0x0E);
    if (eoi_slave) port_out8(0xA0, 0x20);
    port_out8(0x20, 0x20);
}

TEST(SbIrq2, ACardOnIrq2Or9ReachesTheProgramsHandler) {
    struct Case {
        uint8_t card_irq;
        uint8_t vector;
        bool eoi_slave;
    } cases[] = {{2, 0x0A, false}, {2, 0x0A, true}, {9, 0x0A, false}, {9, 0x71, true}, {2, 0x71, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "card on " << int(c.card_irq) << ", handler on " << std::hex
                                        << int(c.vector));
        MachineConfig cfg;
        cfg.sb_irq = c.card_irq;
        machine_test_power_on(cfg);
        EXPECT_EQ(pic_mask(1) & 0x02, 0) << "the BIOS leaves line 9 open";
        EXPECT_EQ(pic_mask(0) & 0x04, 0) << "and the cascade";
        irqs = 0;
        eoi_slave = c.eoi_slave;
        int_setvect(c.vector, irq2_isr);
        auto* buffer = static_cast<uint8_t*>(mem_alloc(1024));
        ASSERT_NE(buffer, nullptr);
        uint32_t phys = mem_phys(buffer);
        ASSERT_EQ(phys >> 16, (phys + 1023) >> 16) << "inside one DMA page";
        std::memset(buffer, 0x80, 1024);
        port_out8(0x0A, 5);
        port_out8(0x0C, 0);
        port_out8(0x0B, 0x59);
        port_out8(0x02, uint8_t(phys));
        port_out8(0x02, uint8_t(phys >> 8));
        port_out8(0x83, uint8_t(phys >> 16));
        port_out8(0x03, 0xFF);
        port_out8(0x03, 0x03);
        port_out8(0x0A, 1);
        for (uint8_t b : {0x40, 211, 0x48, 0xFF, 0x01, 0x1C}) port_out8(BASE + 0x0C, b);
        run_ns(3 * 512 * PERIOD_NS + 5000);
        EXPECT_EQ(irqs, 3);
        EXPECT_EQ(pic_in_service(0), 0);
        EXPECT_EQ(pic_in_service(1), 0);
    }
}

TEST(SbAbsent, NoCardNoAnswerNoCapture) {
    MachineConfig cfg;
    cfg.sb = false;
    machine_test_power_on(cfg);
    port_out8(BASE + 6, 1);
    port_out8(BASE + 6, 0);
    run_ns(200000);
    EXPECT_EQ(port_in8(BASE + 0x0A), 0xFF);
    EXPECT_EQ(host_audio_capture, nullptr);
}

// ---- the program's digital playback ---------------------------------------------------

class Pbdig : public ::testing::Test {
protected:
    void SetUp() override {
        machine_test_power_on();  // the card at 220h, IRQ 5, DMA 1
        set_blaster("A220 I5 D1 T3");
        pbdig_reset();
        hooks_reset();
        brk_depth = 0;
        stream.clear();
        audio_out_sink = [](const uint8_t* s, uint32_t n, uint32_t) { stream.insert(stream.end(), s, s + n); };
    }
    void TearDown() override {
        audio_out_sink = nullptr;
        pbdig_reset();
        brk_depth = 0;
    }
};

TEST_F(Pbdig, BlasterFields) {
    struct Case {
        const char* blaster;
        uint32_t port, irq, dma, type;
    } cases[] = {
        {"A220 I5 D1 T3", 0x220, 5, 1, 3},
        {"a220 i5 d1 t3", 0x220, 5, 1, 3},
        {"A240 I7 D1 A220", 0x220, 7, 1, 0},  // the last occurrence wins
        {"A280 I10 D3 T6", 0x280, 10, 3, 6},
        {"T3", 0x220, 2, 1, 3},               // presets: 220h, IRQ 2; channel 1 without D
        {"A220 I5 D5 H5", 0x220, 5, 1, 0},    // a 16-bit channel: the 8-bit one instead
        {"", 0x220, 2, 1, 0},                 // set but empty: a card at the presets
        {"A", 0, 2, 1, 0},                    // a letter with no number after it reads 0
        {"I99 D9", 0x220, 2, 1, 0},           // no such line or channel: the presets
        {"A2A0 I5", 0, 5, 1, 0},              // the A inside the number starts a field of its own
        {"AD", 0xD, 2, 0, 0},                 // D is a hex digit of the port and a field too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blaster);
        pbdig_reset();
        set_blaster(c.blaster);
        pbdig_detect();
        EXPECT_EQ(pbdig_state.present, 1);
        EXPECT_EQ(pbdig_state.audio_flags, 1);
        EXPECT_EQ(pbdig_state.base_port, c.port);
        EXPECT_EQ(pbdig_state.irq, c.irq);
        EXPECT_EQ(pbdig_state.dma_channel, c.dma);
        EXPECT_EQ(pbdig_state.card_type, c.type);
    }
    set_blaster(nullptr);
    pbdig_detect();
    EXPECT_EQ(pbdig_state.present, 0);
    EXPECT_EQ(pbdig_state.audio_flags, 0);
}

TEST_F(Pbdig, AVeryLongBlasterIsReadInOnePass) {
    // A million A's and a's are all hex digits: reading a port after each of
    // them would take minutes. Only the last one counts.
    std::string v = "A" + std::string(500000, 'a') + std::string(500000, 'A') + "5 I7 D3";
    set_blaster(v.c_str());
    pbdig_detect();
    EXPECT_EQ(pbdig_state.present, 1);
    EXPECT_EQ(pbdig_state.base_port, 5u);
    EXPECT_EQ(pbdig_state.irq, 7u);
    EXPECT_EQ(pbdig_state.dma_channel, 3u);
    std::string fields;
    for (int i = 0; i < 100000; ++i) fields += "I5 D1 T3 ";
    set_blaster((fields + "A240 I7").c_str());
    pbdig_detect();
    EXPECT_EQ(pbdig_state.base_port, 0x240u);
    EXPECT_EQ(pbdig_state.irq, 7u);
    EXPECT_EQ(pbdig_state.dma_channel, 1u);
    EXPECT_EQ(pbdig_state.card_type, 3u);
}

TEST_F(Pbdig, ABlockIsClippedToBytesAndLeftZero) {
    alignas(16) static int16_t ring[8192];
    uint8_t out[512];
    pbdig_state.mix_ring = ring;
    pbdig_state.read_pos = 7680;
    const int16_t in[] = {300, -300, 0, 127, 128, -128, -129, 1, -1, 32767, -32768};
    for (size_t i = 0; i < std::size(in); ++i) ring[7680 + i] = in[i];
    const uint8_t want[] = {255, 0, 128, 255, 255, 0, 0, 129, 127, 255, 0};
    pbdig_fill(&pbdig_state, out);
    for (size_t i = 0; i < std::size(in); ++i) EXPECT_EQ(out[i], want[i]) << in[i];
    EXPECT_EQ(out[511], 128);
    for (int i = 7680; i < 8192; ++i) ASSERT_EQ(ring[i], 0) << i;
    EXPECT_EQ(pbdig_state.read_pos, 0u) << "the last block wraps to the first";
}

TEST_F(Pbdig, StartProgramsDmaDspAndTheInterruptLine) {
    far_addr before = int_getvect(0x0D);
    int handlers = dos_atexit_count();
    pbdig_detect();
    pbdig_start(22050);
    const pbdig_state_t& s = pbdig_state;
    EXPECT_EQ(s.running, 1);
    EXPECT_EQ(s.vector, 0x0Du);
    EXPECT_EQ(s.pic_mask_port, 0x21u);
    EXPECT_EQ(s.pic_bit, 0x20u);
    EXPECT_EQ(s.dma_page_port, 0x83u);
    EXPECT_EQ(s.time_constant, 211);
    EXPECT_EQ(sb_rate(), 22222u) << "the DSP got time constant 211";
    EXPECT_EQ(dma_mode(1), 0x59) << "single, auto-initialise, increment, memory to device";
    EXPECT_EQ(dma_current_address(1), mem_phys(s.dma_buffer));
    EXPECT_EQ(dma_current_count(1), 1023);
    EXPECT_FALSE(dma_masked(1));
    EXPECT_EQ(mem_phys(s.dma_buffer) % 16, 0u);
    EXPECT_EQ(mem_phys(s.mix_ring) % 16, 0u);
    EXPECT_EQ(pic_mask(0) & 0x20, 0) << "IRQ 5 open";
    EXPECT_NE(int_getvect(0x0D), before);
    EXPECT_EQ(dos_atexit_count(), handlers + 2) << "pbdig_exit and the Ctrl-Break guard";
    EXPECT_EQ(brk_depth, 1);
    EXPECT_TRUE(sb_playing());
    EXPECT_TRUE(sb_speaker());
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(s.dma_buffer[i], 0x80);
}

TEST_F(Pbdig, ASecondStartAllocatesNothingAndLeavesVectorAndExitList) {
    pbdig_detect();
    pbdig_start(22050);
    uint8_t* buffer = pbdig_state.dma_buffer;
    int16_t* ring = pbdig_state.mix_ring;
    uint32_t free_before = mem_total_free();
    far_addr vector = int_getvect(0x0D);
    int handlers = dos_atexit_count();
    pbdig_state.mix_ring[3000] = 55;
    pbdig_clear();
    pbdig_start(22050);
    EXPECT_EQ(pbdig_state.dma_buffer, buffer);
    EXPECT_EQ(pbdig_state.mix_ring, ring);
    EXPECT_EQ(mem_total_free(), free_before);
    EXPECT_EQ(int_getvect(0x0D), vector);
    EXPECT_EQ(dos_atexit_count(), handlers);
    EXPECT_EQ(brk_depth, 1);
    EXPECT_EQ(pbdig_state.mix_ring[3000], 0);
    EXPECT_TRUE(sb_playing());
}

TEST_F(Pbdig, TheBufferNeverCrossesA64KbPage) {
    // The first paragraph after the 2064-byte block lies this far below a
    // 64 KB boundary; the buffer moves 1024 bytes on when it would not fit.
    struct Case {
        uint32_t below;
        uint32_t moved;
    } cases[] = {{96, 1024}, {1008, 1024}, {1024, 0}, {2048, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.below);
        machine_test_power_on();
        set_blaster("A220 I5 D1 T3");
        pbdig_reset();
        brk_depth = 0;
        // Conventional memory starts at 8000h; blocks follow each other (with
        // the guard paragraph between them in sanitizer builds).
        uint32_t first = 0x10000 - c.below;  // the wanted paragraph after the block's start
        void* filler = mem_alloc(first - 16 - 0x8000 - MEM_GUARD_BYTES);
        ASSERT_NE(filler, nullptr);
        pbdig_detect();
        pbdig_start(22050);
        uint32_t at = mem_phys(pbdig_state.dma_buffer);
        EXPECT_EQ(at, first + c.moved);
        EXPECT_EQ(at >> 16, (at + 1023) >> 16);
    }
}

TEST_F(Pbdig, TheInterruptDrainsTheRingIntoTheHalfJustPlayed) {
    pbdig_detect();
    pbdig_start(22050);
    pbdig_state_t& s = pbdig_state;
    uint64_t t0 = clock_now_ns();
    s.mix_ring[0] = 300;
    s.mix_ring[1] = -300;
    s.mix_ring[2] = 5;
    s.mix_ring[512] = -5;
    run_ns(512 * PERIOD_NS + 20000);
    EXPECT_EQ(s.irq_count, 1u);
    EXPECT_EQ(s.read_pos, 512u);
    EXPECT_EQ(s.half, 1u);
    EXPECT_EQ(s.dma_buffer[0], 255);
    EXPECT_EQ(s.dma_buffer[1], 0);
    EXPECT_EQ(s.dma_buffer[2], 133);
    EXPECT_EQ(s.mix_ring[0], 0);
    EXPECT_EQ(pic_in_service(0), 0) << "end of interrupt sent";
    run_ns(t0 + (3 * 512 + 64) * PERIOD_NS - clock_now_ns());
    EXPECT_EQ(s.irq_count, 3u);
    EXPECT_EQ(s.read_pos, 1536u);
    // The card plays the refilled half one buffer later: block 0 of the
    // ring comes out as samples 1024.., block 1 as 1536..
    ASSERT_GE(stream.size(), 1537u);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(stream[size_t(i)], 0x80) << i;
    EXPECT_EQ(stream[1024], 255);
    EXPECT_EQ(stream[1025], 0);
    EXPECT_EQ(stream[1026], 133);
    EXPECT_EQ(stream[1027], 128);
    EXPECT_EQ(stream[1536], 123);
}

TEST_F(Pbdig, ExitPutsEverythingBack) {
    far_addr before = int_getvect(0x0D);
    uint8_t mask = pic_mask(0);
    uint32_t free_before = mem_total_free();
    pbdig_detect();
    pbdig_start(22050);
    pbdig_exit();
    EXPECT_EQ(pbdig_state.audio_flags, 0);
    EXPECT_EQ(int_getvect(0x0D), before);
    EXPECT_EQ(pic_mask(0), mask);
    EXPECT_TRUE(dma_masked(1));
    EXPECT_FALSE(sb_playing());
    EXPECT_FALSE(sb_speaker());
    EXPECT_EQ(mem_total_free(), free_before);
    uint32_t irqs_then = pbdig_state.irq_count;
    run_ns(4096 * PERIOD_NS);
    EXPECT_EQ(pbdig_state.irq_count, irqs_then);
}

TEST_F(Pbdig, ACardThatDoesNotAnswerIsStartedAnyway) {
    set_blaster("A240 I5 D1 T3");  // nothing at 240h
    pbdig_detect();
    EXPECT_EQ(pbdig_dsp_reset(), 0);
    pbdig_start(22050);
    EXPECT_EQ(pbdig_state.running, 1);
    EXPECT_FALSE(sb_playing());
}

TEST_F(Pbdig, NoMemoryForTheBuffersIsFatal) {
    EXPECT_EXIT(
        {
            while (mem_alloc(1024)) {
            }
            pbdig_detect();
            pbdig_start(22050);
        },
        ::testing::ExitedWithCode(AB_NOMEM), "");
}

}  // namespace
