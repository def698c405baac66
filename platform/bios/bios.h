// The BIOS: its power-on, the keyboard buffer and the time, for the
// machine's other parts and the hosts.
#pragma once

#include <cstdint>

struct MachineConfig;

void bios_reset();        // IVT defaults, BIOS data area, INT 71h
void video_bios_reset();  // INT 10h (int10.cpp)

// ---- the BIOS keyboard (bios_kbd.cpp) ---------------------------------------------------
void bios_kbd_reset();
// The word (scan << 8 | character) at the head of the BIOS buffer, without
// taking it; false when empty.
bool bios_kbd_peek(uint16_t& word);
bool bios_kbd_take(uint16_t& word);
uint8_t bios_shift_flags();

// ---- BIOS time (bios_time.cpp) ------------------------------------------------------------
void bios_time_step();
// The machine time of the next step end at which bios_time_step has work.
uint64_t bios_time_next_ns();
void bios_time_set_unix_base(int32_t t);
uint32_t bios_ticks();  // since midnight, from the machine's clock
void bios_time_reset(uint32_t seconds_since_midnight);
// Power-on: the tick count at cfg's time of day, DOS's date and time at
// cfg's (bios.cpp).
void bios_time_power_on(const MachineConfig& cfg);
int32_t bios_unix_time();
// DOS's date and time at a power-on with cfg, seconds since 1970: its own
// when it has one, else the host's choice (headless: 15 June 1995 at the
// time of day; the window: now).
int64_t bios_power_on_time(const MachineConfig& cfg);
