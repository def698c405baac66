// Deciding, each frame: where to point and when to fire (a shot launched
// from where the ship will be, at the heading it will have, simulated with
// the pull on it against where the other ship is going), and how to move
// (each way of holding the keys for the next frames, scored by the shots it
// runs into, the sun, the edges and the distance to the other ship).
#include "platform/bot/bot_plan.h"

#include <cmath>

BotSkill bot_skill(BotStrength s) {
    switch (s) {
        case BotStrength::easy: return {6, 3, 35, 5, false, false, false, 0.0, 8};
        case BotStrength::normal: return {2, 1, 70, 12, false, true, true, 3.0, 5};
        default: return {0, 0, 100, 22, true, true, true, 6.0, 3};
    }
}

namespace {

constexpr int MAX_T = 40;

double d2(double ax, double ay, double bx, double by) { return (ax - bx) * (ax - bx) + (ay - by) * (ay - by); }

// The other ship's course for the frames ahead, coasting.
void predict_target(const BotShipTrack& t, const BotPhysics& p, const BotSkill& k, int frames, BotBody* out) {
    BotBody b = t.body;
    BotPhysics q = p;
    if (!k.gravity) q.gravity = 0, q.damping = 1.0;
    if (!k.lead) b.vx = b.vy = 0;
    for (int i = 0; i < frames; ++i) {
        if (k.lead && !t.exploding) bot_ship_step(q, b, t.heading, 0.0);
        out[i] = b;
    }
}

// Whether a shot fired at heading h from ship body s (after its frame's
// motion) meets the target's course; target[j] is the target j frames after
// the launch frame. Returns the frame of the hit, or -1.
int shot_hits(const BotPhysics& p, const BotSkill& k, const BotBody& s, int h, double speed, const BotBody* target,
              int frames) {
    BotBody b{s.x, s.y, speed * p.g->cos[h] + s.vx, speed * p.g->sin[h] + s.vy};
    for (int j = 0; j < SHOT_FRAMES && j < frames; ++j) {
        BotBody before = b;
        if (!bot_shot_step(p, b, k.gravity)) return -1;
        const BotBody& e = target[j];
        double d = d2(before.x, before.y, e.x, e.y);
        if (d < HIT_RADIUS * HIT_RADIUS) return j;
        double mx = (before.x + b.x) / 2, my = (before.y + b.y) / 2;
        if (d < 40.0 * 40.0 && d2(mx, my, e.x, e.y) < HIT_RADIUS * HIT_RADIUS) return j;
    }
    return -1;
}

struct Aim {
    int turn = 0;     // the way to turn now
    bool fire = false;
    bool found = false;
};

Aim aim(const BotTrack& now, const BotTrack& view, const BotPhysics& p, int me, const BotSkill& k, BotRandom& rng) {
    Aim a;
    const BotShipTrack& my = now.ship[me];
    const BotShipTrack& them = view.ship[1 - me];
    if (!my.valid || !them.valid || them.exploding) return a;
    int type = me == 0 ? p.rules.one : p.rules.two;
    double speed = bot_ship_type(type).shot_speed;
    BotBody target[MAX_T + 12];
    int lag = now.ship[1 - me].valid ? k.reaction_frames : 0;
    predict_target(them, p, k, MAX_T + 12, target);
    // Turning d steps one way and then firing: the first d that hits.
    for (int d = 0; d <= 10; ++d) {
        for (int dir = 1; dir >= -1; dir -= 2) {
            if (d == 0 && dir < 0) continue;
            BotBody s = my.body;
            // The ship coasts while it turns; the shot leaves in the frame the
            // turn ends.
            int h = ((my.heading + dir * d) % 40 + 40) % 40;
            for (int i = 0; i <= d; ++i) bot_ship_step(p, s, ((my.heading + dir * i) % 40 + 40) % 40, 0.0);
            int from = d + 1 + lag;
            if (from >= MAX_T) continue;
            if (shot_hits(p, k, s, h, speed, target + from, MAX_T + 12 - from) >= 0) {
                a.found = true;
                a.turn = d == 0 ? 0 : dir;
                // A careless player fires a step early.
                a.fire = d == 0 || (d == 1 && k.aim_error > 0 && rng.below(100) < 30);
                if (d == 1 && a.fire) a.turn = 0;
                return a;
            }
        }
    }
    // No shot meets it soon: turn toward where it is.
    double dx = them.body.x - my.body.x, dy = them.body.y - my.body.y;
    double want = std::atan2(-dy / p.g->aspect, dx) * 40.0 / (2 * M_PI);
    int hw = (int(std::lround(want)) % 40 + 40) % 40;
    int diff = ((hw - my.heading) % 40 + 40) % 40;
    a.turn = diff == 0 ? 0 : diff <= 20 ? 1 : -1;
    return a;
}

// The cost of holding turn and thrust for the frames ahead.
double course_cost(const BotTrack& now, const BotTrack& view, const BotPhysics& p, int me, const BotSkill& k,
                   int turn, bool thrust, int aim_turn) {
    const BotShipTrack& my = now.ship[me];
    int type = me == 0 ? p.rules.one : p.rules.two;
    double power = bot_ship_type(type).thrust;
    BotBody b = my.body;
    int h = my.heading;
    double cost = 0;
    // The shots that can hit this ship, moved along with it.
    BotBody shots[BOT_MAX_SHOTS];
    bool alive[BOT_MAX_SHOTS];
    bool pulled[BOT_MAX_SHOTS];
    int n = 0;
    for (int i = 0; i < view.shots; ++i) {
        const BotShotTrack& s = view.shot[i];
        if (s.owner == me) continue;
        if (s.owner == OWNER_SUN && !k.flares) continue;
        shots[n] = s.body;
        pulled[n] = k.gravity && s.owner != OWNER_SUN && !view.ship[1 - me].exploding;
        alive[n] = true;
        // What the view lags is made up by moving the shots on.
        for (int f = 0; f < k.reaction_frames && alive[n]; ++f) alive[n] = bot_shot_step(p, shots[n], pulled[n]);
        ++n;
    }
    BotPhysics q = p;
    if (!k.gravity) q.gravity = p.gravity * 0.5;
    double hit_r = HIT_RADIUS + k.margin;
    for (int t = 1; t <= k.lookahead; ++t) {
        // Holding the turn for a few frames, then straight on; thrust the same.
        int hold = 4;
        if (t <= hold) h = ((h + turn) % 40 + 40) % 40;
        bool th = thrust && t <= 6;
        BotBody before = b;
        bool ok = bot_ship_step(q, b, h, th ? power : 0.0);
        double weight = 1.0 + double(k.lookahead - t) / k.lookahead;
        if (!ok) {
            cost += 5000 * weight;
            break;
        }
        if (p.rules.sunon) {
            double ds = bot_sun_distance(p, b.x, b.y) - p.death;
            if (ds < 30) cost += (30 - ds) * 8 * weight;
        }
        if (p.rules.edge >= 2 && p.rules.edge <= 4) {
            double e = std::fmin(std::fmin(b.x, WORLD_W - b.x), std::fmin(b.y, WORLD_H - b.y));
            if (e < 50) cost += (50 - e) * 0.3;
        }
        for (int i = 0; i < n; ++i) {
            if (!alive[i]) continue;
            BotBody s0 = shots[i];
            alive[i] = bot_shot_step(p, shots[i], pulled[i]);
            double d = d2(s0.x, s0.y, before.x, before.y);
            double mx = (s0.x + shots[i].x) / 2, my2 = (s0.y + shots[i].y) / 2;
            double dm = d2(mx, my2, before.x, before.y);
            double r = d < dm ? d : dm;
            if (r < hit_r * hit_r) cost += 3000 * weight / t;
            else if (r < (hit_r + 15) * (hit_r + 15)) cost += 40 * weight / t;
        }
    }
    // Distance to the other ship: close enough to hit, not so close it cannot miss.
    const BotShipTrack& them = view.ship[1 - me];
    if (them.valid) {
        double d = std::sqrt(d2(b.x, b.y, them.body.x, them.body.y));
        if (d > 260) cost += (d - 260) * 0.15;
        if (d < 90) cost += (90 - d) * 0.4;
    }
    double speed = std::sqrt(b.vx * b.vx + b.vy * b.vy);
    if (speed > 5) cost += (speed - 5) * 6;
    if (turn != aim_turn) cost += 12;
    if (thrust) cost += 1.5;
    return cost;
}

}  // namespace

BotKeys bot_plan(const BotTrack& now, const BotTrack& view, const BotPhysics& p, int me, const BotSkill& k,
                 BotRandom& rng) {
    BotKeys keys;
    const BotShipTrack& my = now.ship[me];
    if (!my.valid || my.exploding) return keys;
    Aim a = aim(now, view, p, me, k, rng);
    double best = 1e18;
    for (int thrust = 0; thrust <= 1; ++thrust)
        for (int turn = -1; turn <= 1; ++turn) {
            double c = course_cost(now, view, p, me, k, turn, thrust != 0, a.turn);
            if (c < best) best = c, keys.turn = turn, keys.thrust = thrust != 0;
        }
    int err = k.aim_error ? rng.below(2 * k.aim_error + 1) - k.aim_error : 0;
    if (err != 0 && rng.below(100) < 40) keys.turn = err > 0 ? 1 : -1;
    keys.fire = a.fire && keys.turn == a.turn && rng.below(100) < k.fire_percent;
    return keys;
}
