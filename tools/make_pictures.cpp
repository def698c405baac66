// make_pictures: draws the game's two pictures from nothing but this source
// and writes them as .lcr files: vant.lcr, the emblem of the BLIP developers
// shown at start-up, and bpttl001.lcr, the title picture.
//
//   make_pictures OUTDIR [PREVIEWDIR]   (PREVIEWDIR: also write PNG previews)
//   make_pictures --icons ICONDIR ICON_CPP
//     the desktop icons from the title's sun and ship, as ICONDIR/N.png for
//     N = 16 ... 256, and the window's own 64 x 64 icon as a C++ array
//
// The title keeps the area behind its text lines dark and quiet: the title
// screen prints with an 8 x 8 font at text rows 10, 12, 13, 16, 18, 20, 22
// and 25 from column 5 or 11, in colours 7, 9, 10 and 12, and colours 0-15 of
// the picture are the 16 standard colours so that those read as grey, light
// blue, light green and light red.
#include "tools/art.h"
#include "tools/lcr_file.h"
#include "tools/png_io.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr int W = 320, H = 200;
constexpr float PI = 3.14159265f;

// Three components per colour, already in the palette's 0..63 range, so art_quantize copies them
// unscaled into entries 0..15. In a preview 21, 42 and 63 become 85, 170 and 255.
const uint8_t STANDARD16[48] = {0,  0,  0,  0,  0,  42, 0,  42, 0,  0,  42, 42, 42, 0,  0,  42, 0,  42, 42, 21, 0,  42, 42, 42,
                                21, 21, 21, 21, 21, 63, 21, 63, 21, 21, 63, 63, 63, 21, 21, 63, 21, 63, 63, 63, 21, 63, 63, 63};

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// 1 where the title's text goes (with a soft margin), 0 well away from it.
float calm(float x, float y) {
    // The distance to the rectangle is 0 inside it, so the result is 1 there and falls to 0 at 26
    // pixels away; 13 pixels out it is 0.5.
    auto box = [](float px, float py, float x0, float y0, float x1, float y1) {
        float dx = std::max({x0 - px, 0.0f, px - x1}), dy = std::max({y0 - py, 0.0f, py - y1});
        return 1.0f - art_smooth(0.0f, 26.0f, std::sqrt(dx * dx + dy * dy));
    };
    // The larger value wins, so where the two margins overlap the calm does not add up past 1.
    return std::max(box(x, y, 28, 68, 304, 187), box(x, y, 28, 188, 296, 210));
}

// Text rows of the title: a star there could touch a letter.
bool on_text_row(int y) {
    // Rows count from 1 and are 8 pixels high. Row 10 covers y 72..79, and the test takes 71..80
    // to keep one pixel free above and below.
    for (int row : {10, 12, 13, 16, 18, 20, 22, 25})
        if (y >= (row - 1) * 8 - 1 && y <= row * 8) return true;
    return false;
}

// Signed distance to a closed polygon: the nearest edge gives the size, and the number of edges
// crossed by a ray gives the sign. Starting j at the last vertex includes the closing edge.
float polygon_sdf(const std::vector<std::pair<float, float>>& p, float x, float y) {
    float d = 1e9f;
    bool inside = false;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
        d = std::min(d, art_segment(x, y, p[j].first, p[j].second, p[i].first, p[i].second));
        // An edge counts when exactly one of its ends lies below y. A level edge therefore never
        // reaches the division, where its height of zero would be the divisor, and a vertex at y
        // is not counted twice.
        if ((p[i].second > y) != (p[j].second > y) &&
            x < (p[j].first - p[i].first) * (y - p[i].second) / (p[j].second - p[i].second) + p[i].first)
            inside = !inside;
    }
    return inside ? -d : d;
}

