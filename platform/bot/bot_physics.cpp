// A frame of motion as the game computes it, in doubles: thrust along the
// new heading, the move, the edge rule (ships keep 20 units from the border,
// shots use the border itself), the sun's disc and pull (a change of speed of
// r / (r + SUNDIAM)^2 x GRAVITY, times SHOTWARP for shots), then damping
// (ships only).
#include "platform/bot/bot_model.h"

#include <cmath>

BotPhysics bot_physics(const BotRules& rules, const BotGeometry& g) {
    BotPhysics p;
    p.rules = rules;
    p.g = &g;
    p.damping = rules.damping / 1000.0;
    p.gravity = rules.gravity * (rules.gravsign > 0 ? 1.0 : rules.gravsign < 0 ? -1.0 : 0.0);
    p.sundiam = rules.sundiam;
    p.death = rules.sunsize + 20.0;
    return p;
}

double bot_sun_distance(const BotPhysics& p, double x, double y) {
    return std::sqrt((x - SUN_X) * (x - SUN_X) + (y - SUN_Y) * (y - SUN_Y)) + p.sundiam;
}

namespace {

void pull(const BotPhysics& p, BotBody& b, double d, double factor) {
    if (p.gravity == 0) return;
    double k = p.gravity * factor / (d * d);
    b.vx += (SUN_X - b.x) * k;
    b.vy += (SUN_Y - b.y) * k;
}

}  // namespace

bool bot_ship_step(const BotPhysics& p, BotBody& b, int h, double thrust) {
    if (thrust != 0) {
        b.vx += thrust * p.g->cos[h];
        b.vy += thrust * p.g->sin[h];
    }
    double nx = b.x + b.vx, ny = b.y + b.vy;
    int edge = p.rules.edge;
    if (edge == 1) {
        while (nx < 0) nx += WORLD_W;
        while (nx >= WORLD_W) nx -= WORLD_W;
        while (ny < 0) ny += WORLD_H;
        while (ny >= WORLD_H) ny -= WORLD_H;
    } else if (edge >= 2 && edge <= 4) {
        auto hit = [&](bool x_side) {
            if (edge == 2) (x_side ? b.vx : b.vy) = -(x_side ? b.vx : b.vy);
            else if (edge == 3) b.vx = b.vy = 0;
            else (x_side ? b.vx : b.vy) = 0;
        };
        if (nx < 20) nx = 20, hit(true);
        if (nx >= WORLD_W - 20) nx = WORLD_W - 21, hit(true);
        if (ny < 20) ny = 20, hit(false);
        if (ny >= WORLD_H - 20) ny = WORLD_H - 21, hit(false);
    }
    b.x = nx, b.y = ny;
    bool alive = true;
    if (p.rules.sunon) {
        double d = bot_sun_distance(p, b.x, b.y);
        alive = !(p.death > d);
        pull(p, b, d, 1.0);
    }
    b.vx *= p.damping;
    b.vy *= p.damping;
    return alive;
}

bool bot_shot_step(const BotPhysics& p, BotBody& b, bool pulled) {
    double nx = b.x + b.vx, ny = b.y + b.vy;
    int edge = p.rules.edge;
    if (edge == 1 || edge == 3) {
        if (nx < 0 || nx >= WORLD_W || ny < 0 || ny > WORLD_H) return false;
    } else if (edge == 2 || edge == 4) {
        double keep = edge == 2 ? -1.0 : 0.0;
        if (nx < 0) nx = 0, b.vx *= keep;
        if (nx >= WORLD_W) nx = WORLD_W - 1, b.vx *= keep;
        if (ny < 0) ny = 0, b.vy *= keep;
        if (ny >= WORLD_H) ny = WORLD_H - 1, b.vy *= keep;
    }
    // The game tests and pulls a shot at the place it moves from.
    if (pulled && p.rules.sunon) {
        double d = bot_sun_distance(p, b.x, b.y);
        if (p.rules.sunsize > d) return false;
        pull(p, b, d, p.rules.shotwarp);
    }
    b.x = nx, b.y = ny;
    return true;
}
