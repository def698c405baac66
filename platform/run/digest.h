// The machine state digest (machine_digest, core/parts.h) as text: one
// value for the memory and the devices, so two runs can be compared (script
// `digest`, the checkpoints of a recording).
#pragma once

#include "platform/core/parts.h"

#include <string>

std::string machine_digest_hex();
