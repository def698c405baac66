/*
 * Paints soft-edged shapes into a float canvas, supplies the distances, noise, random numbers and
 * letter strokes they are built from, and reduces the result to palette indices. art_fill asks one
 * callback for the distance at a pixel centre and another for the colour, then blends by coverage.
 * art_word chains art_glyph outlines into bare segments, which callers measure with art_segment.
 * art_quantize comes last: it counts the 6-bit colours, lets median_cut propose the free entries,
 * refines them and maps the pixels.
 */
#include "tools/art.h"

#include <algorithm>
#include <cmath>
#include <map>

// The box is inclusive and is clipped to the canvas first, so it may hang over an edge. It must
// reach half a pixel past the shape, or the soft edge is cut off.
void art_fill(canvas& c, int x0, int y0, int x1, int y1, const sdf_fn& shape, const paint_fn& paint) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, c.w - 1), y1 = std::min(y1, c.h - 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            float fx = float(x) + 0.5f, fy = float(y) + 0.5f;
            float d = shape(fx, fy);
            // Distance becomes coverage over one pixel: d = -0.5 or less gives 1, d = 0.2 gives
            // 0.3, d = 0.5 or more gives 0.
            float cover = std::clamp(0.5f - d, 0.0f, 1.0f);
            if (cover <= 0) continue;
            rgb& p = c.at(x, y);
            // p still holds the old colour while paint runs, so a paint callback may read the
            // canvas there and add to it.
            p = mix(p, paint(fx, fy, d), cover);
        }
}

float art_segment(float px, float py, float ax, float ay, float bx, float by) {
    float dx = bx - ax, dy = by - ay;
    float len2 = dx * dx + dy * dy;
    // t is held to 0..1, so points beyond an end measure to that end, which gives strokes round
    // caps. A segment of no length takes t = 0 instead of dividing by zero.
    float t = len2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0f, 1.0f) : 0.0f;
    float ex = px - (ax + t * dx), ey = py - (ay + t * dy);
    return std::sqrt(ex * ex + ey * ey);
}

