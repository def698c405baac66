// The VGA's pictures for the hosts: colour indices, 0xRRGGBB pixels, and the
// part that changed since the last picture.
#include "platform/devices/vga.h"
#include "platform/devices/vga_render.h"
#include "platform/devices/vga_state.h"
#include "platform/pc.h"

#include <algorithm>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

using namespace vga;

namespace {

// The 16 colours of the planar modes as the attribute controller and the DAC
// give them, 0..255 per component.
void planar_colours(uint8_t rgb[48]) {
    for (int c = 0; c < 16; ++c)
        for (int k = 0; k < 3; ++k) rgb[c * 3 + k] = uint8_t(dac[attr_palette[c]][k] * 255 / 63);
}

// The 16 colours as 0xRRGGBB.
void planar_palette(uint32_t colour[16]) {
    uint8_t rgb[48];
    planar_colours(rgb);
    for (int c = 0; c < 16; ++c) colour[c] = uint32_t(rgb[c * 3]) << 16 | uint32_t(rgb[c * 3 + 1]) << 8 | rgb[c * 3 + 2];
}

// The colour indices of 8 pixels at byte offset off of the planes, pixel i in
// byte i of the result.
inline uint64_t planar_eight(uint32_t off) {
    return spread[planes[0][off]] | spread[planes[1][off]] << 1 | spread[planes[2][off]] << 2 |
           spread[planes[3][off]] << 3;
}

// Two pixels' colours from one lookup, four lookups a byte column.
void planar_rows_plain(uint32_t* px, int top, int bottom, int left, int right, const uint32_t colour[16]) {
    // Left pixel in the high nibble.
    uint64_t pair[256];
    for (int i = 0; i < 256; ++i) pair[i] = uint64_t(colour[i & 15]) << 32 | colour[i >> 4];
    int bpl = current->bytes_per_line, width = current->width;
    for (int y = top; y <= bottom; ++y) {
        uint32_t* line = px + size_t(y) * width;
        const uint8_t *p0 = planes[0] + y * bpl, *p1 = planes[1] + y * bpl, *p2 = planes[2] + y * bpl,
                      *p3 = planes[3] + y * bpl;
        for (int c = left; c <= right; ++c) {
            uint32_t four = pair_spread[p0[c]] | pair_spread[p1[c]] << 1 | pair_spread[p2[c]] << 2 |
                            pair_spread[p3[c]] << 3;
            uint64_t two[4] = {pair[four & 0xFF], pair[(four >> 8) & 0xFF], pair[(four >> 16) & 0xFF], pair[four >> 24]};
            std::memcpy(line + c * 8, two, sizeof two);
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The vector paths take four byte columns (32 pixels) a step. Every pixel's
// four plane bits are tested in place against a mask, so the colour indices
// come out as bytes without a table, in an order of the path's choosing;
// each colour component is then one shuffle of a 16-byte table by the
// indices, and unpacking blue, green, red and zero makes the 0x00RRGGBB
// pixels (bytes B, G, R, 0 in memory).

// Four bytes of a plane from off on, the first in the low byte. A step at a
// rectangle's right edge may take bytes past it, which it then ignores;
// past the plane's end they read as zero.
inline uint32_t plane_four(const uint8_t* plane, uint32_t off) {
    uint32_t v = 0;
    if (off + 4 <= sizeof planes[0]) std::memcpy(&v, plane + off, 4);
    else
        for (uint32_t i = 0; off + i < sizeof planes[0]; ++i) v |= uint32_t(plane[off + i]) << (8 * i);
    return v;
}

struct Tables {
    __m128i red, green, blue;
};

__attribute__((target("ssse3"))) Tables colour_tables(const uint32_t colour[16]) {
    alignas(16) uint8_t t[3][16];
    for (int c = 0; c < 16; ++c)
        t[0][c] = uint8_t(colour[c] >> 16), t[1][c] = uint8_t(colour[c] >> 8), t[2][c] = uint8_t(colour[c]);
    return {_mm_load_si128(reinterpret_cast<const __m128i*>(t[0])), _mm_load_si128(reinterpret_cast<const __m128i*>(t[1])),
            _mm_load_si128(reinterpret_cast<const __m128i*>(t[2]))};
}

// SSSE3: each plane's four bytes spread so that byte q of a register is
// column q / 4; one half of the step tests pixel q % 4 of it, the other
// pixel 4 + q % 4. So byte q of a half holds pixel 8 * (q / 4) + q % 4 (+ 4),
// and unpacking gives four pixels of one column per register. Stores the
// first n (1..4) columns at out.
__attribute__((target("ssse3"))) inline void step_ssse3(uint32_t off, bool edge, const Tables& t, uint32_t* out,
                                                        int n) {
    const __m128i spread4 = _mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    const __m128i mask[2] = {_mm_set1_epi32(0x10204080), _mm_set1_epi32(0x01020408)};
    const __m128i zero = _mm_setzero_si128();
    __m128i index[2] = {zero, zero};
#pragma GCC unroll 4
    for (int p = 0; p < 4; ++p) {
        uint32_t four;
        if (edge) four = plane_four(planes[p], off);
        else std::memcpy(&four, planes[p] + off, 4);
        __m128i bytes = _mm_shuffle_epi8(_mm_cvtsi32_si128(int(four)), spread4);
        const __m128i weight = _mm_set1_epi8(char(1 << p));
        for (int h = 0; h < 2; ++h) {
            __m128i set = _mm_cmpeq_epi8(_mm_and_si128(bytes, mask[h]), mask[h]);
            index[h] = _mm_or_si128(index[h], _mm_and_si128(set, weight));
        }
    }
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
        __m128i r = _mm_shuffle_epi8(t.red, index[h]), g = _mm_shuffle_epi8(t.green, index[h]),
                b = _mm_shuffle_epi8(t.blue, index[h]);
        __m128i bg_lo = _mm_unpacklo_epi8(b, g), bg_hi = _mm_unpackhi_epi8(b, g);
        __m128i r0_lo = _mm_unpacklo_epi8(r, zero), r0_hi = _mm_unpackhi_epi8(r, zero);
        auto* four = reinterpret_cast<__m128i*>(out) + h;  // pixels 4h..4h+3 of the first column
        _mm_storeu_si128(four, _mm_unpacklo_epi16(bg_lo, r0_lo));
        if (n > 1) _mm_storeu_si128(four + 2, _mm_unpackhi_epi16(bg_lo, r0_lo));
        if (n > 2) _mm_storeu_si128(four + 4, _mm_unpacklo_epi16(bg_hi, r0_hi));
        if (n > 3) _mm_storeu_si128(four + 6, _mm_unpackhi_epi16(bg_hi, r0_hi));
    }
}

__attribute__((target("ssse3"))) void planar_rows_ssse3(uint32_t* px, int top, int bottom, int left, int right,
                                                       const uint32_t colour[16]) {
    const Tables t = colour_tables(colour);
    int bpl = current->bytes_per_line, width = current->width;
    for (int y = top; y <= bottom; ++y) {
        uint32_t* line = px + size_t(y) * width;
        uint32_t row = uint32_t(y * bpl);
        int c = left;
        for (; c + 3 <= right; c += 4) step_ssse3(row + uint32_t(c), false, t, line + c * 8, 4);
        if (c <= right) step_ssse3(row + uint32_t(c), true, t, line + c * 8, right - c + 1);
    }
}

// AVX2: each plane's four bytes broadcast to every dword (a load, no
// shuffle), so byte j is column j % 4 and the mask tests pixel j / 4 of it.
// One shuffle within each 128-bit lane then orders the indices so that
// unpacking gives one whole column (8 pixels) per register. Stores the
// first n (1..4) columns at out.
__attribute__((target("avx2"))) inline void step_avx2(uint32_t off, bool edge, const Tables& t, uint32_t* out,
                                                      int n) {
    const __m256i mask = _mm256_setr_epi32(int(0x80808080), 0x40404040, 0x20202020, 0x10101010, 0x08080808,
                                           0x04040404, 0x02020202, 0x01010101);
    const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,  //
                                           0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    const __m256i zero = _mm256_setzero_si256();
    __m256i index = zero;
#pragma GCC unroll 4
    for (int p = 0; p < 4; ++p) {
        uint32_t four;
        if (edge) four = plane_four(planes[p], off);
        else std::memcpy(&four, planes[p] + off, 4);
        __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_set1_epi32(int(four)), mask), mask);
        index = _mm256_or_si256(index, _mm256_and_si256(set, _mm256_set1_epi8(char(1 << p))));
    }
    index = _mm256_shuffle_epi8(index, order);
    __m256i r = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(t.red), index),
            g = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(t.green), index),
            b = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(t.blue), index);
    __m256i bg_lo = _mm256_unpacklo_epi8(b, g), bg_hi = _mm256_unpackhi_epi8(b, g);
    __m256i r0_lo = _mm256_unpacklo_epi8(r, zero), r0_hi = _mm256_unpackhi_epi8(r, zero);
    auto* column = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(column, _mm256_unpacklo_epi16(bg_lo, r0_lo));
    if (n > 1) _mm256_storeu_si256(column + 1, _mm256_unpackhi_epi16(bg_lo, r0_lo));
    if (n > 2) _mm256_storeu_si256(column + 2, _mm256_unpacklo_epi16(bg_hi, r0_hi));
    if (n > 3) _mm256_storeu_si256(column + 3, _mm256_unpackhi_epi16(bg_hi, r0_hi));
}

