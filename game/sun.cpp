// The sun at the centre of the playfield: its flickering rays, its pull on
// ships and shots, the disc that kills ships and swallows shots, and the
// flares it throws more and more often as the match goes on.
#include "game/sun.h"

#include "game/draw.h"
#include "game/settings.h"
#include "game/sfx.h"
#include "game/ship.h"
#include "platform/dos.h"
#include "video/modes.h"

#include <cmath>

int16_t flare_countdown;
uint16_t ray_group;
uint16_t ring_full;

namespace {

constexpr int16_t RAYS_PER_GROUP = 5;
constexpr int16_t RAY_SEGMENTS = 50;
// A ship dies this much further out than a shot is swallowed.
constexpr int16_t SHIP_REACH = 20;

double centre_x() { return double(world_width / 2); }
double centre_y() { return double(world_height / 2); }

// The distance from the centre, softened by SUNDIAM.
double sun_distance(double x, double y) {
    double dx = x - centre_x(), dy = y - centre_y();
    return std::sqrt(dx * dx + dy * dy) + double(settings.sundiam);
}

// Not an inverse square: the change has the size r / (r + SUNDIAM)^2 × factor.
void pull(double x, double y, double d, double& vx, double& vy, double factor) {
    if (settings.gravsign == 0) return;
    double d2 = d * d;
    // With SUNDIAM 0 a body exactly on the centre has no direction to be
    // pulled in: 0 / 0 would make its speed and then its position no number.
    if (d2 == 0) return;
    double ax = (centre_x() - x) / d2 * factor;
    double ay = (centre_y() - y) / d2 * factor;
    if (settings.gravsign > 0) {
        vx += ax;
        vy += ay;
    } else {
        vx -= ax;
        vy -= ay;
    }
}

}  // namespace

void sun_ship_test(ship_state* ship) {
    double d = sun_distance(ship->x, ship->y);
    if (double(int16_t(settings.sunsize + SHIP_REACH)) > d) {
        ship->explode_count = EXPLODE_FRAMES;
        sfx_play(int16_t(130 + rand_below(3)));
        if (ship->score > 0) --ship->score;
    }
    // Also in the frame in which the sun destroys the ship.
    pull(ship->x, ship->y, d, ship->vx, ship->vy, settings.gravity_f);
}

void sun_shot_test(shot_state* shot) {
    double d = sun_distance(shot->x, shot->y);
    if (double(settings.sunsize) > d) shot->life = 0;
    pull(shot->x, shot->y, d, shot->vx, shot->vy, settings.gravity_f * double(settings.shotwarp));
}

void sun_update(int16_t fire_allowed) {
    if (settings.sunon == 0) return;
    const double cx = centre_x(), cy = centre_y();
    int16_t* group = sunray_ring + ray_group * RAYS_PER_GROUP * 4;
    // The rays drawn ten calls ago, perhaps in an earlier match on a screen
    // cleared since: drawing them in the background colour is then harmless.
    if (ring_full) {
        for (int16_t j = 0; j < RAYS_PER_GROUP; ++j) {
            const int16_t* r = group + j * 4;
            bpgraf_line(r[0], r[1], r[2], r[3], settings.bgcolor);
        }
    }
    for (int16_t j = 0; j < RAYS_PER_GROUP; ++j) {
        int16_t a = rand_below(40);
        int16_t length = int16_t(settings.sunsize + rand_below(10));
        int16_t colour = fire_colors[rand_below(8)];
        int16_t* r = group + j * 4;
        r[0] = int16_t(cx);
        r[1] = int16_t(cy);
        r[2] = world_coord(cx + heading_cos[a] * length);
        r[3] = world_coord(cy + heading_sin[a] * length);
        bpgraf_line(r[0], r[1], r[2], r[3], colour);
    }
    bpgraf_flush();
    ++ray_group;
    if (ray_group * RAYS_PER_GROUP >= RAY_SEGMENTS) {
        ray_group = 0;
        ring_full = 1;
    }

    // The next flare's direction is drawn every call, fired or not.
    sun_record.heading = rand_below(40);
    if (fire_allowed) {
        // A chance of about 1 in (countdown / 50 + 1): 2% at the start of
        // play, every frame once the countdown is below 50.
        int16_t fire = int16_t(int32_t(dos_rand()) * (flare_countdown / 50 + 1) / 32768 == 0);
        shots_update(&sun_record, fire);
    }
    if (flare_countdown != 0) --flare_countdown;
}
