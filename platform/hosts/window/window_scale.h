// Enlarging the picture on the CPU, for a window whose OpenGL is itself
// software (a virtual display, a machine without a GPU driver): there each
// present of the renderer's two passes costs tens of ms of CPU for the whole
// window, where this scales only the part of the picture that changed.
// It enlarges as the renderer path does: whole multiples by repetition, and
// a bilinear filter for the rest (sharp), the filter alone (smooth), or
// repetition alone (integer). Free of SDL.
#pragma once

#include <cstdint>
#include <vector>

// One axis of the enlargement: for every output pixel the two source pixels
// it lies between and the weight of the second, 0..256 (0: the first alone).
struct ScaleAxis {
    std::vector<int32_t> first, second;
    std::vector<uint16_t> weight;
};

// src source pixels shown as out output pixels. k: the whole multiple the
// source is repeated by first (1: none); filtered: a bilinear filter takes
// the repeated source to out, else each output pixel is its nearest source pixel.
void scale_axis(ScaleAxis& a, int src, int out, int k, bool filtered);
// The output pixels [o0, o1) that source pixels [s0, s1) reach (empty:
// o0 == o1).
void scale_reach(const ScaleAxis& a, int s0, int s1, int& o0, int& o1);

// A source row as it was last enlarged across, kept while the output rows
// that use it are drawn.
struct ScaleRows {
    std::vector<uint32_t> row[2];
    int source[2] = {-1, -1};
    int x0 = 0, x1 = 0;
};

// Writes output pixels [x0, x1) x [y0, y1) of the enlarged picture (0xRRGGBB
// pixels, src_pitch and out_pitch in pixels); out points at output pixel
// (x0, y0). The range is cut to the tables' size.
void scale_draw(const uint32_t* src, int src_pitch, const ScaleAxis& ax, const ScaleAxis& ay, int x0, int y0, int x1,
                int y1, uint32_t* out, int out_pitch, ScaleRows& rows);