__attribute__((target("avx2"))) void planar_rows_avx2(uint32_t* px, int top, int bottom, int left, int right,
                                                     const uint32_t colour[16]) {
    const Tables t = colour_tables(colour);
    int bpl = current->bytes_per_line, width = current->width;
    for (int y = top; y <= bottom; ++y) {
        uint32_t* line = px + size_t(y) * width;
        uint32_t row = uint32_t(y * bpl);
        int c = left;
        for (; c + 3 <= right; c += 4) step_avx2(row + uint32_t(c), false, t, line + c * 8, 4);
        if (c <= right) step_avx2(row + uint32_t(c), true, t, line + c * 8, right - c + 1);
    }
}
#endif

bool cpu_has(VgaPlanarPath path) {
#if defined(__x86_64__) || defined(__i386__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3"), avx2 = __builtin_cpu_supports("avx2");
    return path == VgaPlanarPath::plain || (path == VgaPlanarPath::ssse3 && ssse3) ||
           (path == VgaPlanarPath::avx2 && avx2);
#else
    return path == VgaPlanarPath::plain;
#endif
}

// Rows top..bottom, byte columns left..right of a planar mode as 0xRRGGBB
// pixels into a picture of the mode's width, the fastest way the CPU has.
void planar_rgb(uint32_t* px, int top, int bottom, int left, int right) {
    static const VgaPlanarPath fastest = cpu_has(VgaPlanarPath::avx2)    ? VgaPlanarPath::avx2
                                         : cpu_has(VgaPlanarPath::ssse3) ? VgaPlanarPath::ssse3
                                                                         : VgaPlanarPath::plain;
    vga_planar_rgb(fastest, px, top, bottom, left, right);
}

