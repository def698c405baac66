// The input delay's controller (net_delay.h).
#include "platform/run/net_delay.h"

// Keeps the last 64 round trips in a ring and turns the worst of a recent window into a delay, so
// decide sees only what sample stored before it.
uint32_t DelayControl::needed(uint32_t rtt_us) {
    uint64_t d = uint64_t(rtt_us) / 2 + MARGIN_US;
    // Rounds up to a whole step: a round trip of 30000 gives 15000 + 8000 = 23000, which becomes
    // 24000.
    d = (d + STEP_US - 1) / STEP_US * STEP_US;
    if (d < NET_MIN_DELAY_US) d = NET_MIN_DELAY_US;
    if (d > NET_MAX_DELAY_US) d = NET_MAX_DELAY_US;
    return uint32_t(d);
}

void DelayControl::sample(uint64_t at_us, uint32_t rtt_us) {
    samples[head] = {at_us, rtt_us};
    head = (head + 1) % 64;
    if (count < 64) ++count;
}

uint32_t DelayControl::worst_since(uint64_t since_us) const {
    uint32_t worst = 0;
    for (size_t i = 0; i < count; ++i) {
        // Goes from the newest sample back, so the break below counts on samples having been added
        // in time order.
        const Sample& s = samples[(head + 64 - 1 - i) % 64];
        if (s.at_us < since_us) break;
        if (s.rtt_us > worst) worst = s.rtt_us;
    }
    return worst;
}

bool DelayControl::decide(uint64_t now_us) {
    if (count == 0) return false;
    uint32_t rise = needed(worst_since(now_us > RISE_WINDOW_US ? now_us - RISE_WINDOW_US : 0));
    if (rise > delay_us) {
        delay_us = rise;
        changed_us = now_us;
        return true;
    }
    if (now_us - changed_us < FALL_WINDOW_US) return false;
    // With a clock that does not run back this cannot wrap, as now_us is at least FALL_WINDOW_US
    // past changed_us here.
    uint32_t fall = needed(worst_since(now_us - FALL_WINDOW_US));
    uint32_t by = delay_us / 8 > FALL_BY_US ? delay_us / 8 : FALL_BY_US;
    if (fall + by <= delay_us) {
        delay_us = fall;
        changed_us = now_us;
        return true;
    }
    return false;
}
