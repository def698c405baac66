// The CPU's enlargement of the picture (window_scale.h).
#include "platform/hosts/window/window_scale.h"

#include <algorithm>
#include <cstring>

namespace {

// a and b mixed with b's weight w of 256, rounded: red and blue in one
// multiply, green in another (each channel's sum stays below 2^16 in its lane).
inline uint32_t mix(uint32_t a, uint32_t b, uint32_t w) {
    uint32_t rb = (((a & 0xFF00FFu) * (256 - w) + (b & 0xFF00FFu) * w + 0x800080u) >> 8) & 0xFF00FFu;
    uint32_t g = (((a & 0x00FF00u) * (256 - w) + (b & 0x00FF00u) * w + 0x008000u) >> 8) & 0x00FF00u;
    return rb | g;
}

// Row r of the source enlarged across [rows.x0, rows.x1), in the slot that
// does not hold row keep.
const uint32_t* across(const uint32_t* src, int src_pitch, const ScaleAxis& ax, ScaleRows& rows, int r, int keep) {
    for (int s = 0; s < 2; ++s)
        if (rows.source[s] == r) return rows.row[s].data();
    // Rows above the one asked for are done with: the older slot goes,
    // or the one that is not keep.
    int s = keep >= 0 ? (rows.source[0] == keep ? 1 : 0) : (rows.source[0] <= rows.source[1] ? 0 : 1);
    rows.source[s] = r;
    uint32_t* o = rows.row[s].data();
    const uint32_t* p = src + size_t(r) * size_t(src_pitch);
    for (int x = rows.x0; x < rows.x1; ++x) {
        uint32_t w = ax.weight[size_t(x)];
        uint32_t a = p[ax.first[size_t(x)]];
        *o++ = w ? mix(a, p[ax.second[size_t(x)]], w) : a;
    }
    return rows.row[s].data();
}

}  // namespace

void scale_axis(ScaleAxis& a, int src, int out, int k, bool filtered) {
    a.first.assign(size_t(std::max(out, 0)), 0);
    a.second.assign(a.first.size(), 0);
    a.weight.assign(a.first.size(), 0);
    if (src <= 0 || out <= 0) return;
    k = std::max(k, 1);
    const int64_t big = int64_t(src) * k, two_out = 2 * int64_t(out);
    for (int o = 0; o < out; ++o) {
        int64_t i0, i1, w = 0;
        if (!filtered) {
            i0 = i1 = std::min<int64_t>((2 * int64_t(o) + 1) * src / two_out, src - 1);
        } else {
            // The output pixel's centre in the repeated source, whose pixel
            // centres sit at half pixels, in steps of 1/(2 out).
            int64_t at = (2 * int64_t(o) + 1) * big - out, j0 = 0;
            if (at > 0) {
                j0 = at / two_out;
                w = ((at % two_out) * 256 + out) / two_out;
                if (w == 256) ++j0, w = 0;
            }
            j0 = std::min(j0, big - 1);
            int64_t j1 = std::min(j0 + 1, big - 1);
            i0 = j0 / k, i1 = j1 / k;
            if (i0 == i1) w = 0;  // inside one repeated pixel: nothing to blend
        }
        a.first[size_t(o)] = int32_t(i0);
        a.second[size_t(o)] = int32_t(i1);
        a.weight[size_t(o)] = uint16_t(w);
    }
}

void scale_reach(const ScaleAxis& a, int s0, int s1, int& o0, int& o1) {
    // Both columns of the table only grow: the output pixels between the
    // first whose second source pixel reaches s0 and the first whose first
    // source pixel is past s1.
    o0 = int(std::lower_bound(a.second.begin(), a.second.end(), s0) - a.second.begin());
    o1 = int(std::lower_bound(a.first.begin(), a.first.end(), s1) - a.first.begin());
    if (o1 < o0) o1 = o0;
}

void scale_draw(const uint32_t* src, int src_pitch, const ScaleAxis& ax, const ScaleAxis& ay, int x0, int y0, int x1,
                int y1, uint32_t* out, int out_pitch, ScaleRows& rows) {
    const int ox = x0, oy = y0;  // where out points
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, int(ax.first.size())), y1 = std::min(y1, int(ay.first.size()));
    if (x1 <= x0 || y1 <= y0) return;
    out += size_t(y0 - oy) * size_t(out_pitch) + size_t(x0 - ox);
    // The source changes between calls: no row is kept from the last one.
    rows.x0 = x0, rows.x1 = x1;
    rows.source[0] = rows.source[1] = -1;
    for (auto& r : rows.row) r.resize(size_t(x1 - x0));
    const size_t n = size_t(x1 - x0);
    for (int y = y0; y < y1; ++y) {
        int r0 = ay.first[size_t(y)], r1 = ay.second[size_t(y)];
        uint32_t w = ay.weight[size_t(y)];
        const uint32_t* a = across(src, src_pitch, ax, rows, r0, -1);
        uint32_t* o = out + size_t(y - y0) * size_t(out_pitch);
        if (!w) {
            std::memcpy(o, a, n * 4);
            continue;
        }
        const uint32_t* b = across(src, src_pitch, ax, rows, r1, r0);
        for (size_t i = 0; i < n; ++i) o[i] = mix(a[i], b[i], w);
    }
}
