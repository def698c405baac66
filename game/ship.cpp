// Ships and shots: the set-up of a match and what one frame does to a ship
// and to the shots of a ship or of the sun: keys, turning, thrust, motion,
// the edge rules, drawing, explosions, hits and scoring.
#include "game/ship.h"

#include "config/kcfg.h"
#include "diag/abort.h"
#include "game/draw.h"
#include "game/settings.h"
#include "game/sfx.h"
#include "game/sun.h"
#include "input/keyboard.h"
#include "platform/dos.h"
#include "video/modes.h"

#include <cmath>

ship_state players[2];
ship_state sun_record;
const int16_t fire_colors[8] = {12, 12, 12, 14, 4, 4, 15, 13};

namespace {

struct ship_type_row {
    double thrust;
    int16_t shot_count;
    double shot_speed;
};
// Indexed by shiptype - 1: asteroids, pitchfork.
const ship_type_row SHIP_TYPES[2] = {{1.3, 4, 15.0}, {0.8, 5, 20.0}};

constexpr int16_t DEBRIS_LINES = 10;
constexpr double DEBRIS_DRAG = 0.9;
constexpr double HIT_RADIUS = 15.0;
// A shot this close may have jumped over the ship since the last frame: its
// streak's midpoint is tested as well.
constexpr double MIDPOINT_REACH = 40.0;
// Beyond this many world sizes out, wrapping takes the remainder at once.
constexpr double FAR_OUT = 1024.0;

// The scan code of one of the player's keys. A word that is no scan code
// (config.ini can hold anything in the words the game does not bind) reads as
// a key that is never down.
bool key_down(const ship_state* ship, int word) {
    uint16_t sc = kcfg_key(ship->keys, word);
    return sc < 128 && (key_state[sc] & 1);
}

// Brings v to 0 <= v < size by whole steps of size. A ship far outside the world
// (DAMPING above 1000 lets speeds grow without end, a SUNDIAM of 0 or below
// lets the pull blow up near the centre) is first reduced with fmod, which
// gives the same value the steps would, where they would take millions of
// passes or never end (infinity, or a number too large for a step to change).
void wrap(double& v, double size) {
    if (!(std::fabs(v) < FAR_OUT * size)) v = std::fmod(v, size);
    while (v < 0) v += size;
    while (v >= size) v -= size;
}

// Keeps a ship 20 units inside the border under the bounce, stop and graze
// rules; wraps it under the wrap rule. Other EDGE values leave it alone.
void ship_edges(ship_state* ship, double& nx, double& ny) {
    const double w = world_width, h = world_height;
    const int16_t edge = settings.edge;
    if (edge == 1) {
        wrap(nx, w);
        wrap(ny, h);
        return;
    }
    if (edge < 2 || edge > 4) return;
    auto touch = [&](double& along) {
        if (edge == 2) {
            along = -along;
        } else if (edge == 3) {
            ship->vx = 0;
            ship->vy = 0;
        } else {
            along = 0;
        }
    };
    if (nx < SHIP_MARGIN) {
        nx = SHIP_MARGIN;
        touch(ship->vx);
    }
    if (nx >= w - SHIP_MARGIN) {
        nx = w - SHIP_MARGIN - 1;
        touch(ship->vx);
    }
    if (ny < SHIP_MARGIN) {
        ny = SHIP_MARGIN;
        touch(ship->vy);
    }
    if (ny >= h - SHIP_MARGIN) {
        ny = h - SHIP_MARGIN - 1;
        touch(ship->vy);
    }
}

// Shots meet the border itself. Under wrap and stop they die there (the
// bottom test is > rather than >=: a shot exactly on y = world_height lives
// on); under bounce and graze each border touched plays cue 140.
void shot_edges(shot_state& s, double& nx, double& ny) {
    const double w = world_width, h = world_height;
    const int16_t edge = settings.edge;
    if (edge == 1 || edge == 3) {
        if (nx < 0 || nx >= w || ny < 0 || ny > h) s.life = 0;
        return;
    }
    if (edge != 2 && edge != 4) return;
    auto touch = [&](double& along) {
        along = edge == 2 ? -along : 0;
        sfx_play(140);
    };
    if (nx < 0) {
        nx = 0;
        touch(s.vx);
    }
    if (nx >= w) {
        nx = w - 1;
        touch(s.vx);
    }
    if (ny < 0) {
        ny = 0;
        touch(s.vy);
    }
    if (ny >= h) {
        ny = h - 1;
        touch(s.vy);
    }
}

double distance(double x0, double y0, double x1, double y1) {
    return std::sqrt((x0 - x1) * (x0 - x1) + (y0 - y1) * (y0 - y1));
}

bool shot_hits(const shot_state& s, double nx, double ny, const ship_state& target) {
    if (target.explode_count != 0) return false;
    double d = distance(s.x, s.y, target.x, target.y);
    if (d < HIT_RADIUS) return true;
    if (d >= MIDPOINT_REACH) return false;
    return distance((s.x + nx) / 2, (s.y + ny) / 2, target.x, target.y) < HIT_RADIUS;
}

void launch(ship_state* rec, shot_state& s) {
    if (rec == &sun_record) {
        s.life = int16_t(150 + rand_below(150));
        sfx_play(112);
    } else {
        sfx_play(rec == &players[0] ? 110 : 111);
        s.life = SHOT_LIFE;
    }
    s.vx = rec->shot_speed * heading_cos[rec->heading] + rec->vx;
    s.vy = rec->shot_speed * heading_sin[rec->heading] + rec->vy;
    s.x = s.px = rec->x;
    s.y = s.py = rec->y;
}

}  // namespace

