// What the mouse driver offers the hosts.
#pragma once

#include "platform/core/machine.h"

class StateHash;

void mouse_driver_reset(const MachineConfig& cfg);
void mouse_driver_digest(StateHash& h);

// Set by the mouse driver when it is fitted; null until then.
extern void (*host_mouse_move)(int x, int y);
extern void (*host_mouse_button)(int button, bool down);
// The mouse driver's coordinate range in the current mode (mouse_driver.cpp),
// for a host that maps its own pointer onto it.
void mouse_driver_range(int& width, int& height);
