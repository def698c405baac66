// The window host's events: keys to the keyboard controller as set-1 scan
// codes (host_window_keys.cpp), game controllers as the players' keys, the
// mouse to the mouse driver through the letterbox, window events, the host's
// own keys, and the close.
//
// Keys go by physical position, so the players' keys stay where the PC had
// them on any layout; only a key whose label is a letter sends that letter's
// code, so the Y and N of the exit dialog and the P of the viewer are where
// the desktop's layout shows them.
#include "platform/bios/bios.h"
#include "platform/core/parts.h"
#include "platform/devices/kbc.h"
#include "platform/devices/vga.h"
#include "platform/dos/mouse_driver.h"
#include "platform/bot/bot.h"
#include "platform/hosts/window/window.h"
#include "platform/run/replay.h"
#include "platform/hosts/window/window_pads.h"

#include <algorithm>
#include <csignal>
#include <deque>

bool window_key_scan(int usage, uint8_t& scan, bool& e0);  // host_window_keys.cpp

// The key table is written in USB HID usages; SDL's scancodes are those.
static_assert(int(SDL_CONTROLLER_BUTTON_A) == PAD_A && int(SDL_CONTROLLER_BUTTON_Y) == PAD_Y &&
              int(SDL_CONTROLLER_BUTTON_BACK) == PAD_BACK && int(SDL_CONTROLLER_BUTTON_START) == PAD_START &&
              int(SDL_CONTROLLER_BUTTON_DPAD_UP) == PAD_DPAD_UP && int(SDL_CONTROLLER_BUTTON_DPAD_RIGHT) == PAD_DPAD_RIGHT &&
              int(SDL_CONTROLLER_BUTTON_LEFTSHOULDER) == PAD_LEFT_SHOULDER &&
              int(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER) == PAD_RIGHT_SHOULDER);
static_assert(SDL_HAT_UP == 1 && SDL_HAT_RIGHT == 2 && SDL_HAT_DOWN == 4 && SDL_HAT_LEFT == 8);
static_assert(SDL_SCANCODE_A == 0x04 && SDL_SCANCODE_1 == 0x1E && SDL_SCANCODE_F12 == 0x45 &&
              SDL_SCANCODE_KP_ENTER == 0x58 && SDL_SCANCODE_KP_0 == 0x62 && SDL_SCANCODE_RALT == 0xE6);

bool window_close_requested;

