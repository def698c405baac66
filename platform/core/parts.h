// What machine_power_on and machine_step call in each part of the machine.
// The program never includes this.
#pragma once

#include "platform/core/machine.h"

// Power-on: no events, machine time start_ns (the host's time then).
void clock_reset(uint64_t start_ns);
inline void clock_advance(uint64_t ns) { clock_ns += ns; }
uint64_t clock_next_event_ns();  // the earliest queued event; UINT64_MAX when none
void cpu_reset();
void cpu_deliver_irqs();
void bios_reset();                        // IVT defaults, BIOS data area, BIOS services
void devices_reset(const MachineConfig& cfg);
void devices_step();                      // each device's work at a machine step
void dos_reset();
void dos_flush_all();                     // before the process ends
void dos_power_off();                     // removes the temporary files the program left
// For tests: where the letters of dos_freplace's new names come from (null:
// the system's random source); called once for every name tried.
extern void (*dos_fresh_source)(uint8_t* bytes, size_t n);
