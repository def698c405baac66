// The LZSS decoder. Input: two bytes of output limit (little-endian), then
// the stream. Checks: the memory front end keeps exactly the first
// min(limit, produced) bytes of what the format gives and reports every byte
// produced; nothing is written past the limit (the output is a block of
// exactly that size); the callback front end produces the same bytes; the
// window is released after every decode.
#include "fuzz/harness.h"
#include "image/lzss.h"
#include "platform/pc.h"

#include <cstring>

namespace {

const uint8_t* cb_src;
size_t cb_len, cb_at;
std::vector<uint8_t> cb_out;
int16_t cb_source() { return cb_at < cb_len ? cb_src[cb_at++] : -1; }
int16_t cb_sink(uint8_t c) {
    cb_out.push_back(c);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool powered = false;
    if (!powered) {
        MachineConfig cfg;
        cfg.ems_pages = 0;
        fuzz_power_on(cfg);
        powered = true;
    }
    if (size < 2 || size > 2 + 65535) return 0;  // a row's stream is shorter than 64 KB
    uint32_t dstlen = uint32_t(data[0] | data[1] << 8);
    const uint8_t* stream = data + 2;
    size_t n = size - 2;

    uint32_t free_before = mem_total_free();
    auto* src = static_cast<uint8_t*>(mem_alloc(uint32_t(n)));
    auto* dst = static_cast<uint8_t*>(mem_alloc(dstlen));
    FUZZ_CHECK(src && dst, "the blocks fit");
    if (n) std::memcpy(src, stream, n);
    uint32_t free_during = mem_total_free();
    uint32_t outlen = 0xFFFFFFFFu;
    lzss_mem_decode(src, uint32_t(n), dst, dstlen, &outlen);
    FUZZ_CHECK(lzss_ring == nullptr && mem_total_free() == free_during, "the window is released");

    std::vector<uint8_t> want = fuzz_lzss_reference(stream, n);
    FUZZ_CHECK(outlen == want.size(), std::to_string(outlen) + " reported, " + std::to_string(want.size()) + " produced");
    FUZZ_CHECK(outlen <= 9 * n, "at most 18 bytes for every two of input");
    size_t kept = std::min<size_t>(dstlen, outlen);
    FUZZ_CHECK(kept == 0 || std::memcmp(dst, want.data(), kept) == 0, "the kept bytes are the stream's first ones");

    cb_src = stream, cb_len = n, cb_at = 0;
    cb_out.clear();
    lzss_decode(cb_source, cb_sink);
    FUZZ_CHECK(cb_out == want, "the callback front end gives the same bytes");
    FUZZ_CHECK(lzss_ring == nullptr, "the window is released");

    mem_free(src);
    mem_free(dst);
    FUZZ_CHECK(mem_total_free() == free_before, "no block left behind");
    return 0;
}
