// The BIOS keyboard buffer and the BIOS time, for the machine's other parts
// and the hosts.
#pragma once

#include <cstdint>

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
int32_t bios_unix_time();