void render_text(std::string& out, uint64_t ms);

// n bytes of mode 13h memory as their colours. A table lookup a pixel costs
// about three times a copy of the pixels on current x86 (two loads and a
// store each, and gathers are slower still); unrolling is what is left.
void bytes_to_colours(uint32_t* __restrict px, const uint8_t* __restrict fb, size_t n,
                      const uint32_t* __restrict colour) {
#pragma GCC unroll 16
    for (size_t i = 0; i < n; ++i) px[i] = colour[fb[i]];
}

void mode13_colours(uint32_t colour[256]) {
    for (int c = 0; c < 256; ++c)
        colour[c] = uint32_t(dac[c][0] * 255 / 63) << 16 | uint32_t(dac[c][1] * 255 / 63) << 8 | uint32_t(dac[c][2] * 255 / 63);
}

// What the last vga_render_rgb_update drew in mode 13h: the memory and the
// colours its picture shows. The program writes that memory directly, so
// the next update finds what changed by comparing against these.
std::string shown13;
uint32_t shown13_colour[256];

// Brings the picture px of the mode 13h memory up to date with it, 8 pixels
// (one 64-bit word of memory) at a time; rect gets the words' bounds in
// pixels. False when nothing changed.
bool mode13_update(uint32_t* px, int width, int height, int rect[4]) {
    const uint8_t* fb = mem_base() + GFX;
    auto* was = reinterpret_cast<uint8_t*>(shown13.data());
    int words = width / 8, top = height, bottom = -1, left = words, right = -1;
    for (int y = 0; y < height; ++y) {
        size_t row = size_t(y) * width;
        if (std::memcmp(fb + row, was + row, size_t(width)) == 0) continue;
        top = std::min(top, y), bottom = y;
        for (int w = 0; w < words; ++w) {
            size_t at = row + size_t(w) * 8;
            uint64_t now, then;
            std::memcpy(&now, fb + at, 8);
            std::memcpy(&then, was + at, 8);
            if (now == then) continue;
            left = std::min(left, w), right = std::max(right, w);
            bytes_to_colours(px + at, fb + at, 8, shown13_colour);
            std::memcpy(was + at, &now, 8);
        }
    }
    if (bottom < 0) {
        rect[0] = rect[1] = rect[2] = rect[3] = 0;
        return false;
    }
    rect[0] = left * 8, rect[1] = top, rect[2] = (right - left + 1) * 8, rect[3] = bottom - top + 1;
    return true;
}

}  // namespace

