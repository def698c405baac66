// The motion the computer player expects: a frame of a ship or a shot as the
// game moves it (thrust, the edge rule, the sun's pull and deadly disc,
// damping), and what it keeps track of between frames.
#pragma once

#include "platform/bot/bot_vision.h"
#include "platform/bot/bot_world.h"

struct BotBody {
    double x = 0, y = 0, vx = 0, vy = 0;
};

struct BotPhysics {
    BotRules rules;
    const BotGeometry* g = nullptr;
    double damping = 0.95, gravity = 20, sundiam = 10, death = 50;  // death: SUNSIZE + 20
};
BotPhysics bot_physics(const BotRules& rules, const BotGeometry& g);

// One frame of a ship with heading h (already turned) and thrust. False when
// the sun takes it in that frame.
bool bot_ship_step(const BotPhysics& p, BotBody& b, int h, double thrust);
// One frame of a shot: moved, then pulled (pulled: false for flares and the
// shots of an exploding ship). False when it is gone (an edge, the sun).
bool bot_shot_step(const BotPhysics& p, BotBody& b, bool pulled);
// The distance from the sun's centre that counts for its disc and pull.
double bot_sun_distance(const BotPhysics& p, double x, double y);

// ---- what is known between frames ----
struct BotShipTrack {
    bool valid = false;
    BotBody body;
    int heading = 0;
    int turn = 0;  // the way it turned in the last frame: +1 left, -1 right
    bool exploding = false;
    int seen_frames = 0;
};

enum BotOwner : int8_t { OWNER_P1 = 0, OWNER_P2 = 1, OWNER_SUN = 2, OWNER_UNKNOWN = 3 };

struct BotShotTrack {
    BotBody body;  // its position now and its travel per frame
    int owner = OWNER_UNKNOWN;
    int age = 0;       // frames since first seen
    bool sure = true;  // false: one of two guesses of a new streak's direction
    // Its course from all the frames it was seen in, moved on by the pull:
    // a streak's ends are whole pixels, in 320 x 200 some 3 units wide, so
    // one frame's streak gives its speed only to a unit or two.
    BotBody fine;
    int fixes = 0;  // frames that went into fine
};

constexpr int BOT_MAX_SHOTS = 32;

struct BotTrack {
    BotShipTrack ship[2];
    BotShotTrack shot[BOT_MAX_SHOTS];
    int shots = 0;
};

// Folds a new sight into the track; frames: game frames since the last one
// (at least 1). own_thrust[p], own_turn: what a seated player held, to
// predict its ship (negative: not known).
void bot_track_update(BotTrack& t, const BotSight& s, const BotPhysics& p, int frames, const int own_thrust[2]);
// The hint for the next look: where each ship should be.
struct BotKeys {
    int turn = 0;  // +1 left (counter-clockwise), -1 right
    bool thrust = false, fire = false;
};
// keys: what each player holds for the next frame, where known.
void bot_track_hints(const BotTrack& t, const BotPhysics& p, int frames, const BotKeys keys[2], const bool known[2],
                     BotHint hint[2]);