// The union of all strokes, each thickened to half on both sides with round ends. An empty list
// gives a huge distance, so nothing is painted.
float strokes_sdf(const std::vector<stroke>& s, float x, float y, float half) {
    float d = 1e9f;
    for (const stroke& k : s) d = std::min(d, art_segment(x, y, k.ax, k.ay, k.bx, k.by));
    return d - half;
}

// Word strokes placed on the canvas: scaled, sheared (italic) and moved.
std::vector<stroke> place(std::vector<stroke> s, float scale, float shear, float x0, float y0) {
    for (stroke& k : s) {
        // The shear is measured from the baseline at y = 6, so the foot of a letter stays put and
        // its top leans right: with shear 0.18 and scale 7.6 by about 8 pixels. x must be set
        // first, because it needs the unscaled y.
        k.ax = x0 + (k.ax + (6 - k.ay) * shear) * scale, k.ay = y0 + k.ay * scale;
        k.bx = x0 + (k.bx + (6 - k.by) * shear) * scale, k.by = y0 + k.by * scale;
    }
    return s;
}

// Adds light instead of blending it, so components may pass 1; art_quantize cuts them off later.
void add_glow(canvas& c, float cx, float cy, float radius, float falloff, rgb colour, float strength, bool keep_calm) {
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            float d = std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy) - radius;
            // Inside the radius the glow has its full strength. Outside it fades by distance: with
            // a falloff of 9, about 37 percent is left 9 pixels from the edge.
            if (d < 0) d = 0;
            float k = strength * std::exp(-d / falloff);
            // Five percent of the glow remains even behind the text.
            if (keep_calm) k *= 1.0f - 0.95f * calm(float(x), float(y));
            c.at(x, y) = c.at(x, y) + colour * k;
        }
}

void draw_sun(canvas& c, float cx, float cy, float r, uint32_t seed, bool keep_calm) {
    // The order matters: a tight and a wide glow, then the rays, then the disc, which hides the
    // inner ends of the rays.
    add_glow(c, cx, cy, r, 9.0f, {1.0f, 0.45f, 0.1f}, 0.55f, keep_calm);
    add_glow(c, cx, cy, r, 28.0f, {0.6f, 0.25f, 0.08f}, 0.25f, keep_calm);
    // Rays of uneven length, brightest near the disc.
    uint32_t rs = seed;
    for (int i = 0; i < 24; ++i) {
        // Rays sit in slots of 15 degrees, and the random shift moves one by at most 4.5 degrees,
        // so they never change order.
        float a = (float(i) + 0.3f * art_frand(rs)) * 2 * PI / 24;
        // Even rays reach 10 to 36 pixels past the disc, odd ones 10 to 25.6. The minimum of 10
        // also keeps the divisor len - r above zero.
        float len = r + 10 + 26 * art_frand(rs) * ((i % 2) ? 0.6f : 1.0f);
        float ax = cx + std::cos(a) * (r - 2), ay = cy + std::sin(a) * (r - 2);
        float bx = cx + std::cos(a) * len, by = cy + std::sin(a) * len;
        art_fill(c, int(std::min(ax, bx)) - 2, int(std::min(ay, by)) - 2, int(std::max(ax, bx)) + 2, int(std::max(ay, by)) + 2,
                 [=](float x, float y) { return art_segment(x, y, ax, ay, bx, by) - 0.45f; },
                 [=, &c](float x, float y, float) {
                     // Brightness falls with the square of the remaining length: halfway out a
                     // quarter is left.
                     float t = clamp01((std::hypot(x - cx, y - cy) - r) / (len - r));
                     float k = (1 - t) * (1 - t);
                     if (keep_calm) k *= 1.0f - calm(x, y);
                     // The paint callback returns the pixel's present colour plus the ray's light,
                     // so art_fill's blend adds the ray instead of covering the sky. int(x) turns
                     // a pixel centre such as 84.5 back into its index 84.
                     rgb under = c.at(std::min(int(x), W - 1), std::min(int(y), H - 1));
                     return under + rgb{1.0f, 0.8f, 0.35f} * k;
                 });
    }
    art_fill(c, int(cx - r - 2), int(cy - r - 2), int(cx + r + 2), int(cy + r + 2),
             [=](float x, float y) { return std::hypot(x - cx, y - cy) - r; },
             [=](float x, float y, float) {
                 float t = clamp01(std::hypot(x - cx, y - cy) / r);
                 // Noise of 0..1 becomes a brightness factor of 0.85..1.15, in grains about 4
                 // pixels wide. The inner 40 percent of the disc does not use it.
                 float grain = 0.85f + 0.3f * art_fbm(x / 4.0f, y / 4.0f, seed + 7, 3);
                 rgb core{1.0f, 1.0f, 0.85f}, mid{1.0f, 0.82f, 0.3f}, rim{0.95f, 0.4f, 0.08f};
                 // Both halves of the gradient give mid at t = 0.5, so no ring shows where they
                 // meet.
                 rgb col = t < 0.5f ? mix(core, mid, t / 0.5f) : mix(mid, rim, (t - 0.5f) / 0.5f);
                 return col * (t < 0.4f ? 1.0f : grain);
             });
}

