// The planar modes' 0xRRGGBB picture by every code path the CPU has (plain,
// SSSE3, AVX2), held against pixels worked out one by one from the plane
// bytes written: whole screens, rectangles with their edges at every byte
// column, and new colours.
#include "platform/core/machine.h"
#include "platform/devices/vga.h"
#include "platform/devices/vga_render.h"
#include "platform/pc.h"
#include "tests/machine_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

struct Mode {
    uint16_t number;
    int width, height;
};
const Mode planar_modes[] = {{0x0D, 320, 200}, {0x12, 640, 480}, {0x102, 800, 600}};

const VgaPlanarPath all_paths[] = {VgaPlanarPath::plain, VgaPlanarPath::ssse3, VgaPlanarPath::avx2};
const char* path_name(VgaPlanarPath p) {
    return p == VgaPlanarPath::plain ? "plain" : p == VgaPlanarPath::ssse3 ? "ssse3" : "avx2";
}

// Never a picture's pixel: those have a zero top byte.
constexpr uint32_t untouched = 0xA5C3E1F0;

void set_mode(uint16_t mode) {
    Regs r;
    if (mode >= 0x100) {
        uint8_t unused[256];
        r.ax = 0x4F02;
        r.bx = mode;
        r.buf = unused;
    } else {
        r.ax = mode;
    }
    int_call(0x10, r);
}

// The screen of a planar mode with random bytes in every plane, and the
// bytes kept to work the pixels out from.
struct Screen {
    Mode mode;
    int bpl;
    std::vector<uint8_t> plane[4];
    std::vector<uint32_t> picture;  // untouched between checks

    Screen(const Mode& m, uint32_t seed) : mode(m), bpl(m.width / 8) {
        machine_test_power_on();
        set_mode(m.number);
        std::mt19937 rng(seed);
        for (int p = 0; p < 4; ++p) {
            plane[p].resize(size_t(bpl) * m.height);
            for (uint8_t& b : plane[p]) b = uint8_t(rng());
            port_out8(0x3C4, 0x02);
            port_out8(0x3C5, uint8_t(1 << p));
            far_write(far_make(0xA000, 0), plane[p].data(), uint32_t(plane[p].size()));
        }
        picture.assign(size_t(m.width) * m.height, untouched);
        take_colours();
    }

    // The colours in force as the hosts are given them, 0xRRGGBB; again
    // after the colours change.
    uint32_t colour[16] = {};
    void take_colours() {
        int w, h;
        std::string px;
        uint8_t rgb[768];
        ASSERT_TRUE(vga_indexed(w, h, px, rgb));
        for (int c = 0; c < 16; ++c)
            colour[c] = uint32_t(rgb[c * 3]) << 16 | uint32_t(rgb[c * 3 + 1]) << 8 | rgb[c * 3 + 2];
    }

    uint32_t pixel(int x, int y) const {
        size_t off = size_t(y) * bpl + x / 8;
        int c = 0;
        for (int p = 0; p < 4; ++p) c |= ((plane[p][off] >> (7 - x % 8)) & 1) << p;
        return colour[c];
    }

    // Renders rows top..bottom, byte columns left..right by path into a
    // picture of untouched pixels; checks rows first..last of it, the
    // rectangle's pixels against their colours and the others untouched.
    // Returns the number of wrong pixels.
    size_t check(VgaPlanarPath path, int top, int bottom, int left, int right, int first, int last) {
        vga_planar_rgb(path, picture.data(), top, bottom, left, right);
        size_t bad = 0;
        for (int y = first; y <= last; ++y)
            for (int x = 0; x < mode.width; ++x) {
                uint32_t& got = picture[size_t(y) * mode.width + x];
                bool inside = y >= top && y <= bottom && x >= left * 8 && x < right * 8 + 8;
                if (got != (inside ? pixel(x, y) : untouched)) ++bad;
                got = untouched;
            }
        return bad;
    }
};

