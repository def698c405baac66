// One of SDL's virtual game controllers (it lives in this process only),
// for the pad tests and the idle probe.
#pragma once

#include <SDL.h>

// Plugs in a pad with every button and axis of a game controller; its
// device index, or -1 (SDL_GetError says why).
inline int virtual_pad_attach(const char* name) {
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.name = name;
    return SDL_JoystickAttachVirtualEx(&d);
}
