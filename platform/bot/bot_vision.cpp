// Seeing. One pass over the four planes sorts the pixels that matter by
// colour: each player's ship colour, white (shots, flares, some rays and
// debris) and the colours only fire has (4, 13, 14: rays and debris). A
// ship is found by laying the game's own shape over the picture at nearby
// places and headings and keeping the best fit, so rays or debris across it
// do not move it; white pixels, away from the sun's rays and from
// explosions, join into streaks.
#include "platform/bot/bot_vision.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int MAX_PIXELS = 6000;

struct PixelList {
    int16_t x[MAX_PIXELS], y[MAX_PIXELS];
    int n = 0;
    void add(int px, int py) {
        if (n < MAX_PIXELS) x[n] = int16_t(px), y[n] = int16_t(py), ++n;
    }
};

// Per look: the pixels of each class.
PixelList ship_px[2], white_px, fire_px;

struct Picture {
    const VgaPlanarView* v;
    int colour(int x, int y) const {
        if (x < 0 || y < 0 || x >= v->width || y >= v->height) return -1;
        int off = y * v->bytes_per_line + (x >> 3), bit = 7 - (x & 7);
        return (v->planes[0][off] >> bit & 1) | (v->planes[1][off] >> bit & 1) << 1 |
               (v->planes[2][off] >> bit & 1) << 2 | (v->planes[3][off] >> bit & 1) << 3;
    }
};

// The bits of 64 pixels whose colour is c, from the four planes' words.
inline uint64_t colour_mask(const uint64_t p[4], int c) {
    uint64_t m = ~0ull;
    for (int k = 0; k < 4; ++k) m &= (c >> k & 1) ? p[k] : ~p[k];
    return m;
}

void sort_pixels(const VgaPlanarView& v, const BotRules& rules) {
    ship_px[0].n = ship_px[1].n = white_px.n = fire_px.n = 0;
    const int bg = rules.bgcolor & 15;
    const size_t bytes = size_t(v.bytes_per_line) * v.height;
    const uint64_t bgw[4] = {bg & 1 ? ~0ull : 0, bg & 2 ? ~0ull : 0, bg & 4 ? ~0ull : 0, bg & 8 ? ~0ull : 0};
    PixelList* lists[16] = {};
    lists[SHIP_COLOUR[0]] = &ship_px[0];
    lists[SHIP_COLOUR[1]] = &ship_px[1];
    lists[SHOT_COLOUR] = &white_px;
    lists[4] = lists[13] = lists[14] = &fire_px;
    lists[bg] = nullptr;
    static const int wanted[] = {SHIP_COLOUR[0], SHIP_COLOUR[1], SHOT_COLOUR, 4, 13, 14};
    const uint8_t *q0 = v.planes[0], *q1 = v.planes[1], *q2 = v.planes[2], *q3 = v.planes[3];
    auto load = [](const uint8_t* q) {
        uint64_t w;
        std::memcpy(&w, q, 8);
        return w;
    };
    const size_t whole = bytes / 8 * 8, blocks = bytes / 32 * 32;
    for (size_t off = 0; off < bytes; off += 8) {
        // Four words of background at a time are passed over in one test.
        if (off % 32 == 0 && off + 32 <= blocks) {
            uint64_t any = 0;
            for (size_t w = 0; w < 32; w += 8)
                any |= (load(q0 + off + w) ^ bgw[0]) | (load(q1 + off + w) ^ bgw[1]) | (load(q2 + off + w) ^ bgw[2]) |
                       (load(q3 + off + w) ^ bgw[3]);
            if (any == 0) {
                off += 24;
                continue;
            }
        }
        uint64_t p[4];
        size_t n = 8;
        if (off < whole) {
            p[0] = load(q0 + off), p[1] = load(q1 + off), p[2] = load(q2 + off), p[3] = load(q3 + off);
            if (((p[0] ^ bgw[0]) | (p[1] ^ bgw[1]) | (p[2] ^ bgw[2]) | (p[3] ^ bgw[3])) == 0) continue;
        } else {
            n = bytes - off;
            for (int k = 0; k < 4; ++k) {
                p[k] = 0;
                std::memcpy(&p[k], v.planes[k] + off, n);
            }
        }
        for (int c : wanted) {
            if (!lists[c]) continue;
            uint64_t m = colour_mask(p, c);
            if (n < 8) m &= (1ull << (8 * n)) - 1;
            while (m) {
                int b = __builtin_ctzll(m);
                m &= m - 1;
                size_t o = off + size_t(b >> 3);
                int y = int(o / size_t(v.bytes_per_line)), x = int(o % size_t(v.bytes_per_line)) * 8 + (7 - (b & 7));
                lists[c]->add(x, y);
            }
        }
    }
    // Row-major order, which the streaks rely on (a word can straddle rows).
}

