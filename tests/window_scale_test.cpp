// The CPU's enlargement of the picture: against a plain bilinear filter on
// the repeated picture (what the renderer's two passes compute), one-pixel
// lines under sharp scaling, and a redraw of only what changed giving the
// same window as drawing it all.
#include "platform/hosts/window/window_layout.h"
#include "platform/hosts/window/window_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

struct Picture {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
};

Picture random_picture(int w, int h, std::mt19937& rng) {
    Picture p{w, h, std::vector<uint32_t>(size_t(w) * size_t(h))};
    for (uint32_t& v : p.px) v = rng() & 0xFFFFFF;
    return p;
}

std::vector<uint32_t> enlarge(const Picture& p, const PictureLayout& l) {
    ScaleAxis ax, ay;
    ScaleRows rows;
    scale_axis(ax, p.w, l.w, l.kx, l.filtered);
    scale_axis(ay, p.h, l.h, l.ky, l.filtered);
    std::vector<uint32_t> out(size_t(l.w) * size_t(l.h));
    scale_draw(p.px.data(), p.w, ax, ay, 0, 0, l.w, l.h, out.data(), l.w, rows);
    return out;
}

// The renderer's way: the picture repeated k times, then sampled at each
// output pixel's centre with a bilinear filter clamped at the edges (or
// the nearest pixel).
double reference(const Picture& p, const PictureLayout& l, int ox, int oy, int shift) {
    auto along = [&](int o, int src, int out, int k, int& i0, int& i1, double& f) {
        if (!l.filtered) {
            i0 = i1 = std::min(int((o + 0.5) * src / out), src - 1);
            f = 0;
            return;
        }
        double big = double(src) * k, u = (o + 0.5) * big / out - 0.5;
        u = std::max(u, 0.0);
        int j0 = std::min(int(std::floor(u)), int(big) - 1), j1 = std::min(j0 + 1, int(big) - 1);
        f = u - std::floor(u);
        i0 = j0 / k, i1 = j1 / k;
    };
    int x0, x1, y0, y1;
    double fx, fy;
    along(ox, p.w, l.w, l.kx, x0, x1, fx);
    along(oy, p.h, l.h, l.ky, y0, y1, fy);
    auto c = [&](int x, int y) { return double((p.px[size_t(y) * size_t(p.w) + size_t(x)] >> shift) & 0xFF); };
    double top = c(x0, y0) + (c(x1, y0) - c(x0, y0)) * fx, bottom = c(x0, y1) + (c(x1, y1) - c(x0, y1)) * fx;
    return top + (bottom - top) * fy;
}

struct Shape {
    int src_w, src_h, out_w, out_h;
    Scaling scaling;
};

// The game's modes in windows of the shapes players use, and a window
// smaller than the mode.
const Shape shapes[] = {
    {800, 600, 1280, 960, Scaling::sharp},   {640, 480, 1280, 960, Scaling::sharp},
    {720, 400, 1280, 960, Scaling::sharp},   {320, 200, 1920, 1080, Scaling::sharp},
    {320, 200, 1280, 960, Scaling::integer}, {720, 400, 1280, 960, Scaling::integer},
    {640, 350, 1000, 750, Scaling::smooth},
    {800, 600, 640, 480, Scaling::sharp},    {3, 2, 17, 11, Scaling::smooth},
};

TEST(WindowScale, EveryPixelIsTheRepeatedPictureFilteredAtItsCentre) {
    std::mt19937 rng(5);
    for (const Shape& s : shapes) {
        Picture p = random_picture(s.src_w, s.src_h, rng);
        PictureLayout l = window_layout(s.src_w, s.src_h, s.out_w, s.out_h, s.scaling);
        std::vector<uint32_t> out = enlarge(p, l);
        int worst = 0;
        for (int y = 0; y < l.h; y += 3)
            for (int x = 0; x < l.w; ++x)
                for (int shift : {0, 8, 16}) {
                    int got = int((out[size_t(y) * size_t(l.w) + size_t(x)] >> shift) & 0xFF);
                    worst = std::max(worst, std::abs(got - int(std::lround(reference(p, l, x, y, shift)))));
                }
        // Weights are 1/256 steps, each of the two blends truncates.
        EXPECT_LE(worst, 2) << s.src_w << " x " << s.src_h << " in " << s.out_w << " x " << s.out_h;
    }
}

