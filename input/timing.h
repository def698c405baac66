// Poll hooks, waits on the BIOS tick counter and the frame pacer.
#pragma once

#include <cstdint>

using hook_fn = void (*)();

void hook_add(hook_fn routine);  // into the first free of three slots; ignored when full
void poll_hooks();
void hooks_reset();              // for tests: all slots free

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