int16_t rand_below(int16_t n) { return int16_t(int32_t(dos_rand()) * n / 32768); }

int16_t world_coord(double v) {
    if (v > -32769.0 && v < 32768.0) return int16_t(v);
    // Beyond 16 bits the conversion has no result: hold the nearest end.
    if (v >= 32768.0) return INT16_MAX;
    return INT16_MIN;  // also no number at all
}

void match_reset() {
    const int32_t m = world_width / 25;
    for (int p = 0; p < 2; ++p) {
        ship_state& s = players[p];
        s.explode_count = 0;
        s.x = double(m + (world_width / 4 - m) * int32_t(dos_rand()) / 32768);
        // The vertical range also starts at the margin taken from the width.
        s.y = double(m + (world_height / 4 - m) * int32_t(dos_rand()) / 32768);
        s.vx = s.vy = 0;
        s.heading = 15;
        s.color = 10;
        s.shiptype = 1;
        s.inputtype = 1;
        s.thrust = 1.5;
        s.keys = p == 0 ? KCFG_KEY1 : KCFG_KEY2;
        if (p == 0) {
            s.shiptype = settings.one;
        } else {
            s.heading = 35;
            s.x = world_width - s.x;
            s.y = world_height - s.y;
            s.color = 12;
            s.shiptype = settings.two;
        }
        // An unknown type keeps the values above; drawing it stops the program.
        if (s.shiptype == 1 || s.shiptype == 2) {
            const ship_type_row& t = SHIP_TYPES[s.shiptype - 1];
            s.thrust = t.thrust;
            s.shot_count = t.shot_count;
            s.shot_speed = t.shot_speed;
        }
        shots_clear(&s);
    }
    sun_record.x = world_width / 2;
    sun_record.y = world_height / 2;
    sun_record.shot_count = settings.sunshots;
    sun_record.shot_speed = 3.0;
    shots_clear(&sun_record);
}

void shots_clear(ship_state* rec) {
    for (shot_state& s : rec->shot) s.life = 0;
}

