// Deciding: from what is known of the match, the keys one seat holds for
// the next frame.
#pragma once

#include "platform/bot/bot.h"
#include "platform/bot/bot_model.h"

#include <cstdint>

// What a strength is made of.
struct BotSkill {
    int reaction_frames;  // frames the view of the other ship and the shots lags behind
    int aim_error;        // headings a shot may go wide by
    int wide_percent;     // of its aims that go wide
    int fire_percent;     // of the chances to fire that it takes
    int lookahead;        // frames it plans its course (dodging, the sun, the edges)
    bool gravity;         // leads its shots and foresees the shots through the sun's pull
    bool lead;            // aims where the other ship will be, not where it is
    bool flares;          // sees the flares coming
    double margin;        // distance it keeps from a shot's path beyond the hit radius
    int fire_gap;         // frames between two shots along the same heading
    double near, far;     // the distance it keeps from the other ship
    bool hunt;            // closes in when none of its lines meets the other ship
    bool dodge;           // steers clear of the shots it sees
    int fan;              // headings either way of the other ship's line of fire it keeps out of (at most 2)
    int fire_ahead;       // shots it foresees the other ship firing in the frames ahead, along its turn (at most
                          // 4), in place of the fan, at a ship seen firing
    bool fine;            // careful: judges a shot's course from all the frames it was seen in, weighs more ways
                          // to fly and how wide each passes, and foresees the sun letting go of the shots of a
                          // ship its own shot is about to hit
};
BotSkill bot_skill(BotStrength s);


struct BotRandom {
    uint64_t state;
    uint32_t next() {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        return uint32_t(state >> 16);
    }
    int below(int n) { return int(next() % uint32_t(n)); }
};

// me: the seat's player (0 or 1). view: the track as the seat's skill sees
// it (the other ship and the shots perhaps some frames old).
// aim_offset: headings this seat's aim is off by for now.
BotKeys bot_plan(const BotTrack& now, const BotTrack& view, const BotPhysics& p, int me, const BotSkill& skill,
                 BotRandom& rng, int aim_offset);