namespace {

constexpr uint64_t MS = 1000000;
// A button released in the batch that pressed it goes up this long after
// the press, so a program that looks at the buttons now and then sees it.
constexpr uint64_t SHORT_CLICK_NS = 40 * MS;
constexpr int MAX_PADS = 8;

volatile std::sig_atomic_t hangup;

void on_hangup(int) { hangup = 1; }

// The code each host key sent when it went down, so its release sends the
// same code whatever the layout did meanwhile (0: nothing was sent).
uint16_t key_sent[SDL_NUM_SCANCODES];
constexpr uint16_t SENT = 0x100, SENT_E0 = 0x200;
constexpr uint16_t SHOT = 0x400;  // went down as the screenshot key: nothing sent

struct ButtonEvent {
    uint64_t at_ns;
    int button;
    bool down;
};
std::deque<ButtonEvent> buttons_later;  // in order, the first due first
uint64_t button_down_at[2];
bool button_down_this_batch[2];

struct Pad {
    SDL_GameController* controller = nullptr;
    SDL_Joystick* joystick = nullptr;  // one without a mapping, read as a common pad
    SDL_JoystickID id = -1;
    int player = -1;  // 0 or 1; -1 while both players have a pad
    PadState state;
};
Pad pads[MAX_PADS];

void send_key(uint8_t scan, bool e0, bool down) {
    if (down) bot_person_key(scan, e0);
    input_key(scan, e0, down);
}

// A window position through the letterbox to the mouse driver; a pointer
// outside the picture is held at its nearest edge by the driver.
void mouse_moved(int wx, int wy) {
    int x, y;
    if (!window_video_mouse(wx, wy, x, y) || !host_mouse_move) return;
    input_mouse_move(x, y);
}

void mouse_button(int button, bool down, uint64_t now) {
    if (!host_mouse_button) return;
    if (!down && buttons_later.empty() && button_down_this_batch[button]) {
        buttons_later.push_back({button_down_at[button] + SHORT_CLICK_NS, button, false});
        return;
    }
    if (!buttons_later.empty()) {
        // Behind a release that waits: in order, after it.
        buttons_later.push_back({buttons_later.back().at_ns, button, down});
        return;
    }
    if (down) {
        button_down_at[button] = now;
        button_down_this_batch[button] = true;
    }
    input_mouse_button(button, down);
}

void buttons_due(uint64_t now) {
    while (!buttons_later.empty() && buttons_later.front().at_ns <= now && host_mouse_button) {
        ButtonEvent e = buttons_later.front();
        buttons_later.pop_front();
        input_mouse_button(e.button, e.down);
        if (e.down) {
            button_down_at[e.button] = now;
            if (!buttons_later.empty() && buttons_later.front().button == e.button && !buttons_later.front().down)
                buttons_later.front().at_ns = now + SHORT_CLICK_NS;
        }
    }
}

std::deque<uint64_t> key_times;

void key(SDL_Scancode code, SDL_Keycode label, bool down, uint16_t mods, uint64_t now) {
    if (code < 0 || code >= SDL_NUM_SCANCODES) return;
    if (down) {
        key_times.push_back(SDL_GetTicks64());
        if (key_times.size() > 256) key_times.pop_front();
    }
    // The host's own keys: they never reach the program.
    if (code == SDL_SCANCODE_RETURN && (mods & KMOD_ALT) && !(key_sent[code] & SENT)) {
        if (down) window_video_toggle_fullscreen();
        return;
    }
    // Print Screen, and Ctrl+F5 for desktops that keep Print Screen for
    // their own screenshot tool (the key DOS emulators use for this). The
    // F5 that went down with Ctrl is not the program's on its way up either.
    bool ctrl_f5 = code == SDL_SCANCODE_F5 && (down ? (mods & KMOD_CTRL) != 0 : key_sent[code] == SHOT);
    if (code == SDL_SCANCODE_PRINTSCREEN || ctrl_f5) {
        if (code == SDL_SCANCODE_F5) key_sent[code] = down ? SHOT : 0;
        if (down) window_video_screenshot(now);
        return;
    }
    if (replaying()) {  // the recording's keys play; the host keeps two of its own
        window_replay_key(code, down);
        return;
    }
    if (code == SDL_SCANCODE_F12) {
        if (down) window_video_next_scaling(now);
        return;
    }
    if (code == SDL_SCANCODE_F8) {
        if (down) window_bot_key(now);
        return;
    }
    if (code == SDL_SCANCODE_PAUSE) {
        // Ctrl with Pause is Break: the PC keyboard sends E0 46 E0 C6 at
        // once. Pause alone (E1 1D 45 ...) halts a PC in its BIOS; nothing
        // in this program needs it.
        if (down && (mods & KMOD_CTRL)) {
            send_key(0x46, true, true);
            send_key(0x46, true, false);
        }
        return;
    }
    if (!down) {
        uint16_t sent = key_sent[code];
        key_sent[code] = 0;
        if (sent & SENT) send_key(uint8_t(sent), sent & SENT_E0, false);
        return;
    }
    int usage = code;
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z && label >= 'a' && label <= 'z')
        usage = SDL_SCANCODE_A + (label - 'a');
    uint8_t scan;
    bool e0;
    if (!window_key_scan(usage, scan, e0)) return;
    key_sent[code] = uint16_t(SENT | (e0 ? SENT_E0 : 0) | scan);
    send_key(scan, e0, true);
}

// ---- game controllers ----
void pad_keys(const PadKeyChange* changes, int n) {
    for (int i = 0; i < n; ++i) send_key(changes[i].scan, changes[i].e0, changes[i].down);
}

bool pad_open(const Pad& p) { return p.controller || p.joystick; }

void pad_assign() {
    // A pad without a player takes the first player who has none.
    for (Pad& p : pads) {
        if (!pad_open(p) || p.player >= 0) continue;
        for (int player = 0; player < 2; ++player) {
            bool taken = false;
            for (const Pad& q : pads) taken = taken || (pad_open(q) && q.player == player);
            if (!taken) {
                p.player = player;
                break;
            }
        }
    }
}

// A joystick plugged in: as a game controller when SDL knows its mapping,
// else as a plain joystick read as a common pad (window_pads.h). Both
// arrive as a joystick; a controller also as a controller.
void pad_added(int index, bool as_controller) {
    if (as_controller != bool(SDL_IsGameController(index))) return;
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
    for (const Pad& p : pads)
        if (pad_open(p) && p.id == id) return;
    for (Pad& p : pads) {
        if (pad_open(p)) continue;
        p = Pad{};
        if (as_controller) p.controller = SDL_GameControllerOpen(index);
        else p.joystick = SDL_JoystickOpen(index);
        if (!pad_open(p)) return;
        p.id = id;
        pad_assign();
        return;
    }
}

void pad_removed(SDL_JoystickID id) {
    for (Pad& p : pads) {
        if (!pad_open(p) || p.id != id) continue;
        PadKeyChange changes[PAD_MAX_CHANGES];
        if (p.player >= 0) pad_keys(changes, pad_release_all(p.player, p.state, changes));
        if (p.controller) SDL_GameControllerClose(p.controller);
        if (p.joystick) SDL_JoystickClose(p.joystick);
        p = Pad{};
    }
    pad_assign();
}