struct Fit {
    double score = -1e9;
    int x = 0, y = 0, h = 0;
    bool perfect = false;
    int shown = 0;  // the pose's pixels that are on the screen
};

int16_t tx[BOT_SHIP_PIXELS], ty[BOT_SHIP_PIXELS];
int cut_misses[2];  // wide looks in a row that found no ship cut by the border
// The colours drawn over ships: shots, the sun's rays, debris (the other
// ship's colour is never drawn over a ship but by the other ship).
constexpr bool OVER_SHIPS[16] = {false, false, false, false, true, false, false, false,
                                 false, false, false, false, true, true,  true,  true};

struct Score {
    double value;
    bool perfect;  // every pixel of the shape is there
    int shown;
};

// The ship's pixels relative to its pixel position, for each type, heading
// and place within the pixel (world units modulo the scale's divisor): the
// pattern repeats from there wherever the ship is (away from the border).
struct Shapes {
    int width = 0;
    bool made[2][40][25];
    int16_t n[2][40][25];
    int16_t ox[2][40][25][BOT_SHIP_PIXELS], oy[2][40][25][BOT_SHIP_PIXELS];
};
Shapes shapes;

struct Shape {
    const int16_t *ox, *oy;
    int n;
};
constexpr int SHAPE_REACH = 18;  // world units: beyond any point of either shape (800 / 45)

Shape shape(const BotGeometry& g, int x, int y, int h, int type) {
    if (shapes.width != g.width) {
        std::memset(shapes.made, 0, sizeof shapes.made);
        shapes.width = g.width;
    }
    int t = type == 2 ? 1 : 0;
    int rx = ((x % g.xdiv) + g.xdiv) % g.xdiv, ry = ((y % g.ydiv) + g.ydiv) % g.ydiv;
    int r = rx * g.ydiv + ry;
    // Over the left or top border the scaling truncates negative world
    // points toward zero, a pixel off the pattern: drawn there as such.
    if (x < SHAPE_REACH || y < SHAPE_REACH) {
        static int16_t ox[BOT_SHIP_PIXELS], oy[BOT_SHIP_PIXELS];
        int n = bot_ship_pixels(g, x, y, h, type, tx, ty);
        int bx = (x - rx) / g.xdiv * g.xmul, by = (y - ry) / g.ydiv * g.ymul;
        for (int i = 0; i < n; ++i) ox[i] = int16_t(tx[i] - bx), oy[i] = int16_t(ty[i] - by);
        return {ox, oy, n};
    }
    if (!shapes.made[t][h][r]) {
        constexpr int REF_X = 400, REF_Y = 300;  // multiples of every divisor
        int n = bot_ship_pixels(g, REF_X + rx, REF_Y + ry, h, type, tx, ty);
        int bx = px_of_x(g, REF_X), by = px_of_y(g, REF_Y);
        for (int i = 0; i < n; ++i) shapes.ox[t][h][r][i] = int16_t(tx[i] - bx), shapes.oy[t][h][r][i] = int16_t(ty[i] - by);
        shapes.n[t][h][r] = int16_t(n);
        shapes.made[t][h][r] = true;
    }
    return {shapes.ox[t][h][r], shapes.oy[t][h][r], shapes.n[t][h][r]};
}