void draw_ship(canvas& c, float cx, float cy, float angle, float size, rgb hull, bool flame) {
    // The outline in units of size, with its nose at (1, 0) and a notch in the tail. No vertex is
    // farther than 1 from the origin, so the box size + 2 used for the hull holds it at any angle.
    std::vector<std::pair<float, float>> shape = {{1.0f, 0.0f},   {-0.55f, -0.62f}, {-0.3f, -0.2f},
                                                  {-0.45f, 0.0f}, {-0.3f, 0.2f},    {-0.55f, 0.62f}};
    float ca = std::cos(angle), sa = std::sin(angle);
    for (auto& [x, y] : shape) {
        // Both scaled coordinates are saved first, because x and y refer to the vertex itself and
        // are overwritten one after the other. With y pointing down, a positive angle turns the
        // ship clockwise.
        float px = x * size, py = y * size;
        x = cx + px * ca - py * sa;
        y = cy + px * sa + py * ca;
    }
    if (flame) {
        // The flame lies on the ship's axis, from 0.75 to 1.5 sizes behind the centre. Its length
        // of 0.75 sizes is the divisor that takes the colour from pale yellow to red.
        float fx = cx - ca * size * 0.75f, fy = cy - sa * size * 0.75f;
        float ex = cx - ca * size * 1.5f, ey = cy - sa * size * 1.5f;
        art_fill(c, int(std::min(fx, ex)) - 4, int(std::min(fy, ey)) - 4, int(std::max(fx, ex)) + 4, int(std::max(fy, ey)) + 4,
                 [=](float x, float y) { return art_segment(x, y, fx, fy, ex, ey) - 1.3f; },
                 [=](float x, float y, float) {
                     float t = clamp01(std::hypot(x - fx, y - fy) / (size * 0.75f));
                     return mix(rgb{1.0f, 0.95f, 0.6f}, rgb{0.9f, 0.3f, 0.05f}, t);
                 });
    }
    float lx = -std::cos(angle + 0.8f), ly = -std::sin(angle + 0.8f);  // light from the upper left
    // shape is captured by reference, which holds because art_fill calls the function before it
    // returns. Subtracting 0.3 makes the outline that many pixels larger.
    art_fill(c, int(cx - size - 2), int(cy - size - 2), int(cx + size + 2), int(cy + size + 2),
             [&](float x, float y) { return polygon_sdf(shape, x, y) - 0.3f; },
             [=](float x, float y, float d) {
                 // side runs from about -1 to 1 across the hull, so the brightness runs from about
                 // 0.3 on the dark side to 1.2 on the lit one.
                 float side = ((x - cx) * lx + (y - cy) * ly) / size;
                 rgb col = hull * (0.75f + 0.45f * side);
                 if (d > -1.0f) col = col * 0.55f;  // dark rim
                 return col;
             });
    // The cockpit.
    float kx = cx + ca * size * 0.25f, ky = cy + sa * size * 0.25f;
    art_fill(c, int(kx) - 3, int(ky) - 3, int(kx) + 3, int(ky) + 3, [=](float x, float y) { return std::hypot(x - kx, y - ky) - 1.1f; },
             [](float, float, float) { return rgb{0.75f, 0.95f, 1.0f}; });
}