// e0 and e1 must differ. The curve is flat at both ends: art_smooth(0, 26, 6.5) has t = 0.25 and
// gives 0.15625.
float art_smooth(float e0, float e1, float x) {
    float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

namespace {

uint32_t hash(int x, int y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

float lattice(int x, int y, uint32_t seed) { return float(hash(x, y, seed) & 0xFFFF) / 65535.0f; }

}  // namespace

float art_noise(float x, float y, uint32_t seed) {
    // floor, because a cast rounds towards zero: x = -0.25 must fall in cell -1 with fx = 0.75, or
    // the noise would break at the axes.
    int ix = int(std::floor(x)), iy = int(std::floor(y));
    float fx = x - float(ix), fy = y - float(iy);
    float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    float a = lattice(ix, iy, seed), b = lattice(ix + 1, iy, seed);
    float c = lattice(ix, iy + 1, seed), d = lattice(ix + 1, iy + 1, seed);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Dividing by norm keeps the sum in 0..1: three octaves weigh 0.5 + 0.25 + 0.125 = 0.875. octaves
// must be at least 1, or this is 0 / 0.
float art_fbm(float x, float y, uint32_t seed, int octaves) {
    float sum = 0, amp = 0.5f, norm = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += amp * art_noise(x, y, seed + uint32_t(i) * 101u);
        norm += amp;
        x *= 2.03f;
        y *= 2.03f;
        amp *= 0.5f;
    }
    return sum / norm;
}

uint32_t art_rand(uint32_t& state) {
    // A linear congruential step modulo 2^32. Its lowest bits repeat after short periods, so the
    // return value leaves eight of them out.
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

float art_frand(uint32_t& state) { return float(art_rand(state) & 0xFFFF) / 65535.0f; }

namespace {

constexpr float PI = 3.14159265f;

// An elliptic arc from angle a0 to a1 (degrees; 0 = right, 90 = down).
void arc(std::vector<stroke>& out, float ox, float cx, float cy, float rx, float ry, float a0, float a1) {
    // About ten degrees per segment: a half circle gets 18. The sweep keeps its sign below, so a1
    // may be less than a0.
    int steps = std::max(4, int(std::fabs(a1 - a0) / 10));
    float px = 0, py = 0;
    for (int i = 0; i <= steps; ++i) {
        float a = (a0 + (a1 - a0) * float(i) / float(steps)) * PI / 180;
        float x = cx + rx * std::cos(a), y = cy + ry * std::sin(a);
        if (i) out.push_back({ox + px, py, ox + x, y});
        px = x, py = y;
    }
}

void seg(std::vector<stroke>& out, float ox, float ax, float ay, float bx, float by) {
    out.push_back({ox + ax, ay, ox + bx, by});
}

}  // namespace

float art_glyph(char letter, std::vector<stroke>& o, float ox) {
    switch (letter) {
        case 'B':
            seg(o, ox, 0, 0, 0, 6);
            seg(o, ox, 0, 0, 2.3f, 0);
            arc(o, ox, 2.3f, 1.45f, 1.45f, 1.45f, -90, 90);
            seg(o, ox, 2.3f, 2.9f, 0, 2.9f);
            seg(o, ox, 2.3f, 2.9f, 2.45f, 2.9f);
            arc(o, ox, 2.45f, 4.45f, 1.55f, 1.55f, -90, 90);
            seg(o, ox, 2.45f, 6, 0, 6);
            return 4;
        case 'D':
            seg(o, ox, 0, 0, 0, 6);
            seg(o, ox, 0, 0, 1.2f, 0);
            arc(o, ox, 1.2f, 3, 2.8f, 3, -90, 90);
            seg(o, ox, 1.2f, 6, 0, 6);
            return 4;
        case 'E':
            seg(o, ox, 3.6f, 0, 0, 0);
            seg(o, ox, 0, 0, 0, 6);
            seg(o, ox, 0, 6, 3.6f, 6);
            seg(o, ox, 0, 3, 2.8f, 3);
            return 3.6f;
        case 'H':
            seg(o, ox, 0, 0, 0, 6);
            seg(o, ox, 4, 0, 4, 6);
            seg(o, ox, 0, 3, 4, 3);
            return 4;
        case 'I':
            seg(o, ox, 0, 0, 0, 6);
            return 0;
        case 'L':
            seg(o, ox, 0, 0, 0, 6);
            seg(o, ox, 0, 6, 3.6f, 6);
            return 3.6f;
        case 'O':
            arc(o, ox, 2, 3, 2, 3, 0, 360);
            return 4;
        case 'P':
            seg(o, ox, 0, 6, 0, 0);
            seg(o, ox, 0, 0, 2.3f, 0);
            arc(o, ox, 2.3f, 1.6f, 1.6f, 1.6f, -90, 90);
            seg(o, ox, 2.3f, 3.2f, 0, 3.2f);
            return 3.9f;
        case 'R':
            seg(o, ox, 0, 6, 0, 0);
            seg(o, ox, 0, 0, 2.3f, 0);
            arc(o, ox, 2.3f, 1.6f, 1.6f, 1.6f, -90, 90);
            seg(o, ox, 2.3f, 3.2f, 0, 3.2f);
            seg(o, ox, 2.0f, 3.2f, 3.9f, 6);
            return 3.9f;
        case 'S':
            // The upper bowl runs backwards from its right tip to (2, 3), where the lower one
            // starts, so the arcs join.
            arc(o, ox, 2, 1.5f, 1.9f, 1.5f, -25, -270);
            arc(o, ox, 2, 4.5f, 2.0f, 1.5f, -90, 155);
            return 4;
        case 'T':
            seg(o, ox, 0, 0, 4, 0);
            seg(o, ox, 2, 0, 2, 6);
            return 4;
        case 'V':
            seg(o, ox, 0, 0, 2, 6);
            seg(o, ox, 2, 6, 4, 0);
            return 4;
        default:  // a space
            return 2;
    }
}

std::vector<stroke> art_word(const char* text, float gap, float& width) {
    std::vector<stroke> out;
    float x = 0;
    for (const char* p = text; *p; ++p) {
        x += art_glyph(*p, out, x);
        // No gap follows the last letter, so width can be used for centring: BLIP with a gap of
        // 1.7 is 4 + 1.7 + 3.6 + 1.7 + 0 + 1.7 + 3.9 = 16.6 units.
        if (p[1]) x += gap;
    }
    width = x;
    return out;
}

namespace {

struct col6 {
    int r, g, b;
};

int dist(const col6& a, const col6& b) {
    int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

struct entry {
    col6 c;
    uint32_t count;
};

// Median cut of the colours into n boxes; each box gives its weighted mean.
std::vector<col6> median_cut(std::vector<entry> colours, size_t n) {
    // A half-open range of indices into colours. Splitting a box sorts its own range alone, so the
    // other boxes stay valid.
    struct box {
        size_t from, to;
    };
    std::vector<box> boxes{{0, colours.size()}};
    auto extent = [&](const box& b, int& axis) {
        int lo[3] = {99, 99, 99}, hi[3] = {-1, -1, -1};
        for (size_t i = b.from; i < b.to; ++i) {
            int v[3] = {colours[i].c.r, colours[i].c.g, colours[i].c.b};
            for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], v[k]), hi[k] = std::max(hi[k], v[k]);
        }
        int best = -1;
        for (int k = 0; k < 3; ++k)
            if (hi[k] - lo[k] > best) best = hi[k] - lo[k], axis = k;
        return best;
    };
    while (boxes.size() < n) {
        // Split the box with the most pixels times its extent.
        size_t pick = boxes.size();
        double score = 0;
        int axis = 0;
        for (size_t i = 0; i < boxes.size(); ++i) {
            // A box of one colour cannot be split. When no other kind is left, fewer than n boxes
            // come back.
            if (boxes[i].to - boxes[i].from < 2) continue;
            int a = 0;
            double pixels = 0;
            for (size_t j = boxes[i].from; j < boxes[i].to; ++j) pixels += colours[j].count;
            // The root damps the count: 10000 pixels with extent 4 score 400, but 400 pixels with
            // extent 30 score 600 and are split first.
            double s = std::sqrt(pixels) * extent(boxes[i], a);
            if (s > score) score = s, pick = i, axis = a;
        }
        if (pick == boxes.size()) break;
        // A copy, because boxes[pick] is overwritten before b.to is used for the second half.
        box b = boxes[pick];
        auto key = [axis](const entry& e) { return axis == 0 ? e.c.r : axis == 1 ? e.c.g : e.c.b; };
        std::sort(colours.begin() + long(b.from), colours.begin() + long(b.to),
                  [&](const entry& x, const entry& y) { return key(x) < key(y); });
        double total = 0, half = 0;
        for (size_t j = b.from; j < b.to; ++j) total += colours[j].count;
        size_t mid = b.from + 1;
        for (size_t j = b.from; j < b.to - 1; ++j) {
            // Cuts where half the pixels are passed, but leaves both sides at least one colour:
            // counts 5, 1, 1, 1 split after the first, counts 1, 1, 1, 5 before the last.
            half += colours[j].count;
            mid = j + 1;
            if (half >= total / 2) break;
        }
        boxes[pick] = {b.from, mid};
        boxes.push_back({mid, b.to});
    }
    std::vector<col6> out;
    for (const box& b : boxes) {
        double s[3] = {0, 0, 0}, w = 0;
        for (size_t j = b.from; j < b.to; ++j) {
            s[0] += colours[j].c.r * double(colours[j].count);
            s[1] += colours[j].c.g * double(colours[j].count);
            s[2] += colours[j].c.b * double(colours[j].count);
            w += colours[j].count;
        }
        out.push_back({int(s[0] / w + 0.5), int(s[1] / w + 0.5), int(s[2] / w + 0.5)});
    }
    return out;
}

}  // namespace

void art_quantize(const canvas& c, const uint8_t* fixed_palette, int fixed, std::vector<uint8_t>& pixels,
                  uint8_t palette[768]) {
    // Glows may push a component above 1; it is cut to 63 here.
    auto to6 = [](float v) { return std::clamp(int(std::lround(v * 63.0f)), 0, 63); };
    std::vector<col6> px6(c.px.size());
    std::map<uint32_t, uint32_t> histogram;
    for (size_t i = 0; i < c.px.size(); ++i) {
        px6[i] = {to6(c.px[i].r), to6(c.px[i].g), to6(c.px[i].b)};
        ++histogram[uint32_t(px6[i].r << 12 | px6[i].g << 6 | px6[i].b)];
    }
    std::vector<col6> pal;
    for (int i = 0; i < fixed; ++i) pal.push_back({fixed_palette[3 * i], fixed_palette[3 * i + 1], fixed_palette[3 * i + 2]});
    std::vector<entry> colours;
    for (auto [key, count] : histogram) colours.push_back({{int(key >> 12), int(key >> 6 & 63), int(key & 63)}, count});
    size_t free_entries = size_t(256 - fixed);
    std::vector<col6> chosen = median_cut(colours, free_entries);
    pal.insert(pal.end(), chosen.begin(), chosen.end());
    auto nearest = [&](const col6& x) {
        size_t best = 0;
        int bd = 1 << 30;
        for (size_t i = 0; i < pal.size(); ++i) {
            int d = dist(x, pal[i]);
            // A tie keeps the lower index, so a fixed entry wins over an equal chosen one.
            if (d < bd) bd = d, best = i;
        }
        return best;
    };
    // A few rounds of moving each free entry to the mean of the colours it serves.
    for (int round = 0; round < 6; ++round) {
        std::vector<double> sum(pal.size() * 4, 0.0);
        for (const entry& e : colours) {
            size_t k = nearest(e.c);
            sum[4 * k] += e.c.r * double(e.count);
            sum[4 * k + 1] += e.c.g * double(e.count);
            sum[4 * k + 2] += e.c.b * double(e.count);
            sum[4 * k + 3] += e.count;
        }
        // Starts behind the fixed entries, which must not move. An entry that serves no colour
        // keeps its value, as its weight of zero cannot be divided by.
        for (size_t k = size_t(fixed); k < pal.size(); ++k)
            if (sum[4 * k + 3] > 0)
                pal[k] = {int(sum[4 * k] / sum[4 * k + 3] + 0.5), int(sum[4 * k + 1] / sum[4 * k + 3] + 0.5),
                          int(sum[4 * k + 2] / sum[4 * k + 3] + 0.5)};
    }
    std::map<uint32_t, uint8_t> index_of;
    // Runs after the last round, since the entries moved, and searches once per distinct colour
    // instead of once per pixel.
    for (const entry& e : colours) index_of[uint32_t(e.c.r << 12 | e.c.g << 6 | e.c.b)] = uint8_t(nearest(e.c));
    pixels.resize(px6.size());
    for (size_t i = 0; i < px6.size(); ++i) pixels[i] = index_of[uint32_t(px6[i].r << 12 | px6[i].g << 6 | px6[i].b)];
    // A picture with few colours leaves palette entries over; they stay black.
    std::fill(palette, palette + 768, 0);
    for (size_t i = 0; i < pal.size() && i < 256; ++i) {
        palette[3 * i] = uint8_t(pal[i].r);
        palette[3 * i + 1] = uint8_t(pal[i].g);
        palette[3 * i + 2] = uint8_t(pal[i].b);
    }
}