// beat: a pose that cannot score above it is given up early.
Score fit_score(const Picture& pic, const BotGeometry& g, int colour, int x, int y, int h, int type,
                double beat = -1e9) {
    Shape sh = shape(g, x, y, h, type);
    int rx = ((x % g.xdiv) + g.xdiv) % g.xdiv, ry = ((y % g.ydiv) + g.ydiv) % g.ydiv;
    int bx = (x - rx) / g.xdiv * g.xmul, by = (y - ry) / g.ydiv * g.ymul;
    // A pixel in a colour of fire or shots may lie over the ship: it
    // neither counts for the pose nor against it. Pixels off the screen are
    // not drawn.
    int hits = 0, misses = 0, n = 0;
    for (int i = 0; i < sh.n; ++i) {
        int c = pic.colour(bx + sh.ox[i], by + sh.oy[i]);
        if (c < 0) continue;
        ++n;
        if (c == colour) ++hits;
        else if (!OVER_SHIPS[c]) ++misses;
        if (hits + (sh.n - 1 - i) - misses <= beat) return {-1e9, false, n};
    }
    if (n == 0) return {-1e9, false, 0};
    // A shot's old streak erased across a ship leaves a gap or two in it.
    // A pose cut by the border is never taken at once: a few of its pixels
    // on the screen can fit at a wrong heading too.
    int whole = x < SHAPE_REACH || y < SHAPE_REACH ? shape(g, 400 + rx, 300 + ry, h, type).n : sh.n;
    bool perfect = 8 * misses <= n && 5 * hits >= 4 * n && n == whole;
    return {hits - 1.0 * misses, perfect, n};
}

// Whether the picture has the ship's colour at a pixel or next to it: a
// loose fit, for finding a ship whose place within its pixels is not known.
double loose_score(const Picture& pic, const BotGeometry& g, int colour, int x, int y, int h, int type,
                   double beat = -1e9) {
    Shape sh = shape(g, x, y, h, type);
    int rx = ((x % g.xdiv) + g.xdiv) % g.xdiv, ry = ((y % g.ydiv) + g.ydiv) % g.ydiv;
    int bx = (x - rx) / g.xdiv * g.xmul, by = (y - ry) / g.ydiv * g.ymul;
    int hits = 0, n = 0;
    for (int i = 0; i < sh.n; ++i) {
        int px = bx + sh.ox[i], py = by + sh.oy[i];
        int c = pic.colour(px, py);
        if (c < 0) continue;
        ++n;
        hits += c == colour || pic.colour(px - 1, py) == colour || pic.colour(px + 1, py) == colour ||
                pic.colour(px, py - 1) == colour || pic.colour(px, py + 1) == colour;
        if (hits + (sh.n - 1 - i) - 0.5 * (n - hits) <= beat) return -1e9;
    }
    return n ? hits - 0.5 * (n - hits) : -1e9;
}

// The best pose among headings h0 - dh .. h0 + dh and world points up to r
// units from (x0, y0) either way, nearest first (h0 before the others at
// each distance), from `from` units out. With first_perfect the search
// stops at the first pose that shows whole.
Fit search(const Picture& pic, const BotGeometry& g, int colour, int type, double x0, double y0, int h0, int dh,
           int r, bool first_perfect = false, int from = 0) {
    Fit best;
    int cx = int(std::lround(x0)), cy = int(std::lround(y0));
    for (int ring = from; ring <= r; ++ring)
        for (int k = 0; k <= 2 * dh; ++k) {
            int d = k == 0 ? 0 : (k % 2 ? (k + 1) / 2 : -k / 2);
            int h = ((h0 + d) % 40 + 40) % 40;
            for (int j = -ring; j <= ring; ++j)
                for (int i = -ring; i <= ring; ++i) {
                    if (std::abs(i) != ring && std::abs(j) != ring) continue;
                    Score s = fit_score(pic, g, colour, cx + i, cy + j, h, type, best.score);
                    if (s.value > best.score) best = Fit{s.value, cx + i, cy + j, h, s.perfect, s.shown};
                    if (first_perfect && s.perfect) return best;
                }
        }
    return best;
}

