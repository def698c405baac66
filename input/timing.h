// Waits on the BIOS tick counter and the frame pacer.
#pragma once

#include <cstdint>

uint16_t wait_tick();
void wait_ticks(int16_t n);
uint16_t tick_low();
uint32_t tick_count();

// The frame pacer: two frames per BIOS tick during a match.
extern int16_t frames_per_tick;
extern int32_t frame_spin;   // busy-delay length, loop iterations
extern int32_t frame_debt;   // delay already spent elsewhere (4 per sample byte mixed)
void frame_wait();
void frame_reset();          // for tests: the pacer as at program start
