// The machine state digest: one value for the memory and the devices, so two
// runs can be compared (script `digest`, the checkpoints of a recording).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

// The state of the whole machine now: memory, devices, the clock.
void machine_digest(uint8_t out[DIGEST_BYTES]);
std::string machine_digest_hex();

// Each part's own state, beyond what the 1 MB space holds.
void mem_digest(StateHash& h);
void vga_digest(StateHash& h);
void kbc_digest(StateHash& h);
void pic_digest(StateHash& h);
void ems_digest(StateHash& h);
void mouse_driver_digest(StateHash& h);
void clock_digest(StateHash& h);
void cpu_digest(StateHash& h);
void dos_digest(StateHash& h);
