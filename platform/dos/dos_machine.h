// DOS as the machine's other parts see it: its share of power-on, of the
// state digest and of the end. The program sees DOS through platform/dos.h.
#pragma once

#include <cstddef>
#include <cstdint>

class StateHash;

void dos_reset();
void dos_digest(StateHash& h);
void dos_flush_all();   // before the process ends
void dos_power_off();   // removes the temporary files the program left
// For tests: where the letters of dos_freplace's new names come from (null:
// the system's random source); called once for every name tried.
extern void (*dos_fresh_source)(uint8_t* bytes, size_t n);
