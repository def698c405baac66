// The input delay of a session (session.h): how long after a key is pressed
// it takes effect on both machines, chosen from the measured round trips.
#pragma once

#include "platform/run/net_wire.h"

#include <cstddef>
#include <cstdint>

// Chooses the input delay from measured round trips: the smallest that lets
// an input reach the other machine before that machine's clock gets to the
// input's time (half the round trip, the watermark's interval and a margin
// for the host's scheduling), and at least one game frame. It rises at once
// when the worst round trip of the last second needs more, and falls only
// when the worst of the last few seconds needs clearly less (by two steps or
// an eighth of the delay, whichever is more) and the last change is that long ago: a spike
// raises it for as long as it lasts, and one good reading does not lower it.
struct DelayControl {
    static constexpr uint32_t MARGIN_US = 8000;
    static constexpr uint32_t STEP_US = 4000;           // delays are multiples of this
    static constexpr uint64_t RISE_WINDOW_US = 1000000;
    static constexpr uint64_t FALL_WINDOW_US = 3000000;
    static constexpr uint32_t FALL_BY_US = 8000;         // ... or delay / 8

    uint32_t delay_us = NET_MIN_DELAY_US;
    uint64_t changed_us = 0;
    struct Sample {
        uint64_t at_us;
        uint32_t rtt_us;
    };
    Sample samples[64] = {};
    size_t count = 0, head = 0;

    static uint32_t needed(uint32_t rtt_us);
    void sample(uint64_t at_us, uint32_t rtt_us);
    // The delay to use from now on; true when it changed.
    bool decide(uint64_t now_us);
    uint32_t worst_since(uint64_t since_us) const;
};