// World units either way that cover two pixels.
int two_pixels(const BotGeometry& g) {
    return std::max((2 * g.xdiv + g.xmul - 1) / g.xmul, (2 * g.ydiv + g.ymul - 1) / g.ymul);
}

// Offsets (pixels) from a ship's centre pixel to the mean of its pixels,
// per heading, for a first guess of where a ship is from where its pixels are.
struct Centroids {
    int width = 0, type = 0;
    double dx[40], dy[40];
};
Centroids centroid_table[2];

const Centroids& centroids(const BotGeometry& g, int type, int player) {
    Centroids& c = centroid_table[player];
    if (c.width == g.width && c.type == type) return c;
    c.width = g.width, c.type = type;
    for (int h = 0; h < 40; ++h) {
        int n = bot_ship_pixels(g, 400, 300, h, type, tx, ty);
        double sx = 0, sy = 0;
        for (int i = 0; i < n; ++i) sx += tx[i], sy += ty[i];
        c.dx[h] = n ? sx / n - px_of_x(g, 400) : 0;
        c.dy[h] = n ? sy / n - px_of_y(g, 300) : 0;
    }
    return c;
}

// The disc the sun's rays can reach, as a span of pixels per row.
struct RayDisc {
    int width = 0, sunon = -1, sunsize = 0;
    int16_t lo[600], hi[600];  // lo > hi: none on that row
} ray_disc;

void ray_disc_make(const BotGeometry& g, const BotRules& r) {
    RayDisc& d = ray_disc;
    if (d.width == g.width && d.sunon == r.sunon && d.sunsize == r.sunsize) return;
    d.width = g.width, d.sunon = r.sunon, d.sunsize = r.sunsize;
    double reach = r.sunon ? r.sunsize + 10.0 + double(g.xdiv) / g.xmul + 1 : -1.0;
    for (int py = 0; py < g.height && py < 600; ++py) {
        d.lo[py] = 1, d.hi[py] = 0;
        double dy = y_of_py(g, py) - SUN_Y;
        if (reach < 0 || dy * dy > reach * reach) continue;
        double half = std::sqrt(reach * reach - dy * dy);
        d.lo[py] = int16_t(std::max(0.0, std::ceil((SUN_X - half) * g.xmul / g.xdiv - 0.5)));
        d.hi[py] = int16_t(std::min(double(g.width - 1), std::floor((SUN_X + half) * g.xmul / g.xdiv - 0.5)));
    }
}

bool in_sun_rays(const BotGeometry&, const BotRules&, int px, int py) {
    return py >= 0 && py < 600 && px >= ray_disc.lo[py] && px <= ray_disc.hi[py];
}

