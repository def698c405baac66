// The run on the machine: the input funnel, recording, replay and session
// reach the machine through the hooks installed here (MachineHooks,
// core/parts.h), and the machine never calls them otherwise.
#pragma once

// Installs the run's hooks; before power-on.
void run_attach();