bool vga_planar_path_available(VgaPlanarPath path) { return cpu_has(path); }

void vga_planar_rgb(VgaPlanarPath path, uint32_t* px, int top, int bottom, int left, int right) {
    uint32_t colour[16];
    planar_palette(colour);
    if (!cpu_has(path)) path = VgaPlanarPath::plain;
    switch (path) {
#if defined(__x86_64__) || defined(__i386__)
    case VgaPlanarPath::avx2: planar_rows_avx2(px, top, bottom, left, right, colour); return;
    case VgaPlanarPath::ssse3: planar_rows_ssse3(px, top, bottom, left, right, colour); return;
#endif
    default: planar_rows_plain(px, top, bottom, left, right, colour); return;
    }
}

bool vga_indexed(int& width, int& height, std::string& pixels, uint8_t rgb[768]) {
    if (!current || current->text) return false;
    width = current->width;
    height = current->height;
    pixels.resize(size_t(width) * height);
    std::memset(rgb, 0, 768);
    if (current->planar) {
        int bpl = current->bytes_per_line;
        auto* out = reinterpret_cast<uint8_t*>(pixels.data());
        for (int y = 0; y < height; ++y)
            for (int c = 0; c < bpl; ++c) {
                uint64_t eight = planar_eight(uint32_t(y * bpl + c));
                uint8_t* p = out + size_t(y) * width + c * 8;
                for (int i = 0; i < 8; ++i) p[i] = uint8_t(eight >> (8 * i));
            }
        planar_colours(rgb);
    } else {
        std::memcpy(pixels.data(), mem_base() + GFX, size_t(width) * height);
        for (int c = 0; c < 256; ++c)
            for (int k = 0; k < 3; ++k) rgb[c * 3 + k] = uint8_t(dac[c][k] * 255 / 63);
    }
    return true;
}

