// What machine_power_on and machine_step call in each part of the machine.
// The program never includes this.
#pragma once

#include "platform/core/machine.h"

void clock_reset();
void cpu_reset();
void cpu_deliver_irqs();
void bios_reset();                        // IVT defaults, BIOS data area, BIOS services
void devices_reset(const MachineConfig& cfg);
void devices_step();                      // each device's work at a machine step
void dos_reset();
void dos_flush_all();                     // before the process ends
