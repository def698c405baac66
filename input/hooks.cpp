// Poll hooks, run by key_ready and get_key.
#include "input/hooks.h"

namespace {

hook_fn hooks[3];

}  // namespace

void hook_add(hook_fn routine) {
    for (hook_fn& h : hooks)
        if (!h) {
            h = routine;
            return;
        }
}

void poll_hooks() {
    for (hook_fn h : hooks)
        if (h) h();
}

void hooks_reset() {
    for (hook_fn& h : hooks) h = nullptr;
}