void find_ship(const Picture& pic, const BotGeometry& g, const BotRules& rules, int player, const BotHint& hint,
               BotShipSeen& out) {
    out = BotShipSeen{};
    const PixelList& l = ship_px[player];
    // Across the border of a wrapping field a ship shows only its part on
    // the screen; a few pixels are not told from debris.
    constexpr int FEWEST = 10;
    if (l.n < FEWEST) return;
    int type = player == 0 ? rules.one : rules.two;
    int colour = SHIP_COLOUR[player];
    int full = bot_ship_pixels(g, 400, 300, 0, type, tx, ty);
    Fit best;
    if (hint.valid && hint.exploding) {
        best = search(pic, g, colour, type, hint.x, hint.y, hint.heading, 0, two_pixels(g));
        if (best.score > 0.3 * full) {
            out.seen = true;
            out.x = best.x, out.y = best.y, out.heading = best.h;
            return;
        }
    }
    // Found: whole, or most of the ship's colour there, or a good fit
    // though not whole (old debris in its colours across it).
    auto placed = [&](const Fit& f) {
        return f.perfect || f.score >= 0.6 * std::min(full, l.n) || (hint.valid && f.score >= 0.5 * f.shown);
    };
    // Too few of its pixels where it is expected (a sliver by a corner):
    // not to be placed there, and not worth the search.
    int near_hint = 0;
    if (hint.valid) {
        int hx = px_of_x(g, int(hint.x)), hy = px_of_y(g, int(hint.y));
        int rx = 30 * g.xmul / g.xdiv + 1, ry = 30 * g.ymul / g.ydiv + 1;
        for (int i = 0; i < l.n && near_hint < FEWEST; ++i)
            near_hint += std::abs(l.x[i] - hx) <= rx && std::abs(l.y[i] - hy) <= ry;
    }
    if (hint.valid && near_hint >= FEWEST) {
        int r = two_pixels(g);
        // The first pose that shows whole; when none does, the search has
        // been through them all and gives the best fit nearby.
        best = search(pic, g, colour, type, hint.x, hint.y, hint.heading, hint.slack, r, true);
        // A ship that turned up a few units off its course (sliding along a
        // border, say) is still near: looked for further out before anywhere.
        if (!placed(best)) {
            Fit further = search(pic, g, colour, type, hint.x, hint.y, hint.heading, hint.slack, std::max(r + 2, 8), true,
                                 r + 1);
            if (further.score > best.score) best = further;
        }
    }
    auto near_debris = [&](int px, int py) {
        if (!hint.debris) return false;
        double dx = x_of_px(g, px) - hint.debris_x, dy = y_of_py(g, py) - hint.debris_y;
        return dx * dx + dy * dy < 40.0 * 40.0;
    };
    if (!placed(best)) {
        // No hint, or the ship is not where it was expected: from the mean
        // of its colour's pixels near their middle (rays of the same colour
        // are left out where there is anything else).
        int xs[MAX_PIXELS], ys[MAX_PIXELS], n = 0;
        for (int i = 0; i < l.n; ++i)
            if (!in_sun_rays(g, rules, l.x[i], l.y[i]) && !near_debris(l.x[i], l.y[i]))
                xs[n] = l.x[i], ys[n] = l.y[i], ++n;
        if (n < 8) n = 0;  // a ship by the sun lies mostly among its rays
        if (n == 0)
            for (int i = 0; i < l.n; ++i)
                if (!near_debris(l.x[i], l.y[i])) xs[n] = l.x[i], ys[n] = l.y[i], ++n;
        if (n == 0) return;
        std::nth_element(xs, xs + n / 2, xs + n);
        std::nth_element(ys, ys + n / 2, ys + n);
        int mx = xs[n / 2], my = ys[n / 2];
        int rx = 26 * g.xmul / g.xdiv + 1, ry = 26 * g.ymul / g.ydiv + 1;
        double sx = 0, sy = 0;
        int k = 0;
        for (int i = 0; i < l.n; ++i)
            if (std::abs(l.x[i] - mx) <= rx && std::abs(l.y[i] - my) <= ry && !near_debris(l.x[i], l.y[i]))
                sx += l.x[i], sy += l.y[i], ++k;
        if (k < FEWEST) return;
        sx /= k, sy /= k;
        // A ship across the border of a wrapping field shows a part only,
        // whose mean is off the whole ship's: the loose fit looks further.
        bool cut = false;
        for (int i = 0; i < l.n && !cut; ++i)
            cut = std::abs(l.x[i] - mx) <= rx && std::abs(l.y[i] - my) <= ry &&
                  (l.x[i] == 0 || l.y[i] == 0 || l.x[i] == g.width - 1 || l.y[i] == g.height - 1);
        // That wider look costs some ms: a ship it did not find (a sliver in
        // a corner the sun pushes it into) is looked for so only now and then.
        if (cut && cut_misses[player] > 0 && cut_misses[player]++ % 16 != 0) cut = false;
        // (the loose fit takes a neighbour's pixel too: a step of two pixels
        // leaves no gap).
        // Up to 10 units either way: the part shown can be off the whole
        // ship's middle by that much.
        const int step = cut ? 2 : 1;
        const int spread = cut ? (10 * g.xmul + 2 * g.xdiv - 1) / (2 * g.xdiv) : 1;
        const Centroids& c = centroids(g, type, player);
        // The loose fit of each heading, then the exact fit near the best few.
        Fit per[40];
        for (int h = 0; h < 40; ++h) {
            double cx = (sx - c.dx[h] + 0.5) * g.xdiv / g.xmul, cy = (sy - c.dy[h] + 0.5) * g.ydiv / g.ymul;
            for (int j = -spread; j <= spread; ++j)
                for (int i = -spread; i <= spread; ++i) {
                    int x = int(std::lround(cx + i * step * double(g.xdiv) / g.xmul));
                    int y = int(std::lround(cy + j * step * double(g.ydiv) / g.ymul));
                    double v = loose_score(pic, g, colour, x, y, h, type, per[h].score);
                    if (v > per[h].score) per[h] = Fit{v, x, y, h, false, 0};
                }
        }
        std::sort(per, per + 40, [](const Fit& a, const Fit& b) { return a.score > b.score; });
        // Debris or rays in the ship's own colour can make a wrong pose look
        // loosely right: the exact fits decide, best loose fit first, until
        // one shows the ship whole.
        Fit wide;
        // A ship cut by the border fits loosely at wrong headings and places
        // as well: each heading's exact fit is tried, over a wider reach.
        for (int q = 0; q < (cut ? 40 : 6) && !wide.perfect; ++q) {
            Fit f = search(pic, g, colour, type, per[q].x, per[q].y, per[q].h, 0, two_pixels(g), true);
            if (f.score > wide.score || (f.perfect && !wide.perfect)) wide = f;
        }
        bool in_debris = hint.debris && std::hypot(wide.x - hint.debris_x, wide.y - hint.debris_y) < 30;
        if (wide.score > best.score && !in_debris) best = wide;
        if (cut) cut_misses[player] = placed(best) ? 0 : cut_misses[player] + 1;
    }
    if (best.shown < FEWEST || best.score < 0.3 * std::min(full, best.shown)) return;
    out.seen = true;
    out.x = best.x, out.y = best.y, out.heading = best.h;
}

