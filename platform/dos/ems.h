// The expanded-memory driver behind INT 67h (ems.cpp).
#pragma once

#include "platform/core/machine.h"

class StateHash;

void ems_reset(const MachineConfig& cfg);
void ems_digest(StateHash& h);
// For tests: the version the driver reports (BCD), until the next power-on.
void ems_set_version(uint8_t v);
