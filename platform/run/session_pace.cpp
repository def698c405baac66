// The pace of a session's machine (session_state.h): both clocks follow one
// real-time schedule from power-on. A side that falls a little behind it (it
// waited for the other) runs without sleeping until it is back on it.
#include "platform/run/session_state.h"

#include <thread>

namespace {

constexpr uint64_t AHEAD_NS = 1 * MS_NS;  // sleep once this far ahead of the schedule

uint64_t elapsed_ns() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - s.epoch).count());
}

}  // namespace

void pace_start() { s.epoch = std::chrono::steady_clock::now(); }

void pace(uint64_t now) {
    while (now > elapsed_ns() + AHEAD_NS) {
        uint64_t ahead = now - elapsed_ns();
        std::this_thread::sleep_for(std::chrono::nanoseconds(ahead < 2 * MS_NS ? ahead : 2 * MS_NS));
        pump(0);
        if (!s.live) return;
    }
}
