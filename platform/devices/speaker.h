// The speaker's port 61h (speaker.cpp).
#pragma once

#include <cstdint>

void speaker_reset();