void vga_render_rgb(int& width, int& height, std::string& out, uint64_t ms) {
    if (!current || current->text) {
        width = 720;
        height = 400;
        render_text(out, ms);
        return;
    }
    width = current->width;
    height = current->height;
    out.resize(size_t(width) * height * 4);
    auto* px = reinterpret_cast<uint32_t*>(out.data());
    if (current->planar) {
        planar_rgb(px, 0, height - 1, 0, current->bytes_per_line - 1);
    } else {
        uint32_t colour[256];
        mode13_colours(colour);
        bytes_to_colours(px, mem_base() + GFX, size_t(width) * height, colour);
    }
}

bool vga_render_rgb_update(int& width, int& height, std::string& rgba, uint64_t ms, int rect[4]) {
    // Text blinks, so it is drawn whole. The planar modes know what changed
    // from the writes; mode 13h from what the last picture showed. Every
    // change of colours marks all changed, so the colours of the last
    // picture are still those in force.
    bool graphics = current && !current->text;
    size_t pixels = graphics ? size_t(current->width) * current->height : 0;
    bool partial = graphics && !changed.all && rgba.size() == pixels * 4 && (current->planar || shown13.size() == pixels);
    if (!partial) {
        vga_render_rgb(width, height, rgba, ms);
        rect[0] = 0, rect[1] = 0, rect[2] = width, rect[3] = height;
        changed = Changed{};
        shown13.clear();
        if (graphics && !current->planar) {
            shown13.assign(reinterpret_cast<const char*>(mem_base() + GFX), pixels);
            mode13_colours(shown13_colour);
        }
        return true;
    }
    width = current->width;
    height = current->height;
    if (!current->planar) {
        changed = Changed{};
        return mode13_update(reinterpret_cast<uint32_t*>(rgba.data()), width, height, rect);
    }
    if (!changed.any) {
        rect[0] = rect[1] = rect[2] = rect[3] = 0;
        return false;
    }
    planar_rgb(reinterpret_cast<uint32_t*>(rgba.data()), changed.top, changed.bottom, changed.left, changed.right);
    rect[0] = changed.left * 8;
    rect[1] = changed.top;
    rect[2] = (changed.right - changed.left + 1) * 8;
    rect[3] = changed.bottom - changed.top + 1;
    changed = Changed{};
    return true;
}

