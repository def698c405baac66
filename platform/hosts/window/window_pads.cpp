// Game controllers to the players' keys (window_pads.h).
#include "platform/hosts/window/window_pads.h"

namespace {

// A stick counts as pushed past this, and as back below the lower figure,
// so a stick resting near the edge does not chatter.
constexpr int STICK_ON = 16384, STICK_OFF = 12000;

enum Action { TURN_LEFT, TURN_RIGHT, THRUST, FIRE, ENTER, ESC, YES, PAUSE, HELP, SETUP, ACTIONS };

struct Key {
    uint8_t scan;
    bool e0;
};

// Player 1: 1 2 3 4; player 2: keypad 1 2 3, keypad Enter. Both: Enter,
// ESC, Y, P, F1, F2.
constexpr Key player_keys[2][ACTIONS] = {
    {{0x02, false}, {0x03, false}, {0x04, false}, {0x05, false}, {0x1C, false}, {0x01, false}, {0x15, false},
     {0x19, false}, {0x3B, false}, {0x3C, false}},
    {{0x4F, false}, {0x50, false}, {0x51, false}, {0x1C, true}, {0x1C, false}, {0x01, false}, {0x15, false},
     {0x19, false}, {0x3B, false}, {0x3C, false}},
};

bool axis(bool held, int value, int sign) {
    int v = value * sign;
    return held ? v > STICK_OFF : v > STICK_ON;
}

}  // namespace

int pad_update(int player, const PadInput& in, PadState& state, PadKeyChange* out) {
    if (player < 0 || player > 1) return 0;
    auto held = [&](Action a) { return (state.held >> a) & 1; };
    bool want[ACTIONS];
    want[TURN_LEFT] = in.buttons[PAD_DPAD_LEFT] || axis(held(TURN_LEFT), in.stick_x, -1);
    want[TURN_RIGHT] = in.buttons[PAD_DPAD_RIGHT] || axis(held(TURN_RIGHT), in.stick_x, 1);
    want[THRUST] = in.buttons[PAD_DPAD_UP] || in.buttons[PAD_B] || axis(held(THRUST), in.stick_y, -1);
    want[FIRE] = in.buttons[PAD_A] || axis(held(FIRE), in.trigger, 1);
    want[ENTER] = in.buttons[PAD_START];
    want[ESC] = in.buttons[PAD_BACK];
    want[YES] = in.buttons[PAD_Y];
    want[PAUSE] = in.buttons[PAD_X];
    want[HELP] = in.buttons[PAD_LEFT_SHOULDER];
    want[SETUP] = in.buttons[PAD_RIGHT_SHOULDER];
    int n = 0;
    // Releases first: a turn from left to right in one report lets go of
    // left before right goes down.
    for (int pass = 0; pass < 2; ++pass)
        for (int a = 0; a < ACTIONS; ++a) {
            bool was = held(Action(a));
            if (was == want[a] || want[a] != (pass == 1)) continue;
            const Key& k = player_keys[player][a];
            out[n++] = PadKeyChange{k.scan, k.e0, want[a]};
            state.held = uint16_t(want[a] ? state.held | (1u << a) : state.held & ~(1u << a));
        }
    return n;
}

int pad_release_all(int player, PadState& state, PadKeyChange* out) {
    int n = 0;
    if (player >= 0 && player <= 1)
        for (int a = 0; a < ACTIONS; ++a)
            if ((state.held >> a) & 1) {
                const Key& k = player_keys[player][a];
                out[n++] = PadKeyChange{k.scan, k.e0, false};
            }
    state.held = 0;
    return n;
}

PadInput pad_from_joystick(const bool* buttons, int n, uint8_t hat, int16_t axis_x, int16_t axis_y) {
    PadInput in{};
    const bool ten = n >= 10;
    const struct {
        int button;
        PadButton as;
    } layout[] = {{0, PAD_A}, {1, PAD_B}, {2, PAD_X}, {3, PAD_Y}, {4, PAD_LEFT_SHOULDER}, {5, PAD_RIGHT_SHOULDER},
                  {ten ? 8 : 6, PAD_BACK}, {ten ? 9 : 7, PAD_START}};
    for (const auto& l : layout)
        if (l.button < n) in.buttons[l.as] = in.buttons[l.as] || buttons[l.button];
    in.buttons[PAD_DPAD_UP] = hat & 1;
    in.buttons[PAD_DPAD_RIGHT] = hat & 2;
    in.buttons[PAD_DPAD_DOWN] = hat & 4;
    in.buttons[PAD_DPAD_LEFT] = hat & 8;
    in.stick_x = axis_x, in.stick_y = axis_y;
    return in;
}
