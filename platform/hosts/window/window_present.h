// The window's presenter: a thread of its own that owns the renderer (or,
// where OpenGL is software, the window's own pixels, which the CPU's scaler
// draws into: window_scale.h) and draws the picture into the window. A present can take milliseconds (a
// software GL, a busy display server) and now and then much longer; on
// the machine's thread that would hold up the machine, whose clock feeds
// the sound card. The machine's side hands over finished pictures and the
// time each is due; the presenter shows each at its time.
//
// The window itself and its events stay on the machine's thread (SDL's
// X11 video initialises Xlib for threads).
#pragma once

#include "platform/hosts/window/window_layout.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

using PresentClock = std::chrono::steady_clock;

// Starts the thread, which makes the renderer for the window (or draws on
// the CPU, as the setting says); false (and why) when neither can draw.
bool present_start(SDL_Window* window, Drawing drawing, std::string& why);
// Who draws: "gpu" or "cpu" (once started, and after it stopped).
const char* present_drawing();
// Ends the thread; the renderer and its textures go with it.
void present_stop();

// Part of a picture: x0 <= x < x1, y0 <= y < y1 (nothing when x1 <= x0 or
// y1 <= y0).
struct PictureArea {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    // Grows to take in a as well.
    void add(const PictureArea& a) {
        if (a.empty()) return;
        if (empty()) {
            *this = a;
            return;
        }
        x0 = std::min(x0, a.x0), y0 = std::min(y0, a.y0), x1 = std::max(x1, a.x1), y1 = std::max(y1, a.y1);
    }
};

// A new picture: the area of a frame of w x h 0xRRGGBB pixels that changed.
// It is shown at due, or at once if due has passed. A few wait their turn;
// one that comes when no more can wait is shown in the place of the newest
// waiting one, at that one's time.
void present_picture(const uint32_t* frame, int w, int h, PictureArea changed, PresentClock::time_point due);
// No more pictures can wait their turn.
bool present_waiting();
// Draw the window again (exposed, resized, a setting changed).
void present_redraw();
void present_settings(Scaling scaling, uint32_t border);
// Where the last picture sits, in output pixels, and the output's size.
bool present_layout(PictureLayout& shown, int& out_w, int& out_h);

// The times new pictures were presented, on SDL's ms clock and on the
// presenter's (ns since start), and their sizes (width << 16 | height),
// for the figures at the end.
void present_times(std::vector<uint64_t>& ms, std::vector<uint64_t>& ns, std::vector<uint32_t>& sizes);
