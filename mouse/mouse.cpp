// The mouse. Placeholder until the mouse is built: no driver.
#include "mouse/mouse.h"

mouse_state_t mouse_state;

void mouse_init() { mouse_state.initialised = 1; }
void mouse_poll() {}
void mouse_show() {}
void mouse_hide() {}
