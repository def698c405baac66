// The window host's settings file and where the picture goes in the window.
// Free of SDL, so both can be checked without a display.
#pragma once

#include <cstdint>
#include <string>

// How the picture is enlarged to the window.
enum class Scaling : uint8_t {
    sharp,    // whole multiples by pixel repetition, then a smooth filter for the rest
    integer,  // 4:3 with whole multiples on one axis (as sharp on the other), a border around
    smooth,   // one smooth filter from the mode's size
};

// Who enlarges the picture into the window.
enum class Drawing : uint8_t {
    automatic,  // the GPU, unless its OpenGL is a software rasterizer: then the CPU
    gpu,        // SDL's renderer (OpenGL, or SDL's own software renderer without it)
    cpu,        // BLIP's own scaler into the window's pixels, only where the picture changed
};

// host.ini in the game's folder: lines "name = value"; anything else, an
// unknown name or a bad value is passed over and the default kept.
//   scaling = sharp | integer | smooth
//   fullscreen = 0 | 1
//   border = RRGGBB   (the colour around the picture, hex)
//   drawing = auto | gpu | cpu
//   size = WxH        (the window's size when it was last closed, in SDL's units)
//   position = X,Y    (and its place on the desktop)
struct WindowSettings {
    Scaling scaling = Scaling::sharp;
    bool fullscreen = false;
    uint32_t border = 0x000000;
    Drawing drawing = Drawing::automatic;
    int width = 0, height = 0;  // 0: no size kept
    bool placed = false;        // a position is kept
    int x = 0, y = 0;
    int computer = 0;  // the computer in player 2's seat: 0 no, 1 easy, 2 normal, 3 hard
};

constexpr int WINDOW_SIZE_MIN = 320, WINDOW_SIZE_MAX = 16384;  // a kept size outside is passed over
constexpr int WINDOW_PLACE_MAX = 65536;                       // and a position further out either way

constexpr const char* WINDOW_SETTINGS_FILE = "host.ini";
constexpr size_t WINDOW_SETTINGS_MAX_BYTES = 4096;  // a longer file is read this far

WindowSettings window_settings_parse(const std::string& text);
std::string window_settings_format(const WindowSettings& s);
const char* window_scaling_name(Scaling s);
const char* window_drawing_name(Drawing d);
Scaling window_scaling_next(Scaling s);
const char* window_computer_name(int computer);  // "off", "easy", "normal", "hard"

// The picture in the window's output pixels. The monitor showed every mode
// on a 4:3 screen, so the picture is the largest centred 4:3 rectangle (in
// integer mode: the largest 4:3 rectangle whose height, or else width, is a
// whole multiple of the mode's). kx, ky: the whole multiples the picture is first repeated by before
// the filter makes up the rest (1 when it is not).
struct PictureLayout {
    int x = 0, y = 0, w = 0, h = 0;
    int kx = 1, ky = 1;
    bool filtered = false;  // a smooth filter takes the (enlarged) picture to w x h
};

PictureLayout window_layout(int src_w, int src_h, int out_w, int out_h, Scaling scaling);
