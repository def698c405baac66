// The Sound Blaster DSP: reset handshake, the commands of 8-bit DMA output,
// and playback paced by the machine's one clock.
//
// Playback runs from clock events, one every CHUNK sample periods and one
// at the last sample of every block; each plays the samples whose time has
// come, so the stream keeps its exact rate however the steps fall, and the
// interrupt is raised at the machine time of the block's last sample.
#include "platform/devices/sb.h"

#include "platform/devices/audio_out.h"
#include "platform/core/machine.h"
#include "platform/devices/dma.h"
#include "platform/devices/pic.h"

#include <cstring>

namespace {

constexpr uint64_t RESET_NS = 100000;  // the DSP answers a reset after ~100 us
constexpr uint32_t CHUNK = 32;

struct Dsp {
    bool fitted;
    uint16_t base;
    int irq, dma;

    bool reset_held;        // 1 written to +06h, 0 not yet
    bool reset_answer;      // AAh becomes readable at ready_at
    uint64_t ready_at;
    uint8_t data[8];        // bytes for the program to read at +0Ah
    int data_count;

    uint8_t command;        // the command collecting its data bytes
    int args_wanted, args_got;
    uint8_t args[2];

    bool speaker;
    uint8_t time_constant;
    uint16_t block;         // samples per block, minus one
    bool playing, halted;
    uint32_t left;          // samples left in the current block
    bool irq_pending;       // raised and not yet acknowledged at +0Eh
    uint64_t next_ns;       // when the next sample plays
    uint32_t event;         // 0: none queued
};

Dsp dsp;

uint64_t period_ns() { return uint64_t(256 - dsp.time_constant) * 1000; }

void stop_clock() {
    if (dsp.event) clock_cancel(dsp.event);
    dsp.event = 0;
}

void tick(void*);

// The next event comes after CHUNK samples, or at the sample that ends the
// block if that is sooner, so the interrupt is raised at that sample's time.
void start_clock() {
    stop_clock();
    uint32_t n = dsp.left < CHUNK ? dsp.left : CHUNK;
    dsp.event = clock_schedule(dsp.next_ns + (n - 1) * period_ns(), tick, nullptr);
}

// Plays the samples whose time has come: each the byte the DMA channel
// gives, or silence while the channel gives none (the block waits for it).
// The block's last sample raises the interrupt.
void play_due() {
    if (!dsp.playing || dsp.halted) return;
    uint8_t out[CHUNK * 4];
    uint32_t n = 0;
    uint64_t now = clock_now_ns(), period = period_ns();
    while (dsp.next_ns <= now) {
        uint64_t due = (now - dsp.next_ns) / period + 1;
        uint32_t run = uint32_t(sizeof out - n);
        if (due < run) run = uint32_t(due);
        if (dsp.left < run) run = dsp.left;
        uint32_t got = dma_read_bytes(dsp.dma, out + n, run);
        if (!dsp.speaker) std::memset(out + n, 0x80, got);
        std::memset(out + n + got, 0x80, run - got);  // stalled: waiting for a byte that does not come
        dsp.left -= got;
        if (dsp.left == 0) {
            dsp.left = uint32_t(dsp.block) + 1;
            if (!dsp.irq_pending) {  // the line stays up until acknowledged: no second edge
                dsp.irq_pending = true;
                pic_raise(dsp.irq);
            }
        }
        n += run;
        dsp.next_ns += run * period;
        if (n == sizeof out) {
            audio_out_samples(out, n, sb_rate());
            n = 0;
        }
    }
    audio_out_samples(out, n, sb_rate());
}

void tick(void*) {
    dsp.event = 0;
    if (!dsp.playing || dsp.halted) return;
    play_due();
    start_clock();
}

void push_data(uint8_t v) {
    if (dsp.data_count < int(sizeof dsp.data)) dsp.data[dsp.data_count++] = v;
}

void reset_done_check() {
    if (dsp.reset_answer && clock_now_ns() >= dsp.ready_at) {
        dsp.reset_answer = false;
        push_data(0xAA);
    }
}

void dsp_reset_start() {
    stop_clock();
    dsp.playing = dsp.halted = false;
    dsp.speaker = false;
    dsp.data_count = 0;
    dsp.args_wanted = dsp.args_got = 0;
    dsp.irq_pending = false;
}

void run_command() {
    switch (dsp.command) {
        case 0x40: dsp.time_constant = dsp.args[0]; break;
        case 0x48: dsp.block = uint16_t(dsp.args[0] | (dsp.args[1] << 8)); break;
        case 0x1C:
            dsp.playing = true;
            dsp.halted = false;
            dsp.left = uint32_t(dsp.block) + 1;
            dsp.next_ns = clock_now_ns() + period_ns();
            start_clock();
            break;
        case 0xD0:
            if (dsp.playing && !dsp.halted) {
                dsp.halted = true;
                stop_clock();
            }
            break;
        case 0xD4:
            if (dsp.playing && dsp.halted) {
                dsp.halted = false;
                dsp.next_ns = clock_now_ns() + period_ns();
                start_clock();
            }
            break;
        case 0xD1: dsp.speaker = true; break;
        case 0xD3: dsp.speaker = false; break;
        default: break;  // unknown commands are ignored
    }
}

void write_byte(uint8_t v) {
    if (dsp.reset_held) return;
    if (dsp.args_wanted > dsp.args_got) {
        dsp.args[dsp.args_got++] = v;
        if (dsp.args_got == dsp.args_wanted) {
            dsp.args_wanted = dsp.args_got = 0;
            run_command();
        }
        return;
    }
    dsp.command = v;
    dsp.args_got = 0;
    dsp.args_wanted = v == 0x40 ? 1 : v == 0x48 ? 2 : 0;
    if (!dsp.args_wanted) run_command();
}

uint8_t sb_in(uint16_t port) {
    reset_done_check();
    switch (port - dsp.base) {
        case 0x0A: {
            if (!dsp.data_count) return 0xFF;
            uint8_t v = dsp.data[0];
            for (int i = 1; i < dsp.data_count; ++i) dsp.data[i - 1] = dsp.data[i];
            --dsp.data_count;
            return v;
        }
        case 0x0C: return dsp.reset_held || dsp.reset_answer ? 0xFF : 0x7F;
        case 0x0E:
            dsp.irq_pending = false;
            return dsp.data_count ? 0xFF : 0x7F;
        default: return 0xFF;
    }
}

void sb_out(uint16_t port, uint8_t v) {
    switch (port - dsp.base) {
        case 0x06:
            if (v & 1) {
                dsp.reset_held = true;
                dsp.reset_answer = false;
                dsp_reset_start();
            } else if (dsp.reset_held) {
                dsp.reset_held = false;
                dsp.reset_answer = true;
                dsp.ready_at = clock_now_ns() + RESET_NS;
            }
            break;
        case 0x0C: write_byte(v); break;
        default: break;
    }
}

// A recording starts with the sample that plays next: what was due before
// goes out first.
bool capture(const std::string& path, std::string& error) {
    play_due();
    return audio_out_capture(path, sb_rate(), error);
}

}  // namespace

bool (*host_audio_capture)(const std::string&, std::string&);

void sb_reset(const MachineConfig& cfg) {
    dsp = Dsp{};
    dsp.time_constant = 0xD3;  // what the card plays at until told otherwise: 22222 Hz
    dsp.block = 0x7FF;
    audio_out_reset();
    host_audio_capture = nullptr;
    if (!cfg.sb) return;
    dsp.fitted = true;
    dsp.base = cfg.sb_port;
    dsp.irq = cfg.sb_irq;
    dsp.dma = cfg.sb_dma;
    port_register(dsp.base, uint16_t(dsp.base + 0x0F), sb_in, sb_out);
    host_audio_capture = capture;
}

void sb_play_due() { play_due(); }

uint32_t sb_rate() { return 1000000u / (256u - dsp.time_constant); }
bool sb_playing() { return dsp.playing && !dsp.halted; }
bool sb_speaker() { return dsp.speaker; }