void starfield(canvas& c, uint32_t seed, int count, bool keep_calm) {
    // The whole field follows from the seed. The number of draws per star varies, so adding,
    // removing or reordering a draw changes the stars that come after it.
    uint32_t s = seed;
    for (int i = 0; i < count; ++i) {
        int x = int(art_rand(s) % W), y = int(art_rand(s) % H);
        // The cube makes bright stars rare: a draw of 0.5 gives about 0.34, and b passes 0.8 only
        // for draws above about 0.9.
        float b = 0.25f + 0.75f * std::pow(art_frand(s), 3.0f);
        float tint = art_frand(s);
        if (keep_calm && calm(float(x), float(y)) > 0.05f) {
            // Near the text a star is dropped on a text row, and about two in three are dropped
            // elsewhere. The survivors are capped at 0.16, too dim to get a cross.
            if (on_text_row(y) || art_frand(s) > 0.35f) continue;
            b = std::min(b, 0.16f);
        }
        rgb col = tint < 0.3f ? rgb{0.8f, 0.85f, 1.0f} : tint > 0.85f ? rgb{1.0f, 0.9f, 0.7f} : rgb{1, 1, 1};
        c.at(x, y) = c.at(x, y) + col * b;
        if (b > 0.8f) {  // a bright one gets a small cross
            for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                int px = x + dx, py = y + dy;
                // The star itself is always on the canvas, but an arm of its cross may not be.
                if (px >= 0 && px < W && py >= 0 && py < H) c.at(px, py) = c.at(px, py) + col * (b * 0.35f);
            }
        }
    }
}

void space_background(canvas& c, uint32_t seed, bool keep_calm) {
    // Sets the pixels instead of adding to them, so it must run before anything else is drawn.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            float fy = float(y) / H;
            rgb base = mix(rgb{0.015f, 0.02f, 0.07f}, rgb{0.0f, 0.0f, 0.01f}, fy);
            // Different divisors for x and y stretch the clouds sideways.
            float n = art_fbm(float(x) / 80.0f, float(y) / 55.0f, seed, 5);
            // Noise below 0.45 gives no cloud at all, which leaves clear sky between the wisps.
            float wisp = art_smooth(0.45f, 0.85f, n);
            float k = keep_calm ? 1.0f - 0.9f * calm(float(x), float(y)) : 1.0f;
            rgb neb = mix(rgb{0.20f, 0.05f, 0.32f}, rgb{0.05f, 0.16f, 0.38f}, art_fbm(float(x) / 40.0f, float(y) / 40.0f, seed + 3, 3));
            c.at(x, y) = base + neb * (wisp * 0.55f * k);
        }
}

