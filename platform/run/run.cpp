// The run's hooks into the machine.
#include "platform/run/run.h"

#include "platform/core/parts.h"
#include "platform/run/replay.h"
#include "platform/run/session.h"

namespace {

// A replay, or the joiner of a session.
bool run_confined() { return replaying() || session_private(); }

void run_exec() {
    if (replaying()) replay_exec();
    else session_exec();
}

}  // namespace

void run_attach() {
    MachineHooks hooks;
    hooks.step = input_step;
    hooks.after_poll = input_step_polled;
    hooks.quiet_until = input_quiet_until;
    hooks.end = input_end;
    hooks.file_opened = record_file_opened;
    hooks.confined = run_confined;
    hooks.confine = replay_confine;
    hooks.exec = run_exec;
    machine_set_hooks(hooks);
}
