// Tick waits on the BIOS time of day, and the frame pacer.
#include "input/timing.h"

#include "input/keyboard.h"
#include "platform/pc.h"

int16_t frames_per_tick = 2;
int32_t frame_spin;
int32_t frame_debt;

namespace {

uint16_t wait_tick_seen;
uint16_t last_tick;
int16_t frames_in_tick;

}  // namespace

uint32_t tick_count() {
    Regs r;
    r.ax = 0x0000;  // INT 1Ah 00h: ticks since midnight in CX:DX
    int_call(0x1A, r);
    return (uint32_t(r.cx) << 16) | r.dx;
}

uint16_t tick_low() { return uint16_t(tick_count()); }

uint16_t wait_tick() {
    uint16_t t;
    while ((t = tick_low()) == wait_tick_seen) {
    }
    wait_tick_seen = t;
    return t;
}

void wait_ticks(int16_t n) {
    for (int16_t i = 0; i < n; ++i) {
        wait_tick();
        key_ready();
    }
}

void frame_wait() {
    uint16_t t = tick_low();
    if (t == last_tick) {
        ++frames_in_tick;
        if (frames_in_tick >= frames_per_tick) {
            // Running ahead: wait out the tick, and make every frame longer.
            do {
                frame_spin += 5;
            } while ((t = tick_low()) == last_tick);
            frame_spin += 100;
            frames_in_tick = 0;
        }
    } else {
        // 32-bit as the PC computed it: the product wraps rather than overflows.
        if (frames_in_tick < frames_per_tick) frame_spin = int32_t(uint32_t(frame_spin) * 4u) / 5;
        frames_in_tick = 0;
    }
    int32_t delay = int32_t(uint32_t(frame_spin) - uint32_t(frame_debt));
    frame_debt = 0;
    if (delay > 0) cpu_spin(uint32_t(delay));  // the empty counting loop
    last_tick = t;
}

void frame_reset() {
    frames_per_tick = 2;
    frame_spin = 0;
    frame_debt = 0;
    last_tick = 0;
    frames_in_tick = 0;
    wait_tick_seen = 0;
}