namespace {

// For each byte of a glyph's row, its 8 pixels as all ones (the
// foreground's) or zeros (the background's), leftmost first.
struct GlyphMasks {
    alignas(32) uint32_t m[256][8];
    GlyphMasks() {
        for (int b = 0; b < 256; ++b)
            for (int x = 0; x < 8; ++x) m[b][x] = (b & (0x80 >> x)) ? 0xFFFFFFFFu : 0;
    }
};
const GlyphMasks glyph_masks;

// A text row's cells as its pixel lines need them: the background, fg ^ bg,
// the ninth column's flip (only the line-drawing characters C0h-DFh repeat
// the eighth there) and the glyph's 16 rows.
struct TextCell {
    uint32_t bg, flip, flip9;
    const uint8_t* glyph;
};

// A text row's 16 pixel lines at px, a cell at a time (all its lines, then
// the next cell's): line by line across the screen was a fifth slower, each
// cell's glyph and colours fetched 16 times over.
void text_row_plain(uint32_t* px, const TextCell* cells) {
    for (int col = 0; col < 80; ++col) {
        const TextCell& c = cells[col];
        uint32_t* p = px + col * 9;
        for (int y = 0; y < 16; ++y, p += 720) {
            const uint32_t* mask = glyph_masks.m[c.glyph[y]];
            for (int x = 0; x < 8; ++x) p[x] = c.bg ^ (c.flip & mask[x]);
            p[8] = c.bg ^ (c.flip9 & mask[7]);
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void text_row_avx2(uint32_t* px, const TextCell* cells) {
    for (int col = 0; col < 80; ++col) {
        const TextCell& c = cells[col];
        __m256i bg = _mm256_set1_epi32(int(c.bg)), flip = _mm256_set1_epi32(int(c.flip));
        uint32_t* p = px + col * 9;
#pragma GCC unroll 16
        for (int y = 0; y < 16; ++y) {
            const uint32_t* mask = glyph_masks.m[c.glyph[y]];
            __m256i m = _mm256_load_si256(reinterpret_cast<const __m256i*>(mask));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + y * 720), _mm256_xor_si256(bg, _mm256_and_si256(flip, m)));
            p[y * 720 + 8] = c.bg ^ (c.flip9 & mask[7]);
        }
    }
}
#endif

// One character cell's 16 rows of 9 pixels at px (a 720-pixel picture):
// the glyph in fg on bg, the cursor's rows all fg; the ninth column repeats
// the eighth for the line-drawing characters C0h-DFh, and is fg on the
// cursor's full rows.
void text_cell_slow(uint32_t* px, uint8_t ch, uint32_t fg, uint32_t bg, bool hide, bool cursor_here, int cstart,
                    int cend) {
    for (int y = 0; y < 16; ++y) {
        uint8_t bits = hide ? 0 : vga_font_8x16[ch][y];
        if (cursor_here && y >= cstart && y <= cend) bits = 0xFF;
        bool ninth = (ch >= 0xC0 && ch <= 0xDF) ? (bits & 1) : (cursor_here && bits == 0xFF);
        uint32_t* line = px + size_t(y) * 720;
        for (int x = 0; x < 8; ++x) line[x] = (bits & (0x80 >> x)) ? fg : bg;
        line[8] = ninth ? fg : bg;
    }
}

// The screen is drawn a text row at a time, from each cell's colours and
// glyph worked out once per text row, eight pixels of a glyph's row at once
// where the CPU has AVX2; the cursor's cell is drawn again over it the slow
// way.
void render_text(std::string& out, uint64_t ms) {
    int width = 720, height = 400;
    out.resize(size_t(width) * height * 4);
    auto* px = reinterpret_cast<uint32_t*>(out.data());
    uint32_t colour[16];
    planar_palette(colour);  // text mode's 16 colours go through the attribute palette too
    bool blink_on = (ms / 267) % 2 == 0;  // characters blink at about 1.9 Hz
    int ccol, crow;
    bool cvis;
    vga_cursor(ccol, crow, cvis);
    int cstart = bda()[0x61] & 0x1F, cend = bda()[0x60] & 0x1F;
    if (cend < 8) cstart = cstart * 2 + 1, cend = cend * 2;  // CGA-style shapes scaled to 16 lines
    static const uint8_t blank[16] = {};
    TextCell cells[80];
    const uint8_t* text = mem_base() + TEXT;
    [[maybe_unused]] static const bool avx2 = cpu_has(VgaPlanarPath::avx2);  // used on x86 only
    for (int row = 0; row < 25; ++row) {
        for (int col = 0; col < 80; ++col) {
            uint8_t ch = text[(row * 80 + col) * 2], attr = text[(row * 80 + col) * 2 + 1];
            uint32_t fg = colour[attr & 15], bg = colour[(attr >> 4) & 7];
            bool hide = (attr & 0x80) && !blink_on;
            cells[col] = TextCell{bg, fg ^ bg, ch >= 0xC0 && ch <= 0xDF ? fg ^ bg : 0, hide ? blank : vga_font_8x16[ch]};
        }
        uint32_t* rows = px + size_t(row * 16) * 720;
#if defined(__x86_64__) || defined(__i386__)
        if (avx2) {
            text_row_avx2(rows, cells);
            continue;
        }
#endif
        text_row_plain(rows, cells);
    }
    if (cvis && blink_on && ccol >= 0 && ccol < 80 && crow >= 0 && crow < 25) {
        uint8_t ch = text[(crow * 80 + ccol) * 2], attr = text[(crow * 80 + ccol) * 2 + 1];
        text_cell_slow(px + size_t(crow * 16) * 720 + ccol * 9, ch, colour[attr & 15], colour[(attr >> 4) & 7],
                       (attr & 0x80) && !blink_on, true, cstart, cend);
    }
}

}  // namespace