PadInput joystick_input(SDL_Joystick* j) {
    bool buttons[16] = {};
    int n = std::min(SDL_JoystickNumButtons(j), 16);
    for (int b = 0; b < n; ++b) buttons[b] = SDL_JoystickGetButton(j, b) != 0;
    int axes = SDL_JoystickNumAxes(j);
    uint8_t hat = SDL_JoystickNumHats(j) > 0 ? SDL_JoystickGetHat(j, 0) : 0;
    return pad_from_joystick(buttons, n, hat, axes > 0 ? SDL_JoystickGetAxis(j, 0) : 0,
                             axes > 1 ? SDL_JoystickGetAxis(j, 1) : 0);
}

// A controller's or a joystick's report; a controller's own joystick
// reports are passed over (the controller's come too).
void pad_input(SDL_JoystickID id, bool from_joystick) {
    for (Pad& p : pads) {
        if (!pad_open(p) || p.id != id || p.player < 0 || from_joystick != (p.joystick != nullptr)) continue;
        PadInput in{};
        if (p.joystick) {
            in = joystick_input(p.joystick);
        } else {
            for (int b = 0; b < PAD_BUTTONS; ++b)
                in.buttons[b] = SDL_GameControllerGetButton(p.controller, SDL_GameControllerButton(b)) != 0;
            in.stick_x = SDL_GameControllerGetAxis(p.controller, SDL_CONTROLLER_AXIS_LEFTX);
            in.stick_y = SDL_GameControllerGetAxis(p.controller, SDL_CONTROLLER_AXIS_LEFTY);
            in.trigger = SDL_GameControllerGetAxis(p.controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
        }
        PadKeyChange changes[PAD_MAX_CHANGES];
        pad_keys(changes, pad_update(p.player, in, p.state, changes));
    }
}

void event(const SDL_Event& e, uint64_t now) {
    switch (e.type) {
        case SDL_QUIT: window_close_requested = true; break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // The machine's keyboard repeats held keys itself, at the PC's rate.
            if (!e.key.repeat)
                key(e.key.keysym.scancode, e.key.keysym.sym, e.type == SDL_KEYDOWN, e.key.keysym.mod, now);
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE: window_close_requested = true; break;
                case SDL_WINDOWEVENT_FOCUS_LOST:  // no key left stuck down
                    input_release_all();
                    for (uint16_t& s : key_sent) s = 0;
                    break;
                case SDL_WINDOWEVENT_LEAVE: window_video_pointer_left(); break;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESTORED: window_video_dirty(); break;
                default: break;
            }
            break;
        case SDL_MOUSEMOTION: mouse_moved(e.motion.x, e.motion.y); break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT || e.button.button == SDL_BUTTON_RIGHT) {
                mouse_moved(e.button.x, e.button.y);
                mouse_button(e.button.button == SDL_BUTTON_RIGHT, e.type == SDL_MOUSEBUTTONDOWN, now);
            }
            break;
        case SDL_CONTROLLERDEVICEADDED: pad_added(e.cdevice.which, true); break;
        case SDL_JOYDEVICEADDED: pad_added(e.jdevice.which, false); break;
        case SDL_CONTROLLERDEVICEREMOVED: pad_removed(e.cdevice.which); break;
        case SDL_JOYDEVICEREMOVED: pad_removed(e.jdevice.which); break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: pad_input(e.cbutton.which, false); break;
        case SDL_CONTROLLERAXISMOTION: pad_input(e.caxis.which, false); break;
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP: pad_input(e.jbutton.which, true); break;
        case SDL_JOYAXISMOTION: pad_input(e.jaxis.which, true); break;
        case SDL_JOYHATMOTION: pad_input(e.jhat.which, true); break;
        default: break;
    }
}

}  // namespace

std::vector<uint64_t> window_input_key_times() { return std::vector<uint64_t>(key_times.begin(), key_times.end()); }

void window_input_open() {
    // A closed terminal ends the game as SIGTERM does (SDL turns SIGINT and
    // SIGTERM into a quit event itself).
    struct sigaction sa {};
    sa.sa_handler = on_hangup;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGHUP, &sa, nullptr);
}

void window_input_close() {
    for (Pad& p : pads) {
        if (p.controller) SDL_GameControllerClose(p.controller);
        if (p.joystick) SDL_JoystickClose(p.joystick);
        p = Pad{};
    }
}

bool window_input_pads() { return SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_NumJoysticks() > 0; }

bool window_input_pads_moved() {
    if (!SDL_WasInit(SDL_INIT_JOYSTICK)) return false;
    SDL_JoystickUpdate();
    return SDL_PeepEvents(nullptr, 1, SDL_PEEKEVENT, SDL_JOYAXISMOTION, SDL_CONTROLLERSENSORUPDATE) > 0;
}

void window_input_poll(uint64_t now) {
    if (hangup) window_close_requested = true;
    if (SDL_WasInit(SDL_INIT_JOYSTICK)) SDL_JoystickUpdate();
    button_down_this_batch[0] = button_down_this_batch[1] = false;
    buttons_due(now);
    SDL_Event e;
    while (SDL_PollEvent(&e)) event(e, now);
}
