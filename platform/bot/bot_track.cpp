// Keeping track between frames: each ship's speed from how it moved (its
// own player's thrust known where the computer holds the keys), and each
// streak matched to a shot of the frame before, so its direction, owner and
// age are known. A new streak that starts at a ship is that ship's shot; a
// short one moving away from the sun is a flare; any other new streak is
// kept both ways until the next frame shows which.
#include "platform/bot/bot_model.h"

#include <cmath>

namespace {

double dist2(double ax, double ay, double bx, double by) { return (ax - bx) * (ax - bx) + (ay - by) * (ay - by); }

// A flare leaves the sun's centre at 3 units a frame along one of the 40
// headings and is not pulled: until an edge turns it, it is on the line
// from the centre through where it is, at that heading's speed. Its streak
// is a pixel or two long, too short to tell the heading from; where the
// streak's own travel roughly agrees, the line from the centre says it.
constexpr double FLARE_SPEED = 3.0;

void flare_heading(const BotPhysics& p, BotBody& b) {
    double dx = b.x - SUN_X, dy = b.y - SUN_Y;
    if (dx * dx + dy * dy < 4.0) return;
    int best = 0;
    double best_dot = -2;
    double len = std::sqrt(dx * dx + dy * dy);
    for (int h = 0; h < 40; ++h) {
        double cx = p.g->cos[h], cy = p.g->sin[h], cl = std::sqrt(cx * cx + cy * cy);
        double dot = (cx * dx + cy * dy) / (cl * len);
        if (dot > best_dot) best_dot = dot, best = h;
    }
    double vx = FLARE_SPEED * p.g->cos[best], vy = FLARE_SPEED * p.g->sin[best];
    // Turned by an edge already (or not a flare at all): its own travel stands.
    if (dist2(vx, vy, b.vx, b.vy) > 2.5 * 2.5 * double(p.g->xdiv) / p.g->xmul) return;
    b.vx = vx, b.vy = vy;
}

}  // namespace