// The lettering in chrome: blue sky above a bright horizon, warm metal below.
void chrome_word(canvas& c, const char* word, float scale, float half, float x0, float y0) {
    // art_word sets width as it returns, so the box below must be computed after that call.
    float width = 0;
    std::vector<stroke> s = place(art_word(word, 1.7f, width), scale, 0.18f, x0, y0);
    // The colour gradient spans the letters including the stroke's thickness: in the title from 10
    // - 5 = 5 to 10 + 45.6 + 5 = 60.6.
    float top = y0 - half, bottom = y0 + 6 * scale + half;
    // The 1.2 units make room for the slant, which moves the top by 6 x 0.18 = 1.08 units. The 8
    // pixels hold most of the glow, which is down to about 0.06 there.
    int bx0 = int(x0 - half - 8), bx1 = int(x0 + (width + 1.2f) * scale + half + 8);
    int by0 = int(top - 8), by1 = int(bottom + 8);
    // Soft glow, then a dark outline, then the metal.
    for (int y = std::max(by0, 0); y <= std::min(by1, H - 1); ++y)
        for (int x = std::max(bx0, 0); x <= std::min(bx1, W - 1); ++x) {
            float d = strokes_sdf(s, float(x) + 0.5f, float(y) + 0.5f, half);
            // Only the outside glows; the letters themselves are painted over later.
            if (d > 0) c.at(x, y) = c.at(x, y) + rgb{0.15f, 0.35f, 0.9f} * (0.45f * std::exp(-d / 4.0f));
        }
    // The outline is the same shape made 1.6 pixels fatter. It must come before the metal, which
    // leaves just that border visible.
    art_fill(c, bx0, by0, bx1, by1, [&](float x, float y) { return strokes_sdf(s, x, y, half + 1.6f); },
             [](float, float, float) { return rgb{0.01f, 0.01f, 0.06f}; });
    art_fill(c, bx0, by0, bx1, by1, [&](float x, float y) { return strokes_sdf(s, x, y, half); },
             [=](float, float y, float d) {
                 float t = clamp01((y - top) / (bottom - top));
                 rgb col;
                 if (t < 0.52f) col = mix(rgb{0.10f, 0.18f, 0.55f}, rgb{0.85f, 0.95f, 1.0f}, std::pow(t / 0.52f, 1.4f));
                 else col = mix(rgb{0.35f, 0.16f, 0.05f}, rgb{1.0f, 0.88f, 0.55f}, std::pow((t - 0.52f) / 0.48f, 0.8f));
                 // d is -half on the centre line of a stroke, so the metal is at full brightness
                 // there and at 70 percent at the rim, which makes it look rounded.
                 float edge = clamp01(-d / half);  // 0 at the rim, 1 on the centre line
                 return col * (0.7f + 0.3f * edge);
             });
    // A thin highlight along the top edge of each stroke.
    art_fill(c, bx0, by0, bx1, by1,
             [&](float x, float y) { return std::max(strokes_sdf(s, x, y, half - 0.8f), -strokes_sdf(s, x, y + 1.4f, half - 0.8f)); },
             [](float, float, float) { return rgb{1.0f, 1.0f, 1.0f}; });
}

void draw_title(canvas& c) {
    // Painted from back to front. The sky overwrites the canvas, and the later steps cover or
    // brighten what is already there.
    space_background(c, 11, true);
    starfield(c, 1234, 900, true);
    draw_sun(c, 40, 35, 17, 77, true);
    chrome_word(c, "BLIP", 7.6f, 5.0f, 100, 10);
    // The duel: player 1's ship (light green) fires at player 2's (light red).
    const float ax0 = 262, ay0 = 20, bx0 = 302, by0 = 50;
    // The second ship is 40 pixels right and 30 down, so toward is about 0.64 radians and the
    // distance is 50 pixels.
    float toward = std::atan2(by0 - ay0, bx0 - ax0);
    draw_ship(c, ax0, ay0, toward, 10.0f, {0.45f, 1.0f, 0.45f}, true);
    // PI turns this ship to face the first; the extra -0.35 makes it look slightly past it.
    draw_ship(c, bx0, by0, toward + PI - 0.35f, 10.0f, {1.0f, 0.42f, 0.38f}, true);
    for (int i = 0; i < 3; ++i) {
        // Three dashes on the line between the ships, at 0.30..0.37, 0.45..0.52 and 0.60..0.67 of
        // the way, each 3.5 pixels long.
        float t0 = 0.3f + 0.15f * float(i), t1 = t0 + 0.07f;
        float ax = ax0 + (bx0 - ax0) * t0, ay = ay0 + (by0 - ay0) * t0, bx = ax0 + (bx0 - ax0) * t1, by = ay0 + (by0 - ay0) * t1;
        art_fill(c, int(ax) - 3, int(ay) - 3, int(bx) + 3, int(by) + 3, [=](float x, float y) { return art_segment(x, y, ax, ay, bx, by) - 0.6f; },
                 [](float, float, float) { return rgb{0.8f, 1.0f, 0.75f}; });
    }
}

