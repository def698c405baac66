// The speaker's port 61h (speaker.cpp).
#pragma once

#include <cstdint>

void speaker_reset();
uint8_t speaker_gate();  // bits 0-1 of port 61h