void bot_track_update(BotTrack& t, const BotSight& s, const BotPhysics& p, int frames, const int own_thrust[2]) {
    if (frames < 1) frames = 1;
    for (int i = 0; i < 2; ++i) {
        BotPhysics q = p;
        int type = i == 0 ? p.rules.one : p.rules.two;
        // The thrust a player held is known only for a seat the computer holds.
        double thrust = own_thrust[i] > 0 ? bot_ship_type(type).thrust : 0.0;
        BotShipTrack& st = t.ship[i];
        const BotShipSeen& seen = s.ship[i];
        if (!seen.seen) {
            st = BotShipTrack{};
            continue;
        }
        if (!st.valid) {
            st = BotShipTrack{};
            st.valid = true;
            st.body = BotBody{seen.x + 0.5, seen.y + 0.5, 0, 0};
            st.heading = seen.heading;
            st.exploding = seen.exploding;
            st.seen_frames = 1;
            continue;
        }
        BotBody pred = st.body;
        for (int k = 0; k < frames; ++k) bot_ship_step(q, pred, seen.heading, st.exploding ? 0.0 : thrust);
        if (st.exploding) pred.vx *= 0.9, pred.vy *= 0.9;
        double mx = seen.x + 0.5, my = seen.y + 0.5;
        double rx = mx - pred.x, ry = my - pred.y;
        if (rx * rx + ry * ry > 40.0 * 40.0) {
            // Far from where it was expected: a ship that flies faster than
            // was known (with no damping a ship gains speed without end, and
            // under the wrapping edge it comes back from the other side), or
            // one not seen for a while. Its travel since says its speed.
            double dx = mx - st.body.x, dy = my - st.body.y;
            if (p.rules.edge == 1) {
                dx -= WORLD_W * std::floor(dx / WORLD_W + 0.5);
                dy -= WORLD_H * std::floor(dy / WORLD_H + 0.5);
            }
            dx /= frames, dy /= frames;
            if (dx * dx + dy * dy > 150.0 * 150.0) dx = dy = 0;
            st.body = BotBody{mx, my, dx, dy};
            st.seen_frames = 1;
        } else {
            bool coarse = p.g->xdiv != p.g->xmul;
            bool known = own_thrust[i] >= 0;
            double a = coarse ? 0.3 : 0.6, b = coarse ? 0.1 : 0.3;
            if (known) a *= 0.7, b *= 0.5;  // the model knows the keys: trust it more
            if (st.seen_frames < 3) a = 1.0, b = 0.6;
            st.body.x = pred.x + a * rx;
            st.body.y = pred.y + a * ry;
            st.body.vx = pred.vx + b * rx / frames;
            st.body.vy = pred.vy + b * ry / frames;
            ++st.seen_frames;
        }
        int turned = ((seen.heading - st.heading) % 40 + 60) % 40 - 20;
        st.turn = frames == 1 && turned >= -1 && turned <= 1 ? turned : 0;
        st.heading = seen.heading;
        // Inside the sun's deadly disc a ship is done for, whatever its
        // debris among the rays shows.
        bool in_sun = p.rules.sunon && bot_sun_distance(p, st.body.x, st.body.y) < p.death - 2.0;
        st.exploding = st.exploding || seen.exploding || in_sun;
    }

    // Shots: a streak continues a shot whose travel brings it to one of the
    // streak's ends.
    BotShotTrack next[BOT_MAX_SHOTS];
    int n = 0;
    bool used[BOT_MAX_SHOTS] = {};
    double px = double(p.g->xdiv) / p.g->xmul;  // world units a pixel is wide
    // Two shots fired a frame apart from a ship lie head to tail in one
    // line: they are seen as one streak, twice a shot's travel long. Such a
    // streak is cut in two, the second part looked at after the others.
    BotStreak streak[2 * BOT_MAX_STREAKS];
    int streaks = s.streaks;
    for (int i = 0; i < streaks; ++i) streak[i] = s.streak[i];
    for (int si = 0; si < streaks && n < BOT_MAX_SHOTS; ++si) {
        const BotStreak st = streak[si];
        double tol = 4.0 + 1.5 * px;
        int best = -1, best_head = 0;
        double best_d = tol * tol;
        BotBody best_pred;
        for (int k = 0; k < t.shots; ++k) {
            if (used[k]) continue;
            BotBody b = t.shot[k].body;
            for (int f = 0; f < frames; ++f) bot_shot_step(p, b, false);
            double d1 = dist2(b.x, b.y, st.x1, st.y1), d2 = dist2(b.x, b.y, st.x2, st.y2);
            double d = d1 < d2 ? d1 : d2;
            if (d < best_d) best_d = d, best = k, best_head = d1 < d2 ? 1 : 2, best_pred = b;
        }
        // A shot at the head end of a streak (1: x1, y1), flying from its
        // other end; null when there is no room for more.
        auto make = [&](const BotStreak& from, int head, int owner, int age, bool sure) -> BotShotTrack* {
            if (n >= BOT_MAX_SHOTS) return nullptr;
            BotShotTrack& o = next[n++];
            double hx = head == 1 ? from.x1 : from.x2, hy = head == 1 ? from.y1 : from.y2;
            double tx = head == 1 ? from.x2 : from.x1, ty = head == 1 ? from.y2 : from.y1;
            o.body = BotBody{hx, hy, hx - tx, hy - ty};
            o.owner = owner, o.age = age, o.sure = sure;
            o.fine = o.body, o.fixes = 1;
            return &o;
        };
        if (best >= 0) {
            used[best] = true;
            const BotShotTrack& old = t.shot[best];
            // The hypothesis of the other direction of the same streak goes too.
            for (int k = 0; k < t.shots; ++k)
                if (!t.shot[k].sure && k != best &&
                    dist2(t.shot[k].body.x, t.shot[k].body.y, old.body.x - old.body.vx, old.body.y - old.body.vy) < 9.0)
                    used[k] = true;
            double hx = best_head == 1 ? st.x1 : st.x2, hy = best_head == 1 ? st.y1 : st.y2;
            double ox = best_head == 1 ? st.x2 : st.x1, oy = best_head == 1 ? st.y2 : st.y1;
            double len = std::sqrt(dist2(hx, hy, ox, oy));
            double travel = std::sqrt(best_pred.vx * best_pred.vx + best_pred.vy * best_pred.vy);
            bool joined = frames == 1 && travel > 6.0 && len > 1.4 * travel + 2.0 * px && streaks < 2 * BOT_MAX_STREAKS;
            if (joined) {
                // This shot's part ends where it was; the rest is another.
                BotStreak rest{hx - best_pred.vx, hy - best_pred.vy, ox, oy, 0};
                streak[streaks++] = rest;
                if (best_head == 1) streak[si].x2 = rest.x1, streak[si].y2 = rest.y1;
                else streak[si].x1 = rest.x1, streak[si].y1 = rest.y1;
            }
            if (BotShotTrack* o = make(streak[si], best_head, old.owner, old.age + frames, true)) {
                // The fine course: moved on as the game moves the shot (the
                // sun lets go of the shots of an exploding ship), then drawn
                // a part of the way toward what is seen.
                bool pulled = old.owner < 2 ? !t.ship[old.owner].exploding
                                            : old.owner != OWNER_SUN && !t.ship[0].exploding && !t.ship[1].exploding;
                BotBody f = old.fine;
                for (int k = 0; k < frames; ++k) bot_shot_step(p, f, pulled);
                double rx = hx - f.x, ry = hy - f.y;
                // Far off it: the course starts again from this frame, as made.
                if (!(rx * rx + ry * ry > (3.0 + 2.0 * px) * (3.0 + 2.0 * px) || old.fixes < 1)) {
                    int m = old.fixes + 1;
                    double a = m < 3 ? 0.6 : 0.4, b = 1.0 / m < 0.15 ? 0.15 : 1.0 / m;
                    o->fine = BotBody{f.x + a * rx, f.y + a * ry, f.vx + b * rx / frames, f.vy + b * ry / frames};
                    o->fixes = m;
                }
            }
            continue;
        }
        // New: the end at a ship is where it left from.
        int owner = -1, tail = 0;
        for (int i = 0; i < 2; ++i) {
            const BotShipTrack& sh = t.ship[i];
            if (!sh.valid) continue;
            double r = 6.0 + 2.0 * px;
            if (dist2(sh.body.x, sh.body.y, st.x1, st.y1) < r * r) owner = i, tail = 1;
            else if (dist2(sh.body.x, sh.body.y, st.x2, st.y2) < r * r) owner = i, tail = 2;
            if (owner >= 0) break;
        }
        if (owner >= 0) {
            make(st, tail == 1 ? 2 : 1, owner, 1, true);
            continue;
        }
        double len2 = dist2(st.x1, st.y1, st.x2, st.y2);
        if (p.rules.sunon && len2 < 7.0 * 7.0 * px) {
            bool first_out = dist2(st.x1, st.y1, SUN_X, SUN_Y) > dist2(st.x2, st.y2, SUN_X, SUN_Y);
            make(st, first_out ? 1 : 2, OWNER_SUN, 1, true);
            continue;
        }
        make(st, 1, OWNER_UNKNOWN, 1, false);
        make(st, 2, OWNER_UNKNOWN, 1, false);
    }
    for (int i = 0; i < n; ++i) {
        if (next[i].owner == OWNER_SUN) flare_heading(p, next[i].body), next[i].fine = next[i].body;
        t.shot[i] = next[i];
    }
    t.shots = n;
}

void bot_track_hints(const BotTrack& t, const BotPhysics& p, int frames, const BotKeys keys[2], const bool known[2],
                     BotHint hint[2]) {
    for (int i = 0; i < 2; ++i) {
        const BotShipTrack& s = t.ship[i];
        hint[i].valid = s.valid;
        hint[i].exploding = s.exploding;
        // Where the next frame takes it: with the keys held, where known.
        BotBody b = s.body;
        int h = s.heading;
        double thrust = 0;
        if (known[i] && !s.exploding) {
            h = ((h + keys[i].turn) % 40 + 40) % 40;
            if (keys[i].thrust) thrust = bot_ship_type(i == 0 ? p.rules.one : p.rules.two).thrust;
        }
        for (int f = 0; f < frames; ++f) bot_ship_step(p, b, h, thrust);
        hint[i].x = b.x - 0.5;
        hint[i].y = b.y - 0.5;
        hint[i].heading = h;
        hint[i].slack = 1;
        const BotShipTrack& o = t.ship[1 - i];
        hint[i].debris = o.valid && o.exploding;
        hint[i].debris_x = o.body.x, hint[i].debris_y = o.body.y;
    }
}
