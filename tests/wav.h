// For tests: the WAV files the headless host's `audio` command writes.
#pragma once

#include <cstdint>
#include <string>

struct Wav {
    bool ok = false;
    uint32_t rate = 0;
    uint16_t channels = 0, bits = 0;
    std::string samples;
};

// A plain PCM WAV of one data chunk right after a 16-byte fmt chunk; ok is
// false for anything else or when the sizes disagree with the file's.
inline Wav parse_wav(const std::string& f) {
    Wav w;
    auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(f[at])) | uint32_t(uint8_t(f[at + 1])) << 8 | uint32_t(uint8_t(f[at + 2])) << 16 |
               uint32_t(uint8_t(f[at + 3])) << 24;
    };
    auto u16 = [&](size_t at) { return uint16_t(uint8_t(f[at]) | uint8_t(f[at + 1]) << 8); };
    if (f.size() < 44 || f.compare(0, 4, "RIFF") != 0 || f.compare(8, 8, "WAVEfmt ") != 0 ||
        f.compare(36, 4, "data") != 0 || u16(20) != 1)
        return w;
    w.channels = u16(22);
    w.rate = u32(24);
    w.bits = u16(34);
    uint32_t n = u32(40);
    if (f.size() < 44 + size_t(n) || u32(4) != 36 + n + (n & 1)) return w;
    w.samples = f.substr(44, n);
    w.ok = true;
    return w;
}