void ship_update(ship_state* ship) {
    int16_t turn = 0;
    bool thrusting = false;
    int16_t firing = 0;
    if (ship->explode_count == 0) {
        if (ship->inputtype != 1) {
            ab_setclue("unkn inputtype");
            ab_exit(AB_GENERIC);
        }
        if (key_down(ship, KEY_LEFT_W)) turn = 1;
        if (key_down(ship, KEY_RIGHT_W)) turn = -1;
        thrusting = key_down(ship, KEY_THRUST_W);
        if (key_down(ship, KEY_FIRE_W)) {
            firing = 1;
            // The next shot needs a new make code: a new press or the
            // keyboard's own repeat while the key is held.
            key_state[kcfg_key(ship->keys, KEY_FIRE_W)] = 0;
        }
    }

    int16_t h = int16_t(ship->heading + turn);
    while (h >= 40) h -= 40;
    while (h < 0) h += 40;
    if (thrusting) {
        ship->vx += ship->thrust * heading_cos[h];
        ship->vy += ship->thrust * heading_sin[h];
    }
    double nx = ship->x + ship->vx;
    double ny = ship->y + ship->vy;
    ship_edges(ship, nx, ny);

    bpgraf_putship(world_coord(ship->x), world_coord(ship->y), ship->heading, ship->shiptype, settings.bgcolor);
    bpgraf_putship(world_coord(nx), world_coord(ny), h, ship->shiptype, ship->color);
    if (ship->explode_count != 0) {
        // Debris is never erased: it stays until the screen is next cleared.
        for (int16_t i = 0; i < DEBRIS_LINES; ++i) {
            int16_t k = rand_below(40);
            int16_t length = int16_t(rand_below(25) + 10);
            int16_t colour = fire_colors[rand_below(8)];
            bpgraf_line(world_coord(nx), world_coord(ny), world_coord(nx + length * heading_cos[k]),
                        world_coord(ny + length * heading_sin[k]), colour);
        }
        ship->vx *= DEBRIS_DRAG;
        ship->vy *= DEBRIS_DRAG;
    }
    bpgraf_flush();

    ship->heading = h;
    ship->x = nx;
    ship->y = ny;
    if (ship->explode_count == 0 && settings.sunon != 0) sun_ship_test(ship);
    ship->vx *= settings.damping_f;
    ship->vy *= settings.damping_f;
    shots_update(ship, firing);
}

void shots_update(ship_state* rec, int16_t fire) {
    const bool from_sun = rec == &sun_record;
    int16_t slots = rec->shot_count;
    if (slots < 0) slots = 0;
    if (slots > 5) slots = 5;
    for (int16_t i = 0; i < slots; ++i) {
        shot_state& s = rec->shot[i];
        if (fire && s.life == 0) {
            launch(rec, s);
            fire = 0;  // one shot per call; with every slot busy the press is lost
        }
        if (s.life == 0) continue;

        double nx = s.x + s.vx;
        double ny = s.y + s.vy;
        --s.life;
        shot_edges(s, nx, ny);
        if (s.life != 0) {
            if (rec->explode_count == 0 && settings.sunon != 0 && !from_sun) sun_shot_test(&s);
            // Still tested when the sun has just swallowed the shot; a flare
            // goes on to the second ship after hitting the first.
            for (ship_state& target : players) {
                if (&target == rec || !shot_hits(s, nx, ny, target)) continue;
                sfx_play(int16_t(120 + rand_below(2)));
                if (from_sun) {
                    if (target.score > 0) --target.score;
                } else {
                    rec->score = int16_t(rec->score + 2);
                }
                target.explode_count = EXPLODE_FRAMES;
                s.life = 0;
            }
        }
        bpgraf_line(world_coord(s.x), world_coord(s.y), world_coord(s.px), world_coord(s.py), settings.bgcolor);
        bpgraf_flush();
        if (s.life != 0) {
            bpgraf_line(world_coord(nx), world_coord(ny), world_coord(s.x), world_coord(s.y), 15);
            bpgraf_flush();
        }
        s.px = s.x;
        s.py = s.y;
        s.x = nx;
        s.y = ny;
    }
}
