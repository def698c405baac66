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
bool lcr_parse(const std::vector<uint8_t>& file, lcr_picture& pic, std::string& error);
