// The ships and their shots: the records, match set-up and one frame's update.
#pragma once

#include <cstdint>

struct shot_state {
    int16_t life;    // frames left; 0 = slot free
    double px, py;   // position one frame earlier: where the streak starts
    double x, y;
    double vx, vy;
};

struct ship_state {
    int16_t shiptype;   // 1 asteroids, 2 pitchfork
    int16_t inputtype;  // 1 keyboard
    double x, y;        // world units
    double vx, vy;      // world units per frame
    int16_t heading;    // 0..39
    int16_t score;
    int16_t explode_count;  // 0 intact; 40 when destroyed, brought down to 1
    int16_t color;
    double thrust;
    shot_state shot[5];
    int16_t shot_count;
    double shot_speed;
    int keys;           // the KEY record in config.ini: KCFG_KEY1 or KCFG_KEY2
};

extern ship_state players[2];
extern ship_state sun_record;
extern const int16_t fire_colors[8];

constexpr int16_t SHIP_MARGIN = 20;   // world units a ship keeps from the border
constexpr int16_t SHOT_LIFE = 30;     // frames a ship's shot flies
constexpr int16_t EXPLODE_FRAMES = 40;

void match_reset();
void shots_clear(ship_state* rec);
void ship_update(ship_state* ship);
void shots_update(ship_state* rec, int16_t fire);

// rand × n / 32768 with a signed 32-bit product: 0..n-1 from the next random number.
int16_t rand_below(int16_t n);
// A world position as a drawing coordinate: truncated toward zero, exactly,
// wherever the result fits in 16 bits (-32768.99 to 32767.99), as far sun
// rays need. Positions beyond (a ship lost with no edge rule, a ray of a sun
// of more than 32367 units) are held at 32767 or -32768, a position that is
// no number at all (a pull divided by a zero distance) at -32768: converting
// them would have no result. A ship drawn there lies wholly off the screen:
// its points wrap round 16 bits, and every line between such points counts as
// beyond the right or bottom edge and is dropped whole.
int16_t world_coord(double v);
