// The expanded-memory driver behind INT 67h (ems.cpp).
#pragma once

#include "platform/core/machine.h"

void ems_reset(const MachineConfig& cfg);
// For tests: the version the driver reports (BCD), until the next power-on.
void ems_set_version(uint8_t v);
