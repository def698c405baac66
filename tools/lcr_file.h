// .lcr pictures on the host side: building a file from pixels and a palette,
// and reading one back, for the picture tools and the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct lcr_picture {
    uint16_t width = 320, rows = 200;
    uint8_t palette[768] = {};    // 256 x (red, green, blue), 0..63
    std::vector<uint8_t> pixels;  // width x rows colour indices
};

// A compressed file ("LCR", line table, one LZSS stream per row), or the
// uncompressed layout (no signature, raw rows at 778).
std::vector<uint8_t> lcr_build(const lcr_picture& pic, bool compressed = true);
// Reads either layout; false with a reason when the file cannot be true.
// Pictures of more than LCR_MAX_PIXELS are refused rather than unpacked.
constexpr size_t LCR_MAX_PIXELS = size_t(1) << 24;
bool lcr_parse(const std::vector<uint8_t>& file, lcr_picture& pic, std::string& error);

// The whole file at path, or false with a reason ("cannot open", a folder, a
// read error).
bool lcr_read_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);
// Writes bytes to path; false with a reason when any of them did not reach
// the file, and then no part of it is left there.
bool lcr_write_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);