TEST(WindowScale, SharpScalingKeepsAOnePixelLineOneWidthBlendedOnlyAtItsEdges) {
    // 800 x 600 in a little more than twice its width: repeated twice, then
    // the filter for the rest. Every source pixel keeps at least one pixel
    // of its own and is never spread over more than its share and an edge
    // pixel each side; a blend is only ever of two neighbours.
    for (int out_w : {1700, 2000, 2390}) {
        ScaleAxis a;
        scale_axis(a, 800, out_w, 2, true);
        std::vector<int> pure(800, 0), touched(800, 0);
        for (size_t o = 0; o < a.first.size(); ++o) {
            ++touched[size_t(a.first[o])];
            if (a.weight[o] == 0) {
                ++pure[size_t(a.first[o])];
            } else {
                ++touched[size_t(a.second[o])];
                EXPECT_EQ(a.second[o], a.first[o] + 1);
            }
        }
        int share = (out_w + 799) / 800;
        for (size_t i = 1; i < 799; ++i) {
            EXPECT_GE(pure[i], share - 2) << "source pixel " << i << " at " << out_w;
            EXPECT_GE(pure[i], 1) << "source pixel " << i << " at " << out_w;
            EXPECT_LE(touched[i], share + 2) << "source pixel " << i << " at " << out_w;
        }
    }
    // Whole multiples: repetition alone.
    ScaleAxis a;
    scale_axis(a, 320, 1280, 4, false);
    for (int o = 0; o < 1280; ++o) {
        EXPECT_EQ(a.first[size_t(o)], o / 4);
        EXPECT_EQ(a.weight[size_t(o)], 0);
    }
}

TEST(WindowScale, RedrawingWhatAChangeReachesGivesTheSameWindowAsDrawingItAll) {
    std::mt19937 rng(11);
    for (const Shape& s : shapes) {
        PictureLayout l = window_layout(s.src_w, s.src_h, s.out_w, s.out_h, s.scaling);
        ScaleAxis ax, ay;
        ScaleRows rows;
        scale_axis(ax, s.src_w, l.w, l.kx, l.filtered);
        scale_axis(ay, s.src_h, l.h, l.ky, l.filtered);
        Picture p = random_picture(s.src_w, s.src_h, rng);
        std::vector<uint32_t> window = enlarge(p, l);
        for (int round = 0; round < 20; ++round) {
            // A changed rectangle: a cell, a line, an edge, or the whole picture.
            int x0 = int(rng() % unsigned(s.src_w)), y0 = int(rng() % unsigned(s.src_h));
            int x1 = std::min(s.src_w, x0 + 1 + int(rng() % 9)), y1 = std::min(s.src_h, y0 + 1 + int(rng() % 17));
            if (round == 0) x0 = y0 = 0, x1 = s.src_w, y1 = s.src_h;
            if (round == 1) x0 = s.src_w - 1, x1 = s.src_w, y0 = 0, y1 = 1;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) p.px[size_t(y) * size_t(s.src_w) + size_t(x)] = rng() & 0xFFFFFF;
            int ox0, ox1, oy0, oy1;
            scale_reach(ax, x0, x1, ox0, ox1);
            scale_reach(ay, y0, y1, oy0, oy1);
            ASSERT_LT(ox0, ox1);
            ASSERT_LT(oy0, oy1);
            scale_draw(p.px.data(), s.src_w, ax, ay, ox0, oy0, ox1, oy1,
                       window.data() + size_t(oy0) * size_t(l.w) + size_t(ox0), l.w, rows);
            ASSERT_EQ(window, enlarge(p, l)) << s.src_w << " x " << s.src_h << " in " << s.out_w << " x " << s.out_h
                                             << ", change " << x0 << "," << y0 << " to " << x1 << "," << y1;
        }
    }
}

TEST(WindowScale, NothingOutsideTheTablesIsTouched) {
    std::mt19937 rng(3);
    Picture p = random_picture(4, 3, rng);
    ScaleAxis ax, ay;
    ScaleRows rows;
    scale_axis(ax, 4, 10, 2, true);
    scale_axis(ay, 3, 7, 2, true);
    std::vector<uint32_t> out(12 * 9, 0xABCDEF);
    // Asked for more than there is: only the 10 x 7 pixels are written, at (1, 1).
    scale_draw(p.px.data(), 4, ax, ay, -1, -1, 20, 20, out.data(), 12, rows);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) {
            bool inside = x >= 1 && x < 11 && y >= 1 && y < 8;
            if (!inside) {
                EXPECT_EQ(out[size_t(y) * 12 + size_t(x)], 0xABCDEFu) << x << "," << y;
            }
        }
    // No source or no room: nothing at all.
    ScaleAxis none;
    scale_axis(none, 0, 10, 1, true);
    EXPECT_TRUE(std::all_of(none.first.begin(), none.first.end(), [](int32_t i) { return i == 0; }));
    scale_axis(none, 5, 0, 1, true);
    EXPECT_TRUE(none.first.empty());
    int o0, o1;
    scale_reach(ax, 4, 4, o0, o1);
    EXPECT_EQ(o0, o1);
}

}  // namespace
