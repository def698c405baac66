// The pace of a session's machine (session_state.h): both clocks follow a
// real-time schedule from power-on. A side that falls a little behind it (it
// waited for the other) runs without sleeping until it is back on it; one
// that falls far behind (the other machine or this one was stopped, a long
// spike on the link) takes up the schedule from where it stands, so that
// the lost seconds are not played in a burst no one can steer. Machine time
// is the same on both sides either way: only the pace in real time changes.
#include "platform/run/session_state.h"

#include <thread>

namespace {

constexpr uint64_t AHEAD_NS = 1 * MS_NS;    // sleep once this far ahead of the schedule
constexpr uint64_t BEHIND_NS = 250 * MS_NS; // further behind than this: the schedule starts afresh
constexpr uint64_t STALL_US = 250000;       // no look at the link for this long: this process was held

uint64_t elapsed_ns() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - s.epoch).count());
}

}  // namespace

void pace_start() { s.epoch = std::chrono::steady_clock::now(); }

void pace(uint64_t now) {
    uint64_t at = elapsed_ns();
    if (at > now + BEHIND_NS) s.epoch += std::chrono::nanoseconds(at - now);
    while (now > elapsed_ns() + AHEAD_NS) {
        uint64_t ahead = now - elapsed_ns();
        std::this_thread::sleep_for(std::chrono::nanoseconds(ahead < 2 * MS_NS ? ahead : 2 * MS_NS));
        pump(0);
        if (!s.live) return;
    }
}

bool pace_note_stall() {
    uint64_t t = real_us();
    bool stalled = s.pumped_us && t - s.pumped_us > STALL_US;
    if (stalled) {
        s.stall_us = t - s.pumped_us;
        s.stall_end_us = t;
        // The peer could not be heard while this process was held.
        if (s.heard_us < t) s.heard_us = t;
    }
    s.pumped_us = t;
    return stalled;
}
