// The LZSS decoder. Placeholder until pictures are built.
#include "image/lzss.h"

void lzss_decode(lzss_source_fn, lzss_sink_fn) {}
void lzss_mem_decode(const uint8_t*, uint32_t, uint8_t*, uint32_t, uint32_t* outlen) {
    if (outlen) *outlen = 0;
}
void lzss_alloc() {}
void lzss_free() {}
