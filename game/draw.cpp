// The game's line drawing: lines into the four off-screen planes, the
// rectangle of what changed, and its copy to display memory, one plane and
// row at a time. Also the two ship shapes and the heading tables.
//
// Arithmetic is 16-bit on purpose, as on the PC the game was made for: the
// world-to-screen scaling wraps for coordinates far off the playfield, and
// the Bresenham terms wrap for very long lines; such pixels simply fall off
// the screen.
#include "game/draw.h"

#include "diag/abort.h"
#include "diag/debug.h"
#include "game/settings.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "video/modes.h"

#include <cmath>
#include <cstring>
#include <numbers>

dirty_rect_t dirty_rect;
double heading_cos[40], heading_sin[40];

namespace {

const uint8_t bit_mask[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

constexpr uint16_t SEQ_INDEX = 0x3C4, SEQ_DATA = 0x3C5;
constexpr uint8_t SEQ_MAP_MASK = 0x02;

int16_t sign(int16_t v) { return int16_t(v > 0 ? 1 : v < 0 ? -1 : 0); }

// World to screen pixels: a 16-bit product, then the quotient truncated
// toward zero.
int16_t scale_x(int16_t x) { return int16_t(int16_t(x * scale_xmul) / scale_xdiv); }
int16_t scale_y(int16_t y) { return int16_t(int16_t(y * scale_ymul) / scale_ydiv); }

// A double truncated toward zero to a 16-bit integer.
int16_t trunc16(double v) { return int16_t(int32_t(v)); }

// A heading 0..39; other values wrap around the circle.
int heading_index(int h) { return ((h % 40) + 40) % 40; }

struct point {
    int16_t x, y;
};

// The point at heading index k, 800 / d world units from (x, y).
point ship_point(int16_t x, int16_t y, int k, double d) {
    double s = world_width;
    k = heading_index(k);
    return {trunc16(s * heading_cos[k] / d + x), trunc16(s * heading_sin[k] / d + y)};
}

void line(point a, point b, int16_t colour) { bpgraf_line(a.x, a.y, b.x, b.y, colour); }

}  // namespace

void bpgraf_init() {
    video_enter(settings.vidmode);
    bpgraf_headings();
    video_planes_alloc();
    bpgraf_clear(settings.bgcolor);
}

void bpgraf_free() { video_planes_free(); }

void bpgraf_headings() {
    for (int k = 0; k < 40; ++k) {
        double angle = double(k) * std::numbers::pi * 2.0 / 40.0;
        heading_cos[k] = std::cos(angle);
        heading_sin[k] = -std::sin(angle) * aspect;  // screen y grows downwards
    }
}

void bpgraf_dirty(int16_t px, int16_t py) {
    if (px < 0) px = 0;
    if (py < 0) py = 0;
    if (px >= int16_t(mode_width)) px = int16_t(mode_width - 1);
    if (py >= int16_t(mode_height)) py = int16_t(mode_height - 1);
    uint16_t x = uint16_t(px), y = uint16_t(py);
    if (dirty_rect.count == 0) {
        dirty_rect.count = 1;
        dirty_rect.left = dirty_rect.right = x;
        dirty_rect.top = dirty_rect.bottom = y;
        return;
    }
    // The count saturates: wrapping to 0 would forget the pending area.
    if (dirty_rect.count != 0xFFFF) ++dirty_rect.count;
    if (x < dirty_rect.left) dirty_rect.left = x;
    if (x > dirty_rect.right) dirty_rect.right = x;
    if (y < dirty_rect.top) dirty_rect.top = y;
    if (y > dirty_rect.bottom) dirty_rect.bottom = y;
}

void bpgraf_pixel(int16_t px, int16_t py, int16_t colour) {
    if (px < 0 || px >= int16_t(mode_width) || py < 0 || py >= int16_t(mode_height)) return;
    if (!plane_buf[0]) return;
    uint32_t off = uint32_t(py) * bytes_per_line + uint32_t(px >> 3);
    uint8_t mask = bit_mask[px & 7];
    for (int p = 0; p < 4; ++p) {
        if (colour & (1 << p))
            plane_buf[p][off] |= mask;
        else
            plane_buf[p][off] &= uint8_t(~mask);
    }
}

void bpgraf_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour) {
    // Whole lines off one side are dropped. Compared as unsigned, a negative
    // coordinate also lies beyond the right or bottom edge.
    if (x1 < 0 && x2 < 0) return;
    if (y1 < 0 && y2 < 0) return;
    if (uint16_t(x1) >= world_width && uint16_t(x2) >= world_width) return;
    if (uint16_t(y1) >= world_height && uint16_t(y2) >= world_height) return;

    int16_t sx1 = scale_x(x1), sy1 = scale_y(y1), sx2 = scale_x(x2), sy2 = scale_y(y2);
    bpgraf_dirty(sx1, sy1);
    bpgraf_dirty(sx2, sy2);

    int16_t dx = int16_t(sx2 - sx1), dy = int16_t(sy2 - sy1);
    int16_t sx = sign(dx), sy = sign(dy);
    int16_t ax = int16_t(2 * std::abs(int(dx))), ay = int16_t(2 * std::abs(int(dy)));
    int16_t x = sx1, y = sy1;
    if (ax > ay) {
        int16_t d = int16_t(ay - (ax >> 1));
        for (;;) {
            bpgraf_pixel(x, y, colour);
            if (x == sx2) return;
            if (d >= 0) {
                y = int16_t(y + sy);
                d = int16_t(d - ax);
            }
            x = int16_t(x + sx);
            d = int16_t(d + ay);
        }
    }
    int16_t d = int16_t(ax - (ay >> 1));
    for (;;) {
        bpgraf_pixel(x, y, colour);
        if (y == sy2) return;
        if (d >= 0) {
            x = int16_t(x + sx);
            d = int16_t(d - ay);
        }
        y = int16_t(y + sy);
        d = int16_t(d + ax);
    }
}

