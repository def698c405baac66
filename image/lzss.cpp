// The LZSS decoder: a byte-source/byte-sink core and the memory-to-memory
// front end the picture reader uses.
#include "image/lzss.h"

#include "platform/dos.h"
#include "platform/pc.h"

#include <cstring>

uint8_t* lzss_ring = nullptr;

namespace {

// The memory front end: limits, current pointers and the two counters of
// bytes asked from the source and handed to the sink.
struct mem_side {
    uint32_t len;
    uint8_t* ptr;
};
mem_side mem_in, mem_out;
const uint8_t* read_ptr;
uint8_t* write_ptr;
uint32_t in_count, out_count;

// One decode over any source and sink: the memory front end gets the same
// steps as the callback one, with its callbacks inlined.
template <class Source, class Sink>
void decode(Source source, Sink sink) {
    lzss_alloc();
    uint8_t* ring = lzss_ring;
    std::memset(ring, ' ', LZSS_START);
    uint16_t r = LZSS_START;
    uint16_t flags = 0;
    for (;;) {
        flags >>= 1;
        if (!(flags & 0x100)) {
            int16_t c = source();
            if (c < 0) break;
            flags = uint16_t(c | 0xFF00);  // the high byte counts the eight items
        }
        if (flags & 1) {
            int16_t c = source();
            if (c < 0) break;
            sink(uint8_t(c));
            ring[r] = uint8_t(c);
            r = (r + 1) & (LZSS_N - 1);
        } else {
            int16_t i = source();
            if (i < 0) break;
            int16_t j = source();
            if (j < 0) break;  // half a match is dropped
            uint16_t pos = uint16_t(i | ((j & 0xF0) << 4));
            uint16_t len = uint16_t((j & 0x0F) + LZSS_THRESHOLD + 1);
            // Byte by byte: a match may read what it has just written.
            for (uint16_t k = 0; k < len; ++k) {
                uint8_t c = ring[(pos + k) & (LZSS_N - 1)];
                sink(c);
                ring[r] = c;
                r = (r + 1) & (LZSS_N - 1);
            }
        }
    }
    lzss_free();
}

}  // namespace

void lzss_alloc() {
    lzss_ring = static_cast<uint8_t*>(mem_calloc(LZSS_N + LZSS_F - 1, 1));
    if (!lzss_ring) {
        Regs r;
        r.ax = 0x0003;
        int_call(0x10, r);
        dos_printf("lzss: out of memory\n");
        dos_exit(1);
    }
}

void lzss_free() {
    mem_free(lzss_ring);
    lzss_ring = nullptr;
}

void lzss_decode(lzss_source_fn source, lzss_sink_fn sink) {
    decode([source] { return source(); }, [sink](uint8_t c) { sink(c); });
}

void lzss_mem_decode(const uint8_t* src, uint32_t srclen, uint8_t* dst, uint32_t dstlen, uint32_t* outlen) {
    mem_in = {srclen, const_cast<uint8_t*>(src)};
    mem_out = {dstlen, dst};
    // The pointers and counters are worked in locals (the byte stores through
    // the write pointer could alias any global) and stored back at the end.
    const uint8_t* rp = src;
    uint8_t* wp = dst;
    uint32_t in = 0, out = 0;
    decode(
        [&]() -> int16_t {
            if (++in > srclen) return -1;
            return *rp++;
        },
        [&](uint8_t c) {
            if (++out <= dstlen) *wp++ = c;
        });
    read_ptr = rp;
    write_ptr = wp;
    in_count = in;
    out_count = out;
    mem_out.len = out_count;
    if (outlen) *outlen = out_count;
}
