// The one clock: events queued on it run at the first machine step at or
// after their time. The host says what the time is (virtual or real).
#include "platform/machine.h"
#include "platform/digest.h"

#include <map>
#include <utility>

namespace {

struct Event {
    event_fn fn;
    void* ctx;
};
// (time, id) keeps events of the same time in the order they were queued.
std::map<std::pair<uint64_t, uint32_t>, Event> queue;
std::map<uint32_t, uint64_t> when;
uint32_t next_id = 1;

}  // namespace

uint64_t clock_now_ns() { return machine_host()->now_ns(); }

uint32_t clock_schedule(uint64_t at_ns, event_fn fn, void* ctx) {
    uint32_t id = next_id++;
    queue[{at_ns, id}] = Event{fn, ctx};
    when[id] = at_ns;
    return id;
}

void clock_cancel(uint32_t id) {
    auto it = when.find(id);
    if (it == when.end()) return;
    queue.erase({it->second, id});
    when.erase(it);
}

void clock_run_due() {
    uint64_t now = clock_now_ns();
    while (!queue.empty() && queue.begin()->first.first <= now) {
        auto it = queue.begin();
        Event e = it->second;
        when.erase(it->first.second);
        queue.erase(it);
        e.fn(e.ctx);
    }
}

void clock_reset() {
    queue.clear();
    when.clear();
}

// The time and what is queued on it (the ids are the order of queueing).
void clock_digest(StateHash& h) {
    h.add_u64(clock_now_ns());
    for (const auto& e : queue) {
        h.add_u64(e.first.first);
        h.add_u64(e.first.second);
    }
}
