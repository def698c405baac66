// The LZSS encoder of the picture tools: writes the streams the game's
// decoder reads (4096-byte window that starts as 4078 spaces and 18 zeros,
// first write at 4078, matches of 3..18 bytes, flag bytes bit 0 first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<uint8_t> lzss_encode(const uint8_t* data, size_t n);
// A host-side decoder of the same streams, for the tools (the game's own
// decoder needs the machine).
std::vector<uint8_t> lzss_encode_check(const uint8_t* stream, size_t n);
