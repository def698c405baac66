// What the computer player knows of a match: the rules a player reads in
// blip.cfg, the screen's geometry (from the picture's size), and the shapes
// the game draws, in its 800 x 600 world (x to the right, y downwards, units
// per frame for speeds; headings 0..39 in 9-degree steps counter-clockwise,
// 0 = +x).
#pragma once

#include <cstdint>
#include <string>

// The settings of blip.cfg that a player knows, read as the game reads them.
struct BotRules {
    int gravity = 20, gravsign = 1, damping = 950, sunon = 1, sundiam = 10, sunsize = 30, sunshots = 3;
    int edge = 2, shotwarp = 10, vidmode = 2, bgcolor = 0, one = 1, two = 2;
};
// Reads FILE (at most its first 64 KB); a missing file leaves the defaults.
BotRules bot_rules_read(const std::string& path);

constexpr int WORLD_W = 800, WORLD_H = 600;
constexpr double SUN_X = WORLD_W / 2, SUN_Y = WORLD_H / 2;
constexpr int SHIP_COLOUR[2] = {10, 12};
constexpr int SHOT_COLOUR = 15;
constexpr double HIT_RADIUS = 15.0;
constexpr int SHOT_FRAMES = 30;

// The world onto the pixels of one of the three game modes.
struct BotGeometry {
    int width = 0, height = 0;  // pixels
    int xmul = 1, xdiv = 1, ymul = 1, ydiv = 1;
    double aspect = 1.0;
    double cos[40], sin[40];  // sin carries the aspect, as the game's table
};
// False for a picture size that is no game mode.
bool bot_geometry(int width, int height, BotGeometry& g);
inline int px_of_x(const BotGeometry& g, int x) { return x * g.xmul / g.xdiv; }
inline int px_of_y(const BotGeometry& g, int y) { return y * g.ymul / g.ydiv; }
// The world point at the middle of a pixel.
inline double x_of_px(const BotGeometry& g, int px) { return (px + 0.5) * g.xdiv / g.xmul; }
inline double y_of_py(const BotGeometry& g, int py) { return (py + 0.5) * g.ydiv / g.ymul; }

// The pixels of a ship drawn at world point (x, y) with heading h as the game
// draws it (four lines, both ends included, clipped to the screen). Returns
// their count; at most BOT_SHIP_PIXELS are written to px, py.
constexpr int BOT_SHIP_PIXELS = 160;
int bot_ship_pixels(const BotGeometry& g, int x, int y, int h, int shiptype, int16_t* px, int16_t* py);

struct BotShipType {
    double thrust, shot_speed;
    int shots;
};
inline BotShipType bot_ship_type(int t) { return t == 2 ? BotShipType{0.8, 20.0, 5} : BotShipType{1.3, 15.0, 4}; }