// Fire's colours around a ship's centre, away from the sun's rays: debris.
// Beside the other ship's old debris (its lines reach 34 units from where it
// blew up) only fire by the centre counts: a ship's own debris starts there.
bool exploding(const BotGeometry& g, const BotRules& rules, const BotShipSeen& s, const BotHint& hint) {
    double r = 37.0;
    if (hint.debris && std::hypot(hint.debris_x - s.x, hint.debris_y - s.y) < r + 40.0) r = 14.0;
    int n = 0;
    for (int i = 0; i < fire_px.n; ++i) {
        double dx = x_of_px(g, fire_px.x[i]) - s.x, dy = y_of_py(g, fire_px.y[i]) - s.y;
        if (dx * dx + dy * dy > r * r || in_sun_rays(g, rules, fire_px.x[i], fire_px.y[i])) continue;
        if (++n >= 3) return true;
    }
    return false;
}

void find_streaks(const BotGeometry& g, const BotRules& rules, BotSight& out) {
    // Union-find over the white pixels kept, in row-major order: a pixel
    // joins the ones before it in its row and the row above that touch it.
    static int16_t xs[MAX_PIXELS], ys[MAX_PIXELS];
    static int parent[MAX_PIXELS];
    int n = 0;
    for (int i = 0; i < white_px.n; ++i) {
        int px = white_px.x[i], py = white_px.y[i];
        if (in_sun_rays(g, rules, px, py)) continue;
        bool debris = false;
        for (const BotShipSeen& s : out.ship) {
            if (!s.seen || !s.exploding) continue;
            double dx = x_of_px(g, px) - s.x, dy = y_of_py(g, py) - s.y;
            if (dx * dx + dy * dy <= 37.0 * 37.0) debris = true;
        }
        if (debris) continue;
        xs[n] = int16_t(px), ys[n] = int16_t(py), parent[n] = n, ++n;
    }
    out.streaks = 0;
    // The pass over the planes goes in memory order, which is row-major.
    auto find = [&](int a) {
        while (parent[a] != a) a = parent[a] = parent[parent[a]];
        return a;
    };
    int first_of_row = 0;  // first pixel of the row above the current one
    for (int i = 0; i < n; ++i) {
        while (first_of_row < i && ys[first_of_row] < ys[i] - 1) ++first_of_row;
        for (int j = first_of_row; j < i; ++j)
            if (std::abs(xs[j] - xs[i]) <= 1 && ys[i] - ys[j] <= 1) parent[find(j)] = find(i);
    }
    // Each streak's pixels together: counted, then placed, by root.
    static int members[MAX_PIXELS], start[MAX_PIXELS + 1], root_of[MAX_PIXELS];
    for (int i = 0; i <= n; ++i) start[i] = 0;
    for (int i = 0; i < n; ++i) root_of[i] = find(i), ++start[root_of[i] + 1];
    for (int i = 0; i < n; ++i) start[i + 1] += start[i];
    {
        static int fill[MAX_PIXELS];
        for (int i = 0; i < n; ++i) fill[i] = start[i];
        for (int i = 0; i < n; ++i) members[fill[root_of[i]]++] = i;
    }
    for (int root = 0; root < n && out.streaks < BOT_MAX_STREAKS; ++root) {
        int m = start[root + 1] - start[root];
        if (m == 0) continue;
        const int* mem = members + start[root];
        if (m > 80) continue;  // no shot's streak is this long
        auto far_from = [&](int a) {
            int best = a, d = -1;
            for (int k = 0; k < m; ++k) {
                int b = mem[k], dx = xs[b] - xs[a], dy = ys[b] - ys[a];
                if (dx * dx + dy * dy > d) d = dx * dx + dy * dy, best = b;
            }
            return best;
        };
        int a = far_from(mem[0]), b = far_from(a);
        BotStreak& s = out.streak[out.streaks++];
        s.x1 = x_of_px(g, xs[a]), s.y1 = y_of_py(g, ys[a]);
        s.x2 = x_of_px(g, xs[b]), s.y2 = y_of_py(g, ys[b]);
        s.pixels = m;
    }
}

}  // namespace

void bot_see(const VgaPlanarView& view, const BotGeometry& g, const BotRules& rules, const BotHint hint[2],
             BotSight& out) {
    sort_pixels(view, rules);
    ray_disc_make(g, rules);
    // The lettering, white in the band y 50..175 of the world, wide: it is
    // there for the first frames of a match only.
    int band = 0, top = px_of_y(g, 50), bottom = px_of_y(g, 176);
    for (int i = 0; i < white_px.n; ++i) band += white_px.y[i] >= top && white_px.y[i] <= bottom;
    out.lettering = band > 600 * g.width / WORLD_W;
    if (out.lettering) {
        out.ship[0] = out.ship[1] = BotShipSeen{};
        out.streaks = 0;
        return;
    }
    Picture pic{&view};
    for (int p = 0; p < 2; ++p) {
        find_ship(pic, g, rules, p, hint[p], out.ship[p]);
        if (out.ship[p].seen) out.ship[p].exploding = exploding(g, rules, out.ship[p], hint[p]);
    }
    find_streaks(g, rules, out);
}
