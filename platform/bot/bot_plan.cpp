// Deciding, each frame: where to point and when to fire (a shot launched
// from where the ship will be, at the heading it will have, simulated with
// the pull on it against where the other ship is going), and how to move
// (each way of holding the keys for the next frames, scored by the shots it
// runs into, the sun, the edges and the distance to the other ship).
#include "platform/bot/bot_plan.h"

#include <cmath>

BotSkill bot_skill(BotStrength s) {
    switch (s) {
        case BotStrength::easy: return {8, 3, 80, 25, 5, false, false, false, 0.0, 8, 80, 220, false, false, 0, 0, false};
        case BotStrength::normal: return {6, 2, 45, 60, 12, true, true, true, 3.0, 5, 100, 260, true, true, 0, 0, false};
        default: return {0, 0, 0, 100, 22, true, true, true, 20.0, 3, 220, 360, true, true, 2, 4, true};
    }
}

namespace {

constexpr int MAX_T = 40;
constexpr double FLARE_ZONE = 70;  // units beyond the sun's deadly disc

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
    double last = 1e18;
    for (int j = 0; j < SHOT_FRAMES && j < frames; ++j) {
        BotBody before = b;
        if (!bot_shot_step(p, b, k.gravity)) return -1;
        const BotBody& e = target[j];
        double d = d2(before.x, before.y, e.x, e.y);
        // Past its closest approach, well clear: it will not come back.
        if (d > last && d > 60.0 * 60.0) return -1;
        last = d;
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

Aim aim(const BotTrack& now, const BotTrack& view, const BotPhysics& p, int me, const BotSkill& k, int offset) {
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
                // A careless player points a little wide of the solution.
                int diff = ((dir * d + offset) % 40 + 60) % 40 - 20;
                a.found = true;
                a.turn = diff > 0 ? 1 : diff < 0 ? -1 : 0;
                a.fire = diff == 0;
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

// A way to fly the next frames: turn one way for some frames, thrusting
// from some frame on for a while.
struct Manoeuvre {
    int turn, turn_frames, thrust_from, thrust_frames;
};
constexpr Manoeuvre MANOEUVRES[] = {
    {0, 0, 99, 0},  {0, 0, 0, 6},   {0, 0, 0, 14},  {1, 3, 99, 0},  {-1, 3, 99, 0}, {1, 3, 0, 8},
    {-1, 3, 0, 8},  {1, 6, 3, 8},   {-1, 6, 3, 8},  {1, 10, 6, 10}, {-1, 10, 6, 10}, {1, 20, 10, 10},
    {-1, 20, 10, 10}, {1, 1, 0, 10},  {-1, 1, 0, 10},
};
// More ways for a careful player out of the way of a shot: turning a
// little, then thrusting hard.
constexpr Manoeuvre MORE_MANOEUVRES[] = {
    {1, 2, 0, 20}, {-1, 2, 0, 20}, {1, 4, 1, 20}, {-1, 4, 1, 20}, {1, 7, 3, 20}, {-1, 7, 3, 20},
    {1, 10, 8, 20}, {-1, 10, 8, 20}, {0, 0, 0, 22},
};

// The shots that can hit this ship, as the view shows them, moved on by
// the frames the view lags; and one the other ship could fire now.
constexpr int MAX_LOOK = 32;
constexpr int MAX_FAN = 2;
constexpr int MAX_AHEAD = 4;
constexpr int AHEAD_STEP = 3;  // frames between the shots foreseen
constexpr int MAX_THREATS = BOT_MAX_SHOTS + 1 + 2 * MAX_FAN + MAX_AHEAD;
struct Threats {
    BotBody shot[MAX_THREATS];
    bool pulled[MAX_THREATS];
    int pulled_for = 1 << 20;  // frames the shots of the other ship stay pulled: it explodes then
    double weight[MAX_THREATS];
    int life[MAX_THREATS];
    int start[MAX_THREATS];  // frames of the plan before it is fired (0: in flight or fired now)
    int n = 0;
    int seen = 0;  // of them, shots in flight (the rest: those the other ship could fire)
    // Where each is at the start of frame t of the plan (t = 1..), and its
    // midpoint over that frame; frames[i]: how many frames it lives on.
    float x[MAX_THREATS][MAX_LOOK + 1], y[MAX_THREATS][MAX_LOOK + 1];
    float mx[MAX_THREATS][MAX_LOOK + 1], my[MAX_THREATS][MAX_LOOK + 1];
    int frames[MAX_THREATS];
};

// Each threat's path over the frames of the plan, once for every manoeuvre.
void threat_paths(const BotPhysics& p, const BotSkill& k, Threats& t) {
    int look = k.lookahead < MAX_LOOK ? k.lookahead : MAX_LOOK;
    for (int i = 0; i < t.n; ++i) {
        BotBody b = t.shot[i];
        int f = 0;
        for (int step = 1; step <= look && step <= t.life[i] + t.start[i]; ++step) {
            if (step <= t.start[i]) {
                // Not fired yet: nowhere near.
                t.x[i][step] = t.y[i][step] = t.mx[i][step] = t.my[i][step] = 1e6f;
                continue;
            }
            BotBody before = b;
            bool alive = bot_shot_step(p, b, t.pulled[i] && step <= t.pulled_for);
            t.x[i][step] = float(before.x), t.y[i][step] = float(before.y);
            t.mx[i][step] = float((before.x + b.x) / 2), t.my[i][step] = float((before.y + b.y) / 2);
            f = step;
            if (!alive) break;
        }
        t.frames[i] = f;
    }
}

void gather_threats(const BotTrack& view, const BotPhysics& p, int me, const BotSkill& k, Threats& t) {
    t.n = 0;
    if (!k.dodge) return;
    bool them_exploding = view.ship[1 - me].exploding;
    // One of this seat's own shots about to hit the other ship: from then
    // on the sun lets go of the other ship's shots, which fly straight.
    t.pulled_for = 1 << 20;
    const BotShipTrack& target = view.ship[1 - me];
    if (k.fine && k.gravity && p.rules.sunon && p.gravity != 0 && target.valid && !them_exploding) {
        BotBody course[MAX_LOOK + 1];
        predict_target(target, p, k, MAX_LOOK + 1, course);
        for (int i = 0; i < view.shots; ++i) {
            const BotShotTrack& s = view.shot[i];
            if (s.owner != me) continue;
            BotBody b = s.fine;
            int life = SHOT_FRAMES - s.age;
            for (int j = 0; j < MAX_LOOK && j < life && j < t.pulled_for; ++j) {
                BotBody before = b;
                if (!bot_shot_step(p, b, true)) break;
                const BotBody& e = course[j];
                double mx = (before.x + b.x) / 2, my = (before.y + b.y) / 2;
                if (d2(before.x, before.y, e.x, e.y) < (HIT_RADIUS - 3) * (HIT_RADIUS - 3) ||
                    d2(mx, my, e.x, e.y) < (HIT_RADIUS - 3) * (HIT_RADIUS - 3)) {
                    t.pulled_for = j + 1;
                    break;
                }
            }
        }
    }
    for (int i = 0; i < view.shots && t.n < BOT_MAX_SHOTS; ++i) {
        const BotShotTrack& s = view.shot[i];
        if (s.owner == me) continue;
        if (s.owner == OWNER_SUN && !k.flares) continue;
        BotBody b = k.fine ? s.fine : s.body;
        bool pulled = k.gravity && s.owner != OWNER_SUN && !them_exploding;
        bool alive = true;
        for (int f = 0; f < k.reaction_frames && alive; ++f) alive = bot_shot_step(p, b, pulled);
        if (!alive) continue;
        t.shot[t.n] = b;
        t.pulled[t.n] = pulled;
        t.weight[t.n] = s.sure ? 1.0 : 0.6;
        t.life[t.n] = s.owner == OWNER_SUN ? 400 : SHOT_FRAMES - s.age - k.reaction_frames + 1;
        t.start[t.n] = 0;
        ++t.n;
    }
    t.seen = t.n;
    // Standing in the other ship's line of fire: the shot it would fire now
    // (and, for a careful player, those it would fire a turn or two later).
    const BotShipTrack& them = view.ship[1 - me];
    if (k.gravity && them.valid && !them.exploding) {
        int type = me == 0 ? p.rules.two : p.rules.one;
        double speed = bot_ship_type(type).shot_speed;
        BotBody b = them.body;
        for (int d = -k.fan; d <= k.fan && t.n < MAX_THREATS; ++d) {
            int h = (them.heading + d + 40) % 40;
            t.shot[t.n] = BotBody{b.x, b.y, speed * p.g->cos[h] + b.vx, speed * p.g->sin[h] + b.vy};
            t.pulled[t.n] = true;
            t.weight[t.n] = d == 0 ? 0.3 : 0.2;
            t.life[t.n] = SHOT_FRAMES;
            t.start[t.n] = 0;
            ++t.n;
        }
        // And those it could fire in the frames ahead, from where it is
        // going, at the heading its turn takes it to: a player that sprays
        // shots as it turns sweeps its line of fire over the field.
        int ahead = k.fire_ahead < MAX_AHEAD ? k.fire_ahead : MAX_AHEAD;
        BotBody course[MAX_AHEAD * AHEAD_STEP];
        predict_target(them, p, k, ahead * AHEAD_STEP, course);
        for (int j = 1; j <= ahead && t.n < MAX_THREATS; ++j) {
            int f = j * AHEAD_STEP;
            const BotBody& from = course[f - 1];
            int h = ((them.heading + them.turn * f) % 40 + 40) % 40;
            t.shot[t.n] = BotBody{from.x, from.y, speed * p.g->cos[h] + from.vx, speed * p.g->sin[h] + from.vy};
            t.pulled[t.n] = true;
            t.weight[t.n] = 0.3;
            t.life[t.n] = SHOT_FRAMES;
            t.start[t.n] = f;
            ++t.n;
        }
    }
}

double course_cost(const BotTrack& now, const BotTrack& view, const BotPhysics& p, int me, const BotSkill& k,
                   const Threats& threats, const Manoeuvre& m, const Aim& aim) {
    int aim_turn = aim.turn;
    const BotShipTrack& my = now.ship[me];
    int type = me == 0 ? p.rules.one : p.rules.two;
    double power = bot_ship_type(type).thrust;
    BotBody b = my.body;
    int h = my.heading;
    double cost = 0;
    BotPhysics q = p;
    if (k.lookahead < 8) q.gravity = p.gravity * 0.5;  // an easy player misjudges the pull
    double hit_r = HIT_RADIUS + k.margin;
    int look = k.lookahead < MAX_LOOK ? k.lookahead : MAX_LOOK;
    // The debris of an exploding ship stays in the picture: a ship that
    // flies into it would be hard to tell from a second explosion.
    const BotShipTrack& other = now.ship[1 - me];
    bool debris = other.valid && other.exploding;
    constexpr double DEBRIS = 80;
    for (int t = 1; t <= look; ++t) {
        if (t <= m.turn_frames) h = ((h + m.turn) % 40 + 40) % 40;
        bool th = t > m.thrust_from && t <= m.thrust_from + m.thrust_frames;
        BotBody before = b;
        bool ok = bot_ship_step(q, b, h, th ? power : 0.0);
        double weight = 1.0 + double(k.lookahead - t) / k.lookahead;
        if (!ok) {
            cost += 5000 * weight;
            break;
        }
        if (p.rules.sunon) {
            double ds = bot_sun_distance(p, b.x, b.y) - p.death;
            if (ds < 40) cost += (40 - ds) * 8 * weight;
            // Flares leave the centre unseen among the rays and are close
            // before they can be dodged: a careful player keeps off.
            if (k.fan > 0 && p.rules.sunshots > 0 && ds < FLARE_ZONE) cost += (FLARE_ZONE - ds) * 2 * weight;
        }
        // Closing right in (near 0) on a ship that sits by the border goes
        // to the border too.
        if (p.rules.edge >= 2 && p.rules.edge <= 4 && k.near > 0) {
            double e = std::fmin(std::fmin(b.x, WORLD_W - b.x), std::fmin(b.y, WORLD_H - b.y));
            if (e < 50) cost += (50 - e) * 0.3;
        }
        if (debris && d2(b.x, b.y, other.body.x, other.body.y) < DEBRIS * DEBRIS) cost += 300 * weight;
        // The game moves player 1 and its shots, then player 2 and its
        // shots: player 2's shots meet player 1 where it is after its move,
        // player 1's meet player 2 where it was before.
        const BotBody& at = me == 0 ? b : before;
        for (int i = 0; i < threats.n; ++i) {
            if (t > threats.frames[i]) continue;
            double d = d2(threats.x[i][t], threats.y[i][t], at.x, at.y);
            double dm = d2(threats.mx[i][t], threats.my[i][t], at.x, at.y);
            double r = d < dm ? d : dm;
            if (r < hit_r * hit_r) {
                // A careful player keeps its margin, but where no course
                // keeps all of it, the one that passes widest.
                double f = 1.0;
                if (k.fine) {
                    double rr = std::sqrt(r), in = HIT_RADIUS + 3;
                    if (rr > in) f = 1.0 - 0.9 * (rr - in) / (hit_r - in);
                }
                cost += 3000 * weight * threats.weight[i] / t * f;
            }
            else if (r < (hit_r + 15) * (hit_r + 15)) cost += 40 * weight * threats.weight[i] / t;
        }
    }
    // Distance to the other ship: far enough to see shots coming, near
    // enough to hit.
    const BotShipTrack& them = view.ship[1 - me];
    if (them.valid) {
        double d = std::sqrt(d2(b.x, b.y, them.body.x, them.body.y));
        if (d > k.far) cost += (d - k.far) * 0.15;
        if (d < k.near) cost += (k.near - d) * 0.4;
        // No shot of its lines meets the other ship from here: close in,
        // where a heading's step is narrower than the ship.
        if (k.hunt && (!aim.found || k.near < 100) && !them.exploding && d > k.near) {
            cost += (d - k.near) * 0.3;
            // Behind the sun from here, where shots die: round it first.
            if (p.rules.sunon) {
                double sx = SUN_X - b.x, sy = SUN_Y - b.y, tx = them.body.x - b.x, ty = them.body.y - b.y;
                double along = (sx * tx + sy * ty) / (d * d + 1e-9);
                if (along > 0 && along < 1) {
                    double off = std::fabs(sx * ty - sy * tx) / (d + 1e-9);
                    double clear = p.rules.sunsize + HIT_RADIUS + 20.0;
                    if (off < clear) cost += (clear - off) * 2;
                }
            }
        }
    }
    double speed = std::sqrt(b.vx * b.vx + b.vy * b.vy);
    if (speed > 5) cost += (speed - 5) * 6;
    int first_turn = m.turn_frames > 0 ? m.turn : 0;
    if (first_turn != aim_turn) cost += 12;
    if (m.thrust_from == 0 && m.thrust_frames > 0) cost += 1.5;
    return cost;
}

}  // namespace

BotKeys bot_plan(const BotTrack& now, const BotTrack& view, const BotPhysics& p, int me, const BotSkill& k,
                 BotRandom& rng, int aim_offset) {
    BotKeys keys;
    const BotShipTrack& my = now.ship[me];
    if (!my.valid) return keys;
    // Seen exploding: turning shows whether it is (an exploding ship
    // does not turn), and does nothing if it is.
    if (my.exploding) {
        keys.turn = 1;
        return keys;
    }
    Aim a = aim(now, view, p, me, k, aim_offset);
    Threats threats;
    gather_threats(view, p, me, k, threats);
    threat_paths(p, k, threats);
    double best = 1e18;
    constexpr int FEW = sizeof MANOEUVRES / sizeof MANOEUVRES[0];
    // The hard ways, to get out of the way of shots in flight.
    int count = FEW + (k.fine && threats.seen > 0 ? int(sizeof MORE_MANOEUVRES / sizeof MORE_MANOEUVRES[0]) : 0);
    for (int i = 0; i < count; ++i) {
        const Manoeuvre& m = i < FEW ? MANOEUVRES[i] : MORE_MANOEUVRES[i - FEW];
        double c = course_cost(now, view, p, me, k, threats, m, a);
        if (c < best) {
            best = c;
            keys.turn = m.turn_frames > 0 ? m.turn : 0;
            keys.thrust = m.thrust_from == 0 && m.thrust_frames > 0;
        }
    }

    keys.fire = a.fire && keys.turn == a.turn && rng.below(100) < k.fire_percent;
    return keys;
}