void draw_logo(canvas& c) {
    space_background(c, 5, false);
    // Dims the sky before the stars are added, so these keep their full brightness.
    for (rgb& p : c.px) p = p * 0.35f;
    starfield(c, 99, 220, false);
    const float cx = 160, cy = 80;
    // The ring of the emblem, with the orbit that crosses it.
    art_fill(c, 0, 0, W - 1, H - 1, [=](float x, float y) { return std::fabs(std::hypot(x - cx, y - cy) - 46) - 2.2f; },
             [=](float, float y, float) {
                 // 0 at the top of the ring and 1 at the bottom, as 46 is its radius and 92 its
                 // diameter.
                 float t = clamp01((y - cy + 46) / 92);
                 return mix(rgb{0.55f, 0.85f, 1.0f}, rgb{0.12f, 0.3f, 0.75f}, t);
             });
    draw_sun(c, cx, cy, 15, 31, false);
    auto orbit = [=](float x, float y) {
        // An ellipse tilted by -20 degrees, as a thin line.
        float a = -20 * PI / 180, dx = x - cx, dy = y - cy;
        // Turns the point into the ellipse's own axes, u along the long one and v along the short
        // one.
        float u = dx * std::cos(a) + dy * std::sin(a), v = -dx * std::sin(a) + dy * std::cos(a);
        // k is 1 on the ellipse, below 1 inside and above 1 outside.
        float k = std::hypot(u / 70, v / 20);
        // This is a true pixel distance only at the ends of the short axis. At the ends of the
        // long axis one pixel counts as 20 / 70, so the line is wider there.
        return std::fabs(k - 1) * 20 - 0.6f;
    };
    art_fill(c, 0, 0, W - 1, H - 1, orbit, [](float, float, float) { return rgb{0.75f, 0.8f, 0.9f}; });
    // Places the ship on the orbit by turning an ellipse point back by the same tilt. The angle
    // and the radii 70 and 20 must match those in orbit, or the ship leaves the line.
    float sa = -20 * PI / 180, t = 0.35f * PI;
    float shx = cx + 70 * std::cos(t) * std::cos(sa) - 20 * std::sin(t) * std::sin(sa);
    float shy = cy + 70 * std::cos(t) * std::sin(sa) + 20 * std::sin(t) * std::cos(sa);
    draw_ship(c, shx, shy, 2.75f, 7.0f, {0.9f, 0.92f, 1.0f}, true);

    float width = 0;
    std::vector<stroke> s = art_word("THE BLIP DEVELOPERS", 1.3f, width);
    // Centres the name: 88.7 units at scale 2.6 are about 230.6 pixels, which puts x0 near 44.7.
    float scale = 2.6f, x0 = (W - width * scale) / 2, y0 = 146;
    s = place(s, scale, 0, x0, y0);
    art_fill(c, 0, 130, W - 1, 180, [&](float x, float y) { return strokes_sdf(s, x, y, 0.9f); },
             [=](float, float y, float) { return mix(rgb{0.95f, 0.97f, 1.0f}, rgb{0.45f, 0.6f, 0.95f}, clamp01((y - y0) / (6 * scale))); });
    // A fine rule under the name.
    art_fill(c, 0, 170, W - 1, 178, [=](float x, float y) { return art_segment(x, y, x0 + 10, 172.5f, x0 + width * scale - 10, 172.5f) - 0.4f; },
             [=](float x, float, float) {
                 // k is 1 at the centre and falls towards the ends. The factor 1.5 with the clamp
                 // keeps the middle third at full brightness before the fade starts.
                 float k = 1 - std::fabs(x - 160) / (width * scale / 2);
                 return rgb{0.3f, 0.5f, 0.9f} * clamp01(k * 1.5f);
             });
}

