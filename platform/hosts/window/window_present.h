// The window's presenter: a thread of its own that owns the renderer and
// draws the picture into the window. A present can take milliseconds (a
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

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

using PresentClock = std::chrono::steady_clock;

// Starts the thread, which makes the renderer for the window; false (and
// why) when no renderer can be made.
bool present_start(SDL_Window* window, std::string& why);
// Ends the thread; the renderer and its textures go with it.
void present_stop();

// A new picture: rect (x, y, w, h) of a frame of w x h 0xRRGGBB pixels
// changed. It is shown at due, or at once if due has passed; one that
// comes before the last was shown is shown in its place, at the earlier
// of the two times.
void present_picture(const uint32_t* frame, int w, int h, const int rect[4], PresentClock::time_point due);
// A picture handed over is not shown yet.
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
