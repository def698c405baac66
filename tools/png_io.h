// Indexed PNG files for the picture tools (libpng).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An 8-bit indexed PNG with a 256-entry palette of 8-bit components.
bool png_write_indexed(const std::string& path, int width, int height, const std::vector<uint8_t>& pixels,
                       const uint8_t palette_rgb8[768], std::string& error);

// An 8-bit RGBA PNG: four bytes a pixel, rows top to bottom.
bool png_write_rgba(const std::string& path, int width, int height, const std::vector<uint8_t>& pixels,
                    std::string& error);

// Reads an indexed PNG of exactly width x height: one byte per pixel and the
// palette as 8-bit components (entries it does not define are black). On a
// picture it cannot take, false with a reason a picture maker understands.
bool png_read_indexed(const std::string& path, int width, int height, std::vector<uint8_t>& pixels,
                      uint8_t palette_rgb8[768], std::string& error);
