// Seeing: the picture of a match as ships, white streaks (shots and flares,
// each shown as one frame of its travel) and explosions, in world units.
#pragma once

#include "platform/bot/bot_world.h"
#include "platform/devices/vga.h"

struct BotShipSeen {
    bool seen = false;
    double x = 0, y = 0;  // the ship's centre
    int heading = 0;
    bool exploding = false;
};

struct BotStreak {
    double x1, y1, x2, y2;  // its two ends (which one leads is not known from one picture)
    int pixels;
};

constexpr int BOT_MAX_STREAKS = 32;

struct BotSight {
    BotShipSeen ship[2];
    BotStreak streak[BOT_MAX_STREAKS];
    int streaks = 0;
    // The title's lettering is on the playfield: the match has not begun
    // (the ships stand still until it is wiped).
    bool lettering = false;
};

// Where each ship is expected (from the frames before), to look there first.
struct BotHint {
    bool valid = false;
    double x = 0, y = 0;
    int heading = 0;
    int slack = 1;  // headings either way
    bool exploding = false;  // known to be exploding: it only drifts, so look near
    // The other ship is exploding there: its debris (some in this ship's
    // colour) is no place to look for this one.
    bool debris = false;
    double debris_x = 0, debris_y = 0;
};

// Looks at the picture. The rules give the background colour, the ship
// types and the sun's reach (its rays are not mistaken for shots).
void bot_see(const VgaPlanarView& view, const BotGeometry& g, const BotRules& rules, const BotHint hint[2],
             BotSight& out);
