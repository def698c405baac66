// The LZSS decoder of the picture rows: 4096-byte window, matches of 3..18.
// Stream: groups of a flag byte (bit 0 first; 1 = literal, 0 = match) and up
// to eight items; a match is two bytes, position low 8 bits, then position
// bits 8..11 in the high nibble and length - 3 in the low nibble.
#pragma once

#include <cstdint>

using lzss_source_fn = int16_t (*)();     // a byte 0..255, or -1 at the end
using lzss_sink_fn = int16_t (*)(uint8_t c);

constexpr uint16_t LZSS_N = 4096;           // window size
constexpr uint16_t LZSS_F = 18;             // longest match
constexpr uint16_t LZSS_THRESHOLD = 2;      // a match is longer than this
constexpr uint16_t LZSS_START = LZSS_N - LZSS_F;  // first write position, 4078

// The window: allocated zero-filled (4113 bytes) for one decode and released
// after it. Null between decodes.
extern uint8_t* lzss_ring;

void lzss_decode(lzss_source_fn source, lzss_sink_fn sink);
// Decodes src (srclen bytes) into dst, keeping at most dstlen bytes; *outlen
// (when given) receives every byte the stream produced, kept or not.
void lzss_mem_decode(const uint8_t* src, uint32_t srclen, uint8_t* dst, uint32_t dstlen, uint32_t* outlen);
void lzss_alloc();
void lzss_free();
