// Screenshots read back for the end-to-end tests: indexed PNG pictures, and
// the scores on the title screen.
#pragma once

#include "tests/e2e.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> index;  // palette indices, row by row (indexed pictures only)
    int at(int x, int y) const { return index.empty() ? -1 : index[size_t(y) * size_t(width) + size_t(x)]; }
};

struct PngBytes {
    std::string data;
    size_t at = 0;
};

inline void png_from_memory(png_structp png, png_bytep out, png_size_t n) {
    auto* src = static_cast<PngBytes*>(png_get_io_ptr(png));
    if (src->at + n > src->data.size()) png_error(png, "short file");
    std::copy_n(src->data.data() + src->at, n, reinterpret_cast<char*>(out));
    src->at += n;
}

inline Picture read_png(const std::string& path) {
    Picture pic;
    PngBytes src{read_file(path)};
    if (src.data.size() < 8) return pic;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return Picture{};
    }
    png_set_read_fn(png, &src, png_from_memory);
    png_read_info(png, info);
    pic.width = int(png_get_image_width(png, info));
    pic.height = int(png_get_image_height(png, info));
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE && png_get_bit_depth(png, info) == 8) {
        pic.index.resize(size_t(pic.width) * size_t(pic.height));
        std::vector<png_bytep> rows(size_t(pic.height));
        for (int y = 0; y < pic.height; ++y) rows[size_t(y)] = pic.index.data() + size_t(y) * size_t(pic.width);
        png_read_image(png, rows.data());
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return pic;
}

// The 8 x 8 text cell at 1-based column, row of the title, as the set of
// pixels drawn in the given colour.
inline std::vector<bool> cell(const Picture& p, int col, int row, int colour) {
    std::vector<bool> bits;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) bits.push_back(p.at((col - 1) * 8 + x, (row - 1) * 8 + y) == colour);
    return bits;
}

// On "Player N Score: S" (column 11, rows 12 and 13) the score digit is in
// column 27; the player's number is in column 18. So a score of 1 looks like
// player 1's number, a score of 2 like player 2's number, and a score of 0
// like the score on the first title screen.
enum Digit { ZERO, ONE, TWO };
inline void expect_score(const Picture& title, const Picture& first_title, int player, Digit d) {
    int row = 11 + player, colour = player == 1 ? 10 : 12;
    std::vector<bool> shown = cell(title, 27, row, colour);
    std::vector<bool> want = d == ZERO  ? cell(first_title, 27, row, colour)
                             : d == ONE ? cell(title, 18, 12, 10)
                                        : cell(title, 18, 13, 12);
    EXPECT_EQ(shown, want) << "player " << player << " should show " << int(d);
    EXPECT_NE(std::count(shown.begin(), shown.end(), true), 0) << "player " << player << ": no digit drawn";
}

