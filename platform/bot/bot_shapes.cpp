// The screen geometry of the game modes and the two ship shapes, as the game
// draws them: world points truncated, scaled to pixels in 16-bit integer
// arithmetic, lines stepped the Bresenham way.
#include "platform/bot/bot_world.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace {

// Turns a ship's position and heading into the list of pixels its outline covers. The geometry
// must be set up first, since it holds the scale and the heading table; the outline's corners are
// then worked out in world units and joined by lines that append to the caller's two arrays. Those
// need room for BOT_SHIP_PIXELS entries. Pixels off the screen are left out, and one shared by two
// lines is listed twice.
struct Line {
    int16_t* px;
    int16_t* py;
    int n = 0;
    const BotGeometry* g;

    void plot(int x, int y) {
        if (x < 0 || y < 0 || x >= g->width || y >= g->height || n >= BOT_SHIP_PIXELS) return;
        px[n] = int16_t(x), py[n] = int16_t(y), ++n;
    }

    void line(int x1, int y1, int x2, int y2) {
        if ((x1 < 0 && x2 < 0) || (y1 < 0 && y2 < 0)) return;
        // The cast turns a negative end into a large number, so a line with one end left of the
        // field and the other right of it is dropped too.
        if (uint16_t(x1) >= WORLD_W && uint16_t(x2) >= WORLD_W) return;
        if (uint16_t(y1) >= WORLD_H && uint16_t(y2) >= WORLD_H) return;
        int X1 = px_of_x(*g, x1), Y1 = px_of_y(*g, y1), X2 = px_of_x(*g, x2), Y2 = px_of_y(*g, y2);
        int sx = X2 > X1 ? 1 : X2 < X1 ? -1 : 0, sy = Y2 > Y1 ? 1 : Y2 < Y1 ? -1 : 0;
        int ax = 2 * std::abs(X2 - X1), ay = 2 * std::abs(Y2 - Y1);
        int x = X1, y = Y1;
        if (ax > ay) {
            // From (0,0) to (4,2), ax is 8, ay is 4 and d starts at 0, which gives (0,0), (1,1),
            // (2,1), (3,2), (4,2).
            for (int d = ay - (ax >> 1);; x += sx, d += ay) {
                plot(x, y);
                if (x == X2) break;
                if (d >= 0) y += sy, d -= ax;
            }
        } else {
            for (int d = ax - (ay >> 1);; y += sy, d += ax) {
                plot(x, y);
                if (y == Y2) break;
                if (d >= 0) x += sx, d -= ay;
            }
        }
    }
};

}  // namespace

bool bot_geometry(int width, int height, BotGeometry& g) {
    g.width = width, g.height = height;
    if (width == 320 && height == 200) g.xmul = 2, g.xdiv = 5, g.ymul = 1, g.ydiv = 3, g.aspect = 5.0 / 6.0;
    else if (width == 640 && height == 480) g.xmul = 4, g.xdiv = 5, g.ymul = 4, g.ydiv = 5, g.aspect = 1.0;
    else if (width == 800 && height == 600) g.xmul = g.xdiv = g.ymul = g.ydiv = 1, g.aspect = 1.0;
    else return false;
    for (int k = 0; k < 40; ++k) {
        double angle = double(k) * std::numbers::pi * 2.0 / 40.0;
        g.cos[k] = std::cos(angle);
        // Negated because screen y grows downward: heading 10 points up.
        g.sin[k] = -std::sin(angle) * g.aspect;
    }
    return true;
}

int bot_ship_pixels(const BotGeometry& g, int x, int y, int h, int shiptype, int16_t* px, int16_t* py) {
    constexpr double S = WORLD_W;
    auto R = [&](int k, double d, int& ox, int& oy) {
        k %= 40;
        ox = int(int16_t(S * g.cos[k] / d + x));
        oy = int(int16_t(S * g.sin[k] / d + y));
    };
    // The nose offset is truncated before the centre is added, while R truncates the sum. With an
    // offset of -11.3 at x 400 this way gives 389, R's 388, so merging the two would shift pixels.
    // Here h indexes the table directly and must be 0 to 39.
    int dx = int(int16_t(S * g.cos[h] / 50)), dy = int(int16_t(S * g.sin[h] / 50));
    int nx = x + dx, ny = y + dy;
    Line l{px, py, 0, &g};
    int ax, ay, bx, by;
    if (shiptype == 2) {
        int qx1, qy1, qx2, qy2;
        R(h + 10, 50.0, ax, ay);
        R(h + 30, 50.0, bx, by);
        R(h + 18, 45.0, qx1, qy1);
        R(h + 22, 45.0, qx2, qy2);
        l.line(nx, ny, x - dx, y - dy);
        l.line(qx1, qy1, qx2, qy2);
        l.line(qx1, qy1, ax, ay);
        l.line(qx2, qy2, bx, by);
    } else {
        R(h + 15, 50.0, ax, ay);
        R(h + 25, 50.0, bx, by);
        int tx = x - dx / 2, ty = y - dy / 2;
        l.line(nx, ny, ax, ay);
        l.line(nx, ny, bx, by);
        l.line(tx, ty, bx, by);
        l.line(tx, ty, ax, ay);
    }
    return l.n;
}
