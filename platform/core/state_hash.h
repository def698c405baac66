// The hash of the machine state digest: every part feeds its state into one
// StateHash (MachinePart::digest), so two runs can be compared by 16 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// A 128-bit hash over a stream of bytes, four 64-bit lanes wide: fast enough
// to take over the whole machine every second of machine time.
class StateHash {
public:
    void add(const void* data, size_t n);
    void add_u64(uint64_t v) { add(&v, sizeof v); }
    void finish(uint8_t out[16]);

private:
    void round(const uint8_t* p);
    uint64_t lane_[4] = {0x9E3779B185EBCA87ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull, 0x27D4EB2F165667C5ull};
    uint8_t buf_[32];
    size_t fill_ = 0;
    uint64_t total_ = 0;
};

constexpr size_t DIGEST_BYTES = 16;
