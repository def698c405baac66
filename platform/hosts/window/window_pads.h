// Game controllers as the players' keys. Free of SDL (the button numbers
// are SDL's game-controller buttons), so the mapping can be checked alone.
//
//   both pads:   D-pad left/right or the left stick  turn left / turn right
//                D-pad up, left stick up or B         thrust
//                A or the right trigger               fire
//                Start  Enter     Back  ESC     Y  the Y key (yes in the exit dialog)
//   first pad:   player 1's keys 1 2 3 4
//   second pad:  player 2's keys keypad 1 2 3 and keypad Enter
#pragma once

#include <cstdint>

enum PadButton {  // SDL_GameControllerButton's numbers
    PAD_A = 0, PAD_B = 1, PAD_X = 2, PAD_Y = 3, PAD_BACK = 4, PAD_GUIDE = 5, PAD_START = 6,
    PAD_DPAD_UP = 11, PAD_DPAD_DOWN = 12, PAD_DPAD_LEFT = 13, PAD_DPAD_RIGHT = 14,
    PAD_BUTTONS = 15
};

struct PadInput {
    bool buttons[PAD_BUTTONS];
    int16_t stick_x, stick_y;  // the left stick, -32768..32767, y down
    int16_t trigger;           // the right trigger, 0..32767
};

// The keys a pad holds down now: one bit per key of its player.
struct PadState {
    uint8_t held = 0;
};

struct PadKeyChange {
    uint8_t scan;
    bool e0, down;
};
constexpr int PAD_MAX_CHANGES = 8;

// The key presses and releases (at most PAD_MAX_CHANGES) that take player
// (0 or 1) from state to what input holds; state is updated.
int pad_update(int player, const PadInput& input, PadState& state, PadKeyChange* out);
// Releases of everything the pad holds (it was unplugged).
int pad_release_all(int player, PadState& state, PadKeyChange* out);