// The preview is written with the size W x H, so the canvas must have it too. An empty preview
// means that no PNG is made.
bool write_picture(const std::string& dir, const std::string& name, canvas& c, const uint8_t* fixed, int nfixed,
                   const std::string& preview) {
    lcr_picture pic;
    art_quantize(c, fixed, nfixed, pic.pixels, pic.palette);
    std::vector<uint8_t> bytes = lcr_build(pic);
    std::ofstream f(dir + "/" + name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!f) {
        std::fprintf(stderr, "make_pictures: cannot write %s/%s\n", dir.c_str(), name.c_str());
        return false;
    }
    if (!preview.empty()) {
        uint8_t rgb8[768];
        // Widens 0..63 to 0..255 with whole numbers: 63 gives 255 and 32 gives 129.
        for (int i = 0; i < 768; ++i) rgb8[i] = uint8_t(pic.palette[i] * 255 / 63);
        std::string error;
        if (!png_write_indexed(preview + "/" + name + ".png", W, H, pic.pixels, rgb8, error)) {
            std::fprintf(stderr, "make_pictures: %s\n", error.c_str());
            return false;
        }
    }
    return true;
}

// The icon at 256 x 256: the title's sun and player 1's ship, lit, on a
// rounded square of deep space; RGBA with the corners clear.
constexpr int ICON = 256;
// 256 is not a multiple of 22, 24 or 48; icon_rgba copes with this by letting the source areas
// differ by a pixel.
const int ICON_SIZES[] = {16, 22, 24, 32, 48, 64, 128, 256};

canvas draw_icon(std::vector<float>& alpha) {
    canvas c(ICON, ICON);
    alpha.assign(size_t(ICON) * ICON, 0.0f);
    // The square ends 6 pixels from the canvas edge, with corners of radius 44.
    const float r = 44, half = ICON / 2.0f - 6;
    for (int y = 0; y < ICON; ++y)
        for (int x = 0; x < ICON; ++x) {
            float fx = std::fabs(x + 0.5f - ICON / 2.0f) - (half - r), fy = std::fabs(y + 0.5f - ICON / 2.0f) - (half - r);
            // Signed distance to the rounded square. In the middle of the right edge, at 250, fx
            // is 122 - 78 = 44 and fy is negative, so d = 44 - 44 = 0.
            float d = std::hypot(std::max(fx, 0.0f), std::max(fy, 0.0f)) + std::min(std::max(fx, fy), 0.0f) - r;
            // The same one-pixel soft edge as in art_fill, but kept apart from the colours, which
            // are painted into the corners too.
            alpha[size_t(y) * ICON + x] = clamp01(0.5f - d);
            float n = art_fbm(float(x) / 60.0f, float(y) / 60.0f, 5, 4);
            c.at(x, y) = mix(rgb{0.03f, 0.04f, 0.14f}, rgb{0.16f, 0.06f, 0.30f}, art_smooth(0.4f, 0.9f, n) * 0.7f);
        }
    uint32_t s = 99;
    for (int i = 0; i < 60; ++i) {
        // Keeps the stars 16 pixels away from the canvas edges.
        int x = 16 + int(art_rand(s) % (ICON - 32)), y = 16 + int(art_rand(s) % (ICON - 32));
        c.at(x, y) = c.at(x, y) + rgb{1, 1, 1} * (0.3f + 0.7f * art_frand(s));
    }
    draw_sun(c, 84, 84, 34, 77, false);
    // At -2.4 radians the nose points up and left, almost exactly at the sun's centre (84, 84).
    draw_ship(c, 168, 164, -2.4f, 54.0f, {0.45f, 1.0f, 0.45f}, true);
    return c;
}

