// The VGA's pictures for the hosts: colour indices, 0xRRGGBB pixels, and the
// part that changed since the last picture.
#include "platform/devices/vga.h"
#include "platform/devices/vga_state.h"
#include "platform/pc.h"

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

// The colour indices of 8 pixels at byte offset off of the planes, pixel i in
// byte i of the result.
inline uint64_t planar_eight(uint32_t off) {
    return spread[planes[0][off]] | spread[planes[1][off]] << 1 | spread[planes[2][off]] << 2 |
           spread[planes[3][off]] << 3;
}

#if defined(__x86_64__) || defined(__i386__)
// Sixteen pixels (two byte columns) at a time: the colour indices as bytes,
// then each colour component looked up for all sixteen with one shuffle.
__attribute__((target("ssse3"))) void planar_rows_ssse3(uint32_t* px, int top, int bottom, int left, int right,
                                                       const uint32_t colour[16]) {
    alignas(16) uint8_t red[16], green[16], blue[16];
    for (int c = 0; c < 16; ++c)
        red[c] = uint8_t(colour[c] >> 16), green[c] = uint8_t(colour[c] >> 8), blue[c] = uint8_t(colour[c]);
    const __m128i r_table = _mm_load_si128(reinterpret_cast<const __m128i*>(red));
    const __m128i g_table = _mm_load_si128(reinterpret_cast<const __m128i*>(green));
    const __m128i b_table = _mm_load_si128(reinterpret_cast<const __m128i*>(blue));
    const __m128i zero = _mm_setzero_si128();
    int bpl = current->bytes_per_line, width = current->width;
    for (int y = top; y <= bottom; ++y) {
        uint32_t* line = px + size_t(y) * width;
        uint32_t row = uint32_t(y * bpl);
        int c = left;
        for (; c + 1 <= right; c += 2) {
            __m128i idx = _mm_set_epi64x(int64_t(planar_eight(row + uint32_t(c) + 1)), int64_t(planar_eight(row + uint32_t(c))));
            __m128i r = _mm_shuffle_epi8(r_table, idx), g = _mm_shuffle_epi8(g_table, idx), b = _mm_shuffle_epi8(b_table, idx);
            // 0x00RRGGBB little-endian: bytes B, G, R, 0.
            __m128i bg_lo = _mm_unpacklo_epi8(b, g), bg_hi = _mm_unpackhi_epi8(b, g);
            __m128i r0_lo = _mm_unpacklo_epi8(r, zero), r0_hi = _mm_unpackhi_epi8(r, zero);
            __m128i* out = reinterpret_cast<__m128i*>(line + c * 8);
            _mm_storeu_si128(out, _mm_unpacklo_epi16(bg_lo, r0_lo));
            _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(bg_lo, r0_lo));
            _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(bg_hi, r0_hi));
            _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(bg_hi, r0_hi));
        }
        for (; c <= right; ++c) {
            uint64_t eight = planar_eight(row + uint32_t(c));
            for (int i = 0; i < 8; ++i) line[c * 8 + i] = colour[(eight >> (8 * i)) & 15];
        }
    }
}
#endif

// Rows top..bottom, byte columns left..right of a planar mode as 0xRRGGBB
// pixels into a picture of the mode's width.
void planar_rgb(uint32_t* px, int top, int bottom, int left, int right) {
    uint8_t rgb[48];
    planar_colours(rgb);
    uint32_t colour[16];
    for (int c = 0; c < 16; ++c) colour[c] = uint32_t(rgb[c * 3]) << 16 | uint32_t(rgb[c * 3 + 1]) << 8 | rgb[c * 3 + 2];
#if defined(__x86_64__) || defined(__i386__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) {
        planar_rows_ssse3(px, top, bottom, left, right, colour);
        return;
    }
#endif
    // Two pixels' colours from one lookup: left pixel in the high nibble.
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

void render_text(std::string& out, uint64_t ms);

}  // namespace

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
        for (int c = 0; c < 256; ++c)
            colour[c] = uint32_t(dac[c][0] * 255 / 63) << 16 | uint32_t(dac[c][1] * 255 / 63) << 8 | uint32_t(dac[c][2] * 255 / 63);
        const uint8_t* fb = mem_base() + GFX;
        for (size_t i = 0; i < size_t(width) * height; ++i) px[i] = colour[fb[i]];
    }
}

bool vga_render_rgb_update(int& width, int& height, std::string& rgba, uint64_t ms, int rect[4]) {
    // Text blinks and mode 13h memory is written directly by the program, so
    // only the planar modes can tell what changed.
    bool partial = current && current->planar && !changed.all &&
                   rgba.size() == size_t(current->width) * current->height * 4;
    if (!partial) {
        vga_render_rgb(width, height, rgba, ms);
        rect[0] = 0, rect[1] = 0, rect[2] = width, rect[3] = height;
        changed = Changed{};
        return true;
    }
    width = current->width;
    height = current->height;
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

void render_text(std::string& out, uint64_t ms) {
    int width = 720, height = 400;
    out.resize(size_t(width) * height * 4);
    auto* px = reinterpret_cast<uint32_t*>(out.data());
    uint32_t colour[16];
    for (int c = 0; c < 16; ++c) {
        const uint8_t* d = dac[attr_palette[c]];
        colour[c] = uint32_t(d[0] * 255 / 63) << 16 | uint32_t(d[1] * 255 / 63) << 8 | uint32_t(d[2] * 255 / 63);
    }
    bool blink_on = (ms / 267) % 2 == 0;  // characters blink at about 1.9 Hz
    int ccol, crow;
    bool cvis;
    vga_cursor(ccol, crow, cvis);
    int cstart = bda()[0x61] & 0x1F, cend = bda()[0x60] & 0x1F;
    if (cend < 8) cstart = cstart * 2 + 1, cend = cend * 2;  // CGA-style shapes scaled to 16 lines
    const uint8_t* cells = mem_base() + TEXT;
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 80; ++col) {
            uint8_t ch = cells[(row * 80 + col) * 2], attr = cells[(row * 80 + col) * 2 + 1];
            uint32_t fg = colour[attr & 15], bg = colour[(attr >> 4) & 7];
            bool hide = (attr & 0x80) && !blink_on;
            bool cursor_here = cvis && blink_on && col == ccol && row == crow;
            for (int y = 0; y < 16; ++y) {
                uint8_t bits = hide ? 0 : vga_font_8x16[ch][y];
                if (cursor_here && y >= cstart && y <= cend) bits = 0xFF;
                bool ninth = (ch >= 0xC0 && ch <= 0xDF) ? (bits & 1) : (cursor_here && bits == 0xFF);
                uint32_t* line = px + size_t(row * 16 + y) * 720 + col * 9;
                for (int x = 0; x < 8; ++x) line[x] = (bits & (0x80 >> x)) ? fg : bg;
                line[8] = ninth ? fg : bg;
            }
        }
}

}  // namespace
