// SHA-256, for the hashes of data files a recording names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Sha256 {
    uint32_t h[8];
    uint8_t block[64];
    uint64_t length = 0;  // bytes hashed so far
    size_t fill = 0;      // bytes waiting in block

    Sha256();
    void add(const void* data, size_t n);
    void finish(uint8_t out[32]);
};

void sha256(const void* data, size_t n, uint8_t out[32]);
std::string hex_string(const uint8_t* bytes, size_t n);  // lowercase
