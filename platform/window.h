// The window host's parts, shared between its files: the host itself
// (host_window.cpp: time, pacing, power-on and shutdown), the picture
// (window_video.cpp), events and keys (window_input.cpp) and sound
// (window_audio.cpp). Only these files include SDL.
#pragma once

#include <SDL.h>

#include <cstdint>

// The window is closed or the host shut down: SDL is not touched again.
extern bool window_closed;

// ---- window_video.cpp -----------------------------------------------------------------------
// Initialises SDL's video and opens the window; null, or why it could not.
const char* window_video_open(uint64_t now_ns);
// Closes the window; true when SDL's video was initialised (SDL_Quit is owed).
bool window_video_close();
SDL_Window* window_video_window();
// Draws the display when it changed since the last picture or the window
// needs drawing again.
void window_video_present(uint64_t now_ns);
// The window was exposed or resized: draw it at the next present.
void window_video_dirty();
// A window position (in SDL's window units) to the mouse driver's
// coordinates; false while nothing is shown.
bool window_video_mouse(int wx, int wy, int& x, int& y);

// ---- window_input.cpp -----------------------------------------------------------------------
// Handles the waiting host events.
void window_input_poll();
// The player closed the window (or the desktop asked the program to quit).
extern bool window_close_requested;
// A key during a replay: the host's own keys (host_window.cpp).
void window_replay_key(SDL_Scancode code, bool down);

// ---- window_audio.cpp -----------------------------------------------------------------------
void window_audio_play(const uint8_t* samples, uint32_t n, uint32_t rate);
// Closes the device; true when SDL's audio was initialised (SDL_Quit is owed).
bool window_audio_close();
// Milliseconds of sound queued for the device; -1 while none plays.
int window_audio_queued_ms();
// Times the queue ran dry while playing, and batches dropped for a full queue.
void window_audio_counts(uint32_t& underruns, uint32_t& drops);