TEST(VgaPlanarRender, EveryPathDrawsTheWholeScreenOfEveryPlanarMode) {
    for (const Mode& m : planar_modes) {
        Screen s(m, m.number);
        for (VgaPlanarPath path : all_paths) {
            if (!vga_planar_path_available(path)) continue;
            EXPECT_EQ(s.check(path, 0, m.height - 1, 0, s.bpl - 1, 0, m.height - 1), 0u)
                << path_name(path) << ", mode " << std::hex << m.number;
        }
    }
}

// The vector paths take four byte columns a step: rectangles starting and
// ending at every column, of every width from one column, must come out
// exact and write nothing beside them.
TEST(VgaPlanarRender, RectanglesWithTheirEdgesAtEveryByteColumn) {
    Screen s(planar_modes[2], 7);
    int bpl = s.bpl, height = s.mode.height;
    for (VgaPlanarPath path : all_paths) {
        if (!vga_planar_path_available(path)) continue;
        size_t bad = 0, first_bad[2] = {};
        for (int left = 0; left < bpl; ++left)
            for (int right = left; right < bpl; ++right) {
                int row = (left * 37 + right * 11) % height;
                size_t n = s.check(path, row, row, left, right, std::max(row - 1, 0), std::min(row + 1, height - 1));
                if (n && !bad) first_bad[0] = size_t(left), first_bad[1] = size_t(right);
                bad += n;
            }
        EXPECT_EQ(bad, 0u) << path_name(path) << ", first at columns " << first_bad[0] << ".." << first_bad[1];
    }
}

TEST(VgaPlanarRender, RectanglesOfSeveralRows) {
    struct Rect {
        int top, bottom, left, right;
    };
    const Rect rects[] = {
        {0, 599, 0, 0},        // the left column
        {0, 599, 99, 99},      // the right column
        {300, 300, 0, 99},     // one row
        {599, 599, 97, 99},    // the last row's last columns
        {248, 356, 33, 69},    // a match frame's ships and shots
        {10, 40, 1, 98},       // all but the edge columns
        {0, 599, 0, 99},       // the whole screen
    };
    Screen s(planar_modes[2], 11);
    for (VgaPlanarPath path : all_paths) {
        if (!vga_planar_path_available(path)) continue;
        for (const Rect& r : rects) {
            EXPECT_EQ(s.check(path, r.top, r.bottom, r.left, r.right, std::max(r.top - 1, 0),
                              std::min(r.bottom + 1, s.mode.height - 1)),
                      0u)
                << path_name(path) << ", rows " << r.top << ".." << r.bottom << ", columns " << r.left << ".."
                << r.right;
        }
    }
}

// Each colour component comes from its own table: new DAC colours (every
// component different) and a reordered attribute palette must reach every
// pixel of every path.
TEST(VgaPlanarRender, EveryPathFollowsNewColours) {
    Screen s(planar_modes[2], 3);
    std::mt19937 rng(5);
    port_out8(0x3C8, 0);
    for (int i = 0; i < 256 * 3; ++i) port_out8(0x3C9, uint8_t(rng() % 64));
    for (int c = 0; c < 16; ++c) {
        Regs r;
        r.ax = 0x1000;
        r.bx = uint16_t(((15 - c) * 3 + 7) << 8 | c);  // BH: DAC entry, BL: colour
        int_call(0x10, r);
    }
    s.take_colours();
    int distinct = 0;
    for (int c = 0; c < 16; ++c) distinct += s.colour[c] != s.colour[(c + 1) % 16];
    ASSERT_GT(distinct, 12) << "the new colours should differ";
    for (VgaPlanarPath path : all_paths) {
        if (!vga_planar_path_available(path)) continue;
        EXPECT_EQ(s.check(path, 0, 599, 0, 99, 0, 599), 0u) << path_name(path);
        EXPECT_EQ(s.check(path, 100, 130, 5, 11, 99, 131), 0u) << path_name(path);
    }
}

}  // namespace
