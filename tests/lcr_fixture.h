// For the picture tests: .lcr files with more rows than the tools would
// write, made from a compressed file of a few rows.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

// The compressed file `file` (rows r), grown to `rows` rows (rows >= r): its
// line table is widened and every added row is a stream of no bytes.
inline std::vector<uint8_t> lcr_with_rows(const std::vector<uint8_t>& file, uint16_t rows) {
    auto get32 = [&](size_t at) {
        return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
               uint32_t(file[at + 3]) << 24;
    };
    uint32_t old_rows = uint32_t(file[6] | file[7] << 8);
    size_t old_end = 778 + 4 * (size_t(old_rows) + 1), new_end = 778 + 4 * (size_t(rows) + 1);
    uint32_t shift = uint32_t(new_end - old_end);
    std::vector<uint8_t> out(file.begin(), file.begin() + 778);
    out[6] = uint8_t(rows);
    out[7] = uint8_t(rows >> 8);
    for (size_t r = 0; r <= rows; ++r) {
        uint32_t v = get32(778 + 4 * (r < old_rows ? r : old_rows)) + shift;
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    }
    out.insert(out.end(), file.begin() + long(old_end), file.end());
    return out;
}