void bpgraf_putship(int16_t x, int16_t y, int16_t heading, int16_t shiptype, int16_t colour) {
    if (shiptype != 1 && shiptype != 2) {
        char clue[48];
        dos_snprintf(clue, sizeof clue, "bpgraf_putship: unkn shiptype = %u", unsigned(uint16_t(shiptype)));
        ab_setclue(clue);
        ab_exit(AB_GENERIC);
    }
    double s = world_width;
    int h = heading_index(heading);
    int16_t dx = trunc16(s * heading_cos[h] / 50.0), dy = trunc16(s * heading_sin[h] / 50.0);
    point nose = {int16_t(x + dx), int16_t(y + dy)};
    if (shiptype == 1) {
        // An arrowhead with a notch in its tail.
        point p1 = ship_point(x, y, h + 15, 50.0), p2 = ship_point(x, y, h + 25, 50.0);
        point notch = {int16_t(x - dx / 2), int16_t(y - dy / 2)};
        line(nose, p1, colour);
        line(nose, p2, colour);
        line(notch, p2, colour);
        line(notch, p1, colour);
    } else {
        // A spine with a crossbar at the back and two wings.
        point p1 = ship_point(x, y, h + 10, 50.0), p2 = ship_point(x, y, h + 30, 50.0);
        point back = {int16_t(x - dx), int16_t(y - dy)};
        point q1 = ship_point(x, y, h + 18, 45.0), q2 = ship_point(x, y, h + 22, 45.0);
        line(nose, back, colour);
        line(q1, q2, colour);
        line(q1, p1, colour);
        line(q2, p2, colour);
    }
}

void bpgraf_flush() {
    if (dirty_rect.count == 0) return;
    if (plane_buf[0]) {
        uint16_t n = uint16_t((dirty_rect.right >> 3) - (dirty_rect.left >> 3) + 1);
        for (uint32_t y = dirty_rect.top; y <= dirty_rect.bottom; ++y) {
            uint16_t off = uint16_t(y * bytes_per_line + (dirty_rect.left >> 3));
            for (int p = 0; p < 4; ++p) {
                port_out8(SEQ_INDEX, SEQ_MAP_MASK);
                port_out8(SEQ_DATA, uint8_t(1 << p));
                far_write(far_make(0xA000, off), plane_buf[p] + off, n);
            }
        }
    }
    dirty_rect.count = 0;
}

void bpgraf_clear(int16_t colour) {
    if (plane_buf[0])
        for (int p = 0; p < 4; ++p) std::memset(plane_buf[p], (colour & (1 << p)) ? 0xFF : 0x00, gbl_buffsize);
    dirty_rect.count = 1;
    dirty_rect.left = 0;
    dirty_rect.top = 0;
    dirty_rect.right = uint16_t(unsigned(world_width - 1) * unsigned(scale_xmul) / unsigned(scale_xdiv));
    dirty_rect.bottom = uint16_t(unsigned(world_height - 1) * unsigned(scale_ymul) / unsigned(scale_ydiv));
    dbg_printf("%u,%u,%u,%u\n", unsigned(dirty_rect.left), unsigned(dirty_rect.right), unsigned(dirty_rect.top),
               unsigned(dirty_rect.bottom));
    bpgraf_flush();
}
