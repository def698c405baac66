// The LZSS decoder of the picture rows: 4096-byte window, matches of 3..18.
#pragma once

#include <cstdint>

using lzss_source_fn = int16_t (*)();     // a byte 0..255, or -1 at the end
using lzss_sink_fn = int16_t (*)(uint8_t c);

void lzss_decode(lzss_source_fn source, lzss_sink_fn sink);
void lzss_mem_decode(const uint8_t* src, uint32_t srclen, uint8_t* dst, uint32_t dstlen, uint32_t* outlen);
void lzss_alloc();
void lzss_free();
