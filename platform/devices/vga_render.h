// The ways vga_render.cpp turns the planar modes' memory into 0xRRGGBB
// pixels, one per instruction set, for the tests and benchmarks that hold
// them against each other. The hosts use vga.h, which takes the fastest the
// CPU has.
#pragma once

#include <cstdint>

enum class VgaPlanarPath { plain, ssse3, avx2 };

bool vga_planar_path_available(VgaPlanarPath path);
// Rows top..bottom and byte columns left..right (inclusive, inside the
// current planar mode's screen) in the colours in force, into px, a picture
// of the mode's width; nothing else of px is written. The path must be
// available.
void vga_planar_rgb(VgaPlanarPath path, uint32_t* px, int top, int bottom, int left, int right);
