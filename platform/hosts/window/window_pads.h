// Game controllers as the players' keys. Free of SDL (the button numbers
// are SDL's game-controller buttons), so the mapping can be checked alone.
//
//   both pads:   D-pad left/right or the left stick  turn left / turn right
//                D-pad up, left stick up or B         thrust
//                A or the right trigger               fire
//                Start  Enter     Back  ESC     Y  the Y key (yes in the exit dialog)
//                X  P (pause)     left shoulder  F1 (help)     right shoulder  F2 (setup)
//   first pad:   player 1's keys 1 2 3 4
//   second pad:  player 2's keys keypad 1 2 3 and keypad Enter
//
// A joystick SDL knows no mapping for is read as a common PC pad: the first
// hat and the first two axes are the D-pad and the left stick; buttons 0 to
// 5 are A, B, X, Y and the shoulders, and Back and Start are buttons 8 and
// 9 on a pad with ten buttons or more, else 6 and 7.
#pragma once

#include <cstdint>

enum PadButton {  // SDL_GameControllerButton's numbers
    PAD_A = 0, PAD_B = 1, PAD_X = 2, PAD_Y = 3, PAD_BACK = 4, PAD_GUIDE = 5, PAD_START = 6,
    PAD_LEFT_SHOULDER = 9, PAD_RIGHT_SHOULDER = 10, PAD_DPAD_UP = 11, PAD_DPAD_DOWN = 12, PAD_DPAD_LEFT = 13, PAD_DPAD_RIGHT = 14,
    PAD_BUTTONS = 15
};

struct PadInput {
    bool buttons[PAD_BUTTONS];
    int16_t stick_x, stick_y;  // the left stick, -32768..32767, y down
    int16_t trigger;           // the right trigger, 0..32767
};

// The keys a pad holds down now: one bit per key of its player.
struct PadState {
    uint16_t held = 0;
};

struct PadKeyChange {
    uint8_t scan;
    bool e0, down;
};
constexpr int PAD_MAX_CHANGES = 12;

// The key presses and releases (at most PAD_MAX_CHANGES) that take player
// (0 or 1) from state to what input holds; state is updated.
int pad_update(int player, const PadInput& input, PadState& state, PadKeyChange* out);
// Releases of everything the pad holds (it was unplugged).
int pad_release_all(int player, PadState& state, PadKeyChange* out);

// A joystick without a mapping read as a pad (the layout above): its
// buttons (n of them), its first hat (SDL's bits: 1 up, 2 right, 4 down,
// 8 left) and its first two axes (0 where it has none).
PadInput pad_from_joystick(const bool* buttons, int n, uint8_t hat, int16_t axis_x, int16_t axis_y);