// Averages the 256-pixel icon down to size (a whole divisor or not: each
// target pixel takes the source area it covers).
std::vector<uint8_t> icon_rgba(const canvas& c, const std::vector<float>& alpha, int size) {
    std::vector<uint8_t> out(size_t(size) * size * 4);
    float step = float(ICON) / float(size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Source columns for one target pixel, x1 excluded. At size 48 the step is 5.33, so
            // the first three pixels take columns 0..4, 5..9 and 10..15, with no gap or overlap.
            int x0 = int(float(x) * step), x1 = std::max(x0 + 1, int(float(x + 1) * step));
            int y0 = int(float(y) * step), y1 = std::max(y0 + 1, int(float(y + 1) * step));
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx) {
                    size_t i = size_t(sy) * ICON + sx;
                    float k = alpha[i];
                    // Colours are weighted by alpha, so source pixels in the clear corners do not
                    // tint the edge.
                    r += c.px[i].r * k, g += c.px[i].g * k, b += c.px[i].b * k, a += k;
                }
            float n = float((x1 - x0) * (y1 - y0));
            uint8_t* p = &out[(size_t(y) * size + x) * 4];
            auto byte = [](float v) { return uint8_t(std::lround(clamp01(v) * 255.0f)); };
            // Dividing by the summed alpha undoes the weighting. A fully clear pixel has a sum of
            // zero and becomes black instead of 0 / 0.
            p[0] = a > 0 ? byte(r / a) : 0, p[1] = a > 0 ? byte(g / a) : 0, p[2] = a > 0 ? byte(b / a) : 0;
            // Divided by the pixel count, not by the alpha sum, so this is the covered share of
            // the area.
            p[3] = byte(a / n);
        }
    return out;
}

// Returns the exit status for main. The first PNG that fails ends the run before the C++ file is
// touched.
int make_icons(const std::string& dir, const std::string& cpp) {
    std::vector<float> alpha;
    canvas c = draw_icon(alpha);
    for (int size : ICON_SIZES) {
        std::string error;
        if (!png_write_rgba(dir + "/" + std::to_string(size) + ".png", size, size, icon_rgba(c, alpha, size), error)) {
            std::fprintf(stderr, "make_pictures: %s\n", error.c_str());
            return 1;
        }
    }
    std::vector<uint8_t> small = icon_rgba(c, alpha, 64);
    std::ofstream f(cpp);
    // The extern declaration comes first because a const array at namespace scope is otherwise
    // private to its own source file in C++.
    f << "// Made by make_pictures --icons: the window's icon, 64 x 64 RGBA.\n#include <cstdint>\n"
         "extern const uint8_t window_icon_rgba[];\nconst uint8_t window_icon_rgba[] = {";
    // 64 x 64 x 4 = 16384 numbers, with a line break before every sixteenth, which is four pixels
    // per line.
    for (size_t i = 0; i < small.size(); ++i) f << (i % 16 ? "" : "\n") << int(small[i]) << ",";
    f << "\n};\n";
    if (!f) {
        std::fprintf(stderr, "make_pictures: cannot write %s\n", cpp.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Tested before the argument count, because the icon mode takes one argument more than the
    // picture mode allows.
    if (argc == 4 && std::string(argv[1]) == "--icons") return make_icons(argv[2], argv[3]);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: make_pictures OUTDIR [PREVIEWDIR]\n");
        return 2;
    }
    std::string preview = argc == 3 ? argv[2] : "";
    canvas logo(W, H), title(W, H);
    draw_logo(logo);
    draw_title(title);
    const uint8_t black[3] = {0, 0, 0};
    // The logo fixes just entry 0 as black and leaves 255 entries free; the title fixes 16 and
    // leaves 240. If the logo fails, the title is not written.
    bool ok = write_picture(argv[1], "vant.lcr", logo, black, 1, preview) &&
              write_picture(argv[1], "bpttl001.lcr", title, STANDARD16, 16, preview);
    return ok ? 0 : 1;
}
