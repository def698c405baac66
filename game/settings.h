// The game settings of blip.cfg: 14 integers and two factors derived from them.
#pragma once

#include <cstdint>

// Field order matters: the setup screen copies the record as a whole.
struct game_settings {
    int16_t sunon;       // 0 = no sun, 1 = sun present
    int16_t sunsize;     // ray length and size of the deadly disc
    int16_t sundiam;     // added to every distance from the sun
    int16_t sunshots;    // flare slots, 0..4 from the file (5 only through setup)
    int16_t gravsign;    // 1 attract, -1 repel, 0 no pull
    int16_t gravity;     // strength of the pull
    int16_t grav_level;  // setup's gravity step 0..3; not in the file
    double gravity_f;    // gravity as a double
    int16_t damping;     // speed kept per frame, thousandths
    double damping_f;    // damping / 1000
    int16_t edge;        // 1 wrap, 2 bounce, 3 stop, 4 graze; others: no rule
    int16_t shotwarp;    // how much more the sun pulls shots than ships
    int16_t vidmode;     // 1 = 320x200, 2 = 640x480, 3 = 800x600
    int16_t bgcolor;     // playfield background colour 0..15
    int16_t hyper;       // read and written; nothing uses it
    int16_t one;         // player 1's ship type
    int16_t two;         // player 2's ship type
};

extern game_settings settings;

void settings_defaults();  // the 14 file settings; derived fields and grav_level untouched
// At start-up: defaults, blip.cfg over them (an unknown option asks the player,
// ESC ends the program), the file written back, the factors derived.
void settings_read();
// blip.cfg from the current values, replacing the old file only once the new
// one is complete; silently nothing when it cannot be written or is read-only.
void settings_write();
void settings_derive();    // gravity_f and damping_f
