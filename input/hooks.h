// Poll hooks: up to three routines run at every check for a key, so that
// background work (the sound mixer) happens during every wait.
#pragma once

using hook_fn = void (*)();

void hook_add(hook_fn routine);  // into the first free of three slots; ignored when full
void poll_hooks();               // every filled slot, slot 0 first
void hooks_reset();              // for tests: all slots free
