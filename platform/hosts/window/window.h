// The window host's parts, shared between its files: the host itself
// (host_window.cpp: time, pacing, power-on and shutdown), the picture
// (window_video.cpp), events, keys and pads (window_input.cpp), sound
// (window_audio.cpp) and the window while a session's host waits for the
// other player (window_waiting.cpp). Only these files include SDL.
#pragma once

#include "platform/hosts/window/window_audio_ring.h"

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

// The window is closed or the host shut down: SDL is not touched again.
extern bool window_closed;

// ---- window_video.cpp -----------------------------------------------------------------------
// Initialises SDL's video and opens the window; null, or why it could not.
const char* window_video_open(uint64_t now_ns);
// The window before the machine is on (nothing of the display is shown):
// null, or why it could not be opened. window_video_open later goes on
// with it.
const char* window_video_open_bare();
// Closes the window; true when SDL's video was initialised (SDL_Quit is owed).
bool window_video_close();
SDL_Window* window_video_window();
// The window's title; a note shown for a moment (a screenshot saved) gives
// way to it again.
void window_video_title(const std::string& title);
// Shows the display when it changed and the host found the picture
// finished (program_waits), and otherwise only the text cursor's blink.
void window_video_present(uint64_t now_ns, bool program_waits);
// While held, a new picture is only taken by present; the host hands it
// to the presenter with window_video_show_at and the real time it is due.
void window_video_hold(bool hold);
bool window_video_captured();
void window_video_show_at(uint64_t due_ns);
// The presenter has no room for another picture to wait its turn.
bool window_video_waiting();
// The window was exposed or resized: the presenter draws it again.
void window_video_dirty();
// A window position (in SDL's window units) to the mouse driver's
// coordinates; false while nothing is shown. Hides the desktop's pointer
// over the picture.
bool window_video_mouse(int wx, int wy, int& x, int& y);
void window_video_pointer_left();
// The host's own keys.
void window_video_toggle_fullscreen();
void window_video_next_scaling(uint64_t now_ns);
void window_video_screenshot(uint64_t now_ns);
// The player's folder, where host.ini and screenshots/ live in every role:
// the current folder when the host is made, before a replay or a joined
// session moves the run into its private folder.
void window_video_keep_folder();

// host.ini's computer setting changed (window_bot.cpp): kept.
void window_video_set_computer(int computer);
// The window's title as it stands when no note is shown.
void window_video_title_base();

// ---- window_bot.cpp -----------------------------------------------------------------------
// The computer from host.ini takes its seat, unless BLIP_BOT chose already.
void window_bot_start(int computer);
// F8 on the title screen: the computer in player 2's seat (this machine's
// own player's in a game of two machines) or out, cycling its strength.
void window_bot_key(uint64_t now_ns);
// " - vs computer (normal)" while it plays, else "".
std::string window_bot_title();

// ---- window_input.cpp -----------------------------------------------------------------------
void window_input_open();
void window_input_close();
// Handles the waiting host events.
void window_input_poll(uint64_t now_ns);
// The player closed the window, the desktop asked the program to quit, or
// the terminal hung up.
extern bool window_close_requested;
// SDL's times (ms) of the last key presses, oldest first.
std::vector<uint64_t> window_input_key_times();
// A key during a replay: the host's own keys (host_window.cpp).
void window_replay_key(SDL_Scancode code, bool down);
// A joystick is plugged in (opened or not).
bool window_input_pads();
// Looks at the pads now (SDL does not on its own: its wait would poll them
// every ms); true when one of them sent something, which waits for
// window_input_poll.
bool window_input_pads_moved();
// How far the machine's clock runs ahead of real time now, in ms (host_window.cpp).
double window_ahead_ms();

// ---- window_audio.cpp (the ring: window_audio_ring.h) -----------------------------------------------------------------------
void window_audio_play(const uint8_t* samples, uint32_t n, uint32_t rate);
// Closes the device; true when SDL's audio was initialised (SDL_Quit is owed).
bool window_audio_close();
AudioStats window_audio_stats();
// How long the card has played only silence (or nothing), in ms of real time.
uint64_t window_audio_silent_ms();
// On a screen that stays still and silent the device rests (closed: its
// callbacks wake the process hundreds of times a second); it is opened
// again at the next input, display change or sound.
void window_audio_rest();
void window_audio_wake();

// BLIP_WINDOW_STATS set: each part reports its figures on standard error
// when the window closes (present intervals, sound, key to sound).
bool window_stats_wanted();
