// The window host's events: keys to the keyboard controller as set-1 scan
// codes by physical position (host_window_keys.cpp), the mouse to the mouse
// driver through the letterbox, window events, and the close.
#include "platform/devices.h"
#include "platform/replay.h"
#include "platform/window.h"

bool window_key_scan(int usage, uint8_t& scan, bool& e0);  // host_window_keys.cpp

// The key table is written in USB HID usages; SDL's scancodes are those.
static_assert(SDL_SCANCODE_A == 0x04 && SDL_SCANCODE_1 == 0x1E && SDL_SCANCODE_F12 == 0x45 &&
              SDL_SCANCODE_KP_ENTER == 0x58 && SDL_SCANCODE_KP_0 == 0x62 && SDL_SCANCODE_RALT == 0xE6);

bool window_close_requested;

namespace {

// A window position through the letterbox to the mouse driver; a pointer
// outside the picture is held at its nearest edge by the driver.
void mouse_moved(int wx, int wy) {
    int x, y;
    if (!host_mouse_move || !window_video_mouse(wx, wy, x, y)) return;
    input_mouse_move(x, y);
}

void key(SDL_Scancode code, bool down, uint16_t mods) {
    if (replaying()) {  // the recording's keys play; the host keeps two of its own
        window_replay_key(code, down);
        return;
    }
    if (code == SDL_SCANCODE_PAUSE) {
        // Ctrl with Pause is Break: the PC keyboard sends E0 46 E0 C6 at
        // once. Pause alone (E1 1D 45 ...) halts a PC in its BIOS; nothing
        // in this program needs it.
        if (down && (mods & KMOD_CTRL)) {
            input_key(0x46, true, true);
            input_key(0x46, true, false);
        }
        return;
    }
    uint8_t scan;
    bool e0;
    if (window_key_scan(code, scan, e0)) input_key(scan, e0, down);
}

void event(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT: window_close_requested = true; break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // The machine's keyboard repeats held keys itself, at the PC's rate.
            if (!e.key.repeat) key(e.key.keysym.scancode, e.type == SDL_KEYDOWN, e.key.keysym.mod);
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE: window_close_requested = true; break;
                case SDL_WINDOWEVENT_FOCUS_LOST: input_release_all(); break;  // no key left stuck down
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESTORED: window_video_dirty(); break;
                default: break;
            }
            break;
        case SDL_MOUSEMOTION: mouse_moved(e.motion.x, e.motion.y); break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (host_mouse_button && (e.button.button == SDL_BUTTON_LEFT || e.button.button == SDL_BUTTON_RIGHT)) {
                mouse_moved(e.button.x, e.button.y);
                input_mouse_button(e.button.button == SDL_BUTTON_RIGHT, e.type == SDL_MOUSEBUTTONDOWN);
            }
            break;
        default: break;
    }
}

}  // namespace

void window_input_poll() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) event(e);
}
