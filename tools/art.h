// Drawing for the picture generator: a floating-point RGB canvas with soft
// (anti-aliased) shapes, glows, noise, a stroke lettering, and the reduction
// of the finished canvas to a 256-colour picture with 6-bit palette entries.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct rgb {
    float r = 0, g = 0, b = 0;
};
inline rgb operator+(rgb a, rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline rgb operator*(rgb a, float k) { return {a.r * k, a.g * k, a.b * k}; }
inline rgb mix(rgb a, rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

struct canvas {
    int w, h;
    std::vector<rgb> px;
    canvas(int width, int height) : w(width), h(height), px(size_t(width) * size_t(height)) {}
    rgb& at(int x, int y) { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

// A shape as a signed distance in pixels (negative inside) at a pixel centre.
using sdf_fn = std::function<float(float x, float y)>;
// Colour inside a shape, given the pixel and its distance.
using paint_fn = std::function<rgb(float x, float y, float d)>;

// Paints the shape over the canvas with a one-pixel soft edge; only the
// bounding box x0..x1, y0..y1 is visited.
void art_fill(canvas& c, int x0, int y0, int x1, int y1, const sdf_fn& shape, const paint_fn& paint);

float art_segment(float px, float py, float ax, float ay, float bx, float by);
float art_smooth(float e0, float e1, float x);
float art_noise(float x, float y, uint32_t seed);   // value noise 0..1
float art_fbm(float x, float y, uint32_t seed, int octaves);
uint32_t art_rand(uint32_t& state);                  // deterministic, for stars
float art_frand(uint32_t& state);                    // 0..1

// Lettering: segments of the capital letters used, in a box 4 units wide and
// 6 high (y down). Returns the letter's advance (its width).
struct stroke {
    float ax, ay, bx, by;
};
float art_glyph(char letter, std::vector<stroke>& out, float ox);
// The strokes of a whole word, letters spaced by gap units.
std::vector<stroke> art_word(const char* text, float gap, float& width);

// Reduces the canvas to indices and a palette of 0..63 components. The first
// `fixed` entries are given (and may be used by pixels they match); the rest
// are chosen to fit the picture's colours.
void art_quantize(const canvas& c, const uint8_t* fixed_palette, int fixed, std::vector<uint8_t>& pixels,
                  uint8_t palette[768]);
