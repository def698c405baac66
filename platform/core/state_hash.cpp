// The state digest's hash (state_hash.h).
#include "platform/core/state_hash.h"

#include <cstring>

namespace {

constexpr uint64_t P1 = 0x9E3779B185EBCA87ull, P2 = 0xC2B2AE3D27D4EB4Full, P3 = 0x165667B19E3779F9ull;

inline uint64_t rotl(uint64_t x, int n) { return (x << n) | (x >> (64 - n)); }

inline uint64_t load64(const uint8_t* p) {
    // Copied bytewise, as p may have any alignment in the caller's data.
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline uint64_t mix(uint64_t x) {
    x ^= x >> 33;
    x *= P2;
    x ^= x >> 29;
    x *= P3;
    x ^= x >> 32;
    return x;
}

}  // namespace

void StateHash::round(const uint8_t* p) {
    for (int i = 0; i < 4; ++i) lane_[i] = rotl(lane_[i] + load64(p + 8 * i) * P2, 31) * P1;
}

// How the stream is cut into calls does not change the hash: with 20 bytes held, 50 more give 12
// to fill the buffer, 32 to a round straight from p and 6 to keep.
void StateHash::add(const void* data, size_t n) {
    auto* p = static_cast<const uint8_t*>(data);
    total_ += n;
    if (fill_) {
        size_t take = n < 32 - fill_ ? n : 32 - fill_;
        std::memcpy(buf_ + fill_, p, take);
        fill_ += take, p += take, n -= take;
        // Going on with n at 0 would set fill_ to 0 below and lose the bytes held.
        if (fill_ < 32) return;
        round(buf_);
        fill_ = 0;
    }
    for (; n >= 32; p += 32, n -= 32) round(p);
    std::memcpy(buf_, p, n);
    fill_ = n;
}

// The last round changes the lanes, so this is called once, after the last add.
void StateHash::finish(uint8_t out[16]) {
    uint8_t tail[32] = {};
    std::memcpy(tail, buf_, fill_);
    // add leaves fill_ at 31 at most, so this byte is still free.
    tail[31] = uint8_t(fill_);
    round(tail);
    uint64_t a = mix(lane_[0] ^ rotl(lane_[2], 17) ^ total_);
    uint64_t b = mix(lane_[1] ^ rotl(lane_[3], 29) ^ (a * P1));
    a = mix(a ^ lane_[3] ^ b);
    std::memcpy(out, &a, 8);
    std::memcpy(out + 8, &b, 8);
}
