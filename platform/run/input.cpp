// The input funnel: every input from outside the machine (keys for the
// keyboard controller, mouse motion and buttons, the window's close) comes
// in here. The host picks the moment, at one of its polls; the funnel applies
// the input at the machine time of that step and writes it down when the run
// is recorded. A replay feeds the same functions from the recording at the
// same machine times, so the program sees exactly what it saw.
//
// Machine steps are told apart by their time and, for steps that cost
// nothing, an ordinal: the count of steps before them at the same time.
#include "platform/bios/bios.h"
#include "platform/core/parts.h"
#include "platform/devices/kbc.h"
#include "platform/devices/vga.h"
#include "platform/dos/mouse_driver.h"
#include "platform/run/digest.h"
#include "platform/dos.h"
#include "platform/run/replay.h"
#include "platform/run/session.h"

#include <csignal>
#include <cstdio>

namespace {

uint64_t step_ns = UINT64_MAX;
uint32_t step_ordinal;
bool close_pending;
uint64_t close_at;
bool stopping;  // input_stop: the end comes from outside the program
bool ended;
uint64_t inputs;  // applied since power-on
volatile std::sig_atomic_t signalled;

void on_signal(int sig) {
    if (signalled) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    signalled = sig;
}

RecordedEvent event_now(RecordedEvent::Kind kind) {
    ++inputs;
    RecordedEvent e;
    e.kind = kind;
    input_now(e.at_ns, e.ordinal);
    return e;
}

}  // namespace

uint64_t ticks_of_ns(uint64_t ns) {
    return uint64_t((unsigned __int128)ns * TICK_NUM / (TICK_DEN * 1000000000ull));
}

uint64_t input_count() { return inputs; }

void input_now(uint64_t& at_ns, uint32_t& ordinal) {
    uint64_t now = clock_now_ns();
    at_ns = now;
    ordinal = now == step_ns ? step_ordinal : 0;
}

void input_key(uint8_t scan, bool e0, bool down) {
    if (replaying()) return;
    RecordedEvent e = event_now(RecordedEvent::KEY);
    e.scan = scan & 0x7F, e.e0 = e0, e.down = down;
    if (session_active()) return session_input(e);
    if (recording()) record_event(e);
    kbc_key(scan, e0, down);
}

void input_mouse_move(int x, int y) {
    if (replaying() || !host_mouse_move) return;
    RecordedEvent e = event_now(RecordedEvent::MOUSE_MOVE);
    // Driver coordinates are at most 799 x 599; a host pointer outside the
    // picture comes as -1 or past the edge, and the driver holds it there.
    e.x = x < -1 ? -1 : x > 32767 ? 32767 : x;
    e.y = y < -1 ? -1 : y > 32767 ? 32767 : y;
    if (session_active()) return session_input(e);
    if (recording()) record_event(e);
    host_mouse_move(e.x, e.y);
}

void input_mouse_button(int button, bool down) {
    if (replaying() || !host_mouse_button) return;
    RecordedEvent e = event_now(RecordedEvent::MOUSE_BUTTON);
    e.button = button ? 1 : 0, e.down = down;
    if (session_active()) return session_input(e);
    if (recording()) record_event(e);
    host_mouse_button(e.button, down);
}

void input_release_all() {
    if (replaying()) return;
    if (session_active()) return session_input(event_now(RecordedEvent::RELEASE_ALL));
    if (recording()) record_event(event_now(RecordedEvent::RELEASE_ALL));
    kbc_release_all();
}

void input_close() {
    if (replaying() || close_pending) return;
    // In a session both machines close at the same step, after the input delay.
    if (session_active()) return session_input(event_now(RecordedEvent::CLOSE));
    if (recording()) record_event(event_now(RecordedEvent::CLOSE));
    close_pending = true;
    close_at = clock_now_ns();
}

// The replay's side of the funnel: the recorded inputs, applied as they were.
void input_apply(const RecordedEvent& e) {
    ++inputs;
    switch (e.kind) {
        case RecordedEvent::KEY: kbc_key(e.scan, e.e0, e.down); break;
        case RecordedEvent::MOUSE_MOVE: if (host_mouse_move) host_mouse_move(e.x, e.y); break;
        case RecordedEvent::MOUSE_BUTTON: if (host_mouse_button) host_mouse_button(e.button, e.down); break;
        case RecordedEvent::RELEASE_ALL: kbc_release_all(); break;
        case RecordedEvent::CLOSE:
            if (!close_pending) close_pending = true, close_at = clock_now_ns();
            break;
        default: break;
    }
}

void input_step() {
    uint64_t now = clock_now_ns();
    if (now == step_ns) {
        ++step_ordinal;
    } else {
        step_ns = now;
        step_ordinal = 0;
    }
    if (signalled) {
        if (session_active()) session_signalled(int(signalled));
        if (replaying()) replay_stop();
        std::fflush(stdout);
        std::fprintf(stderr, "blip: stopped by signal %d\n", int(signalled));
        input_stop(128 + int(signalled));
    }
    if (close_pending && (cpu_if() || now - close_at > CLOSE_GRACE_NS)) {
        close_pending = false;
        dos_exit(0);
    }
    session_step(now, step_ordinal);
    if (recording()) record_checkpoint_if_due();
    // The inputs due at this step go in before the host's poll, as the poll
    // of a live run applies its own at once: a digest or shot the host takes
    // in this step sees the same state live, replayed, on host and joiner.
    if (replaying()) replay_step(now, step_ordinal, true);
    session_step_polled(now, step_ordinal);
}

uint64_t input_quiet_until() {
    if (signalled || close_pending || session_active()) return 0;
    uint64_t t = UINT64_MAX;
    if (recording()) t = record_next_checkpoint_ns();
    if (replaying()) {
        uint64_t r = replay_next_ns();
        if (r < t) t = r;
    }
    return t;
}

void input_step_polled() {
    if (replaying()) replay_step(step_ns, step_ordinal, false);
}

void input_stop(int status) {
    stopping = true;
    machine_halt(status);
}

int input_end(int status) {
    if (ended) return status;
    ended = true;
    int result = session_end(status, stopping);
    if (replaying()) return replay_end(status, stopping);
    if (recording()) record_end(stopping, status);
    return result;
}

int input_signal() { return int(signalled); }

void input_catch_signals() {
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
}
