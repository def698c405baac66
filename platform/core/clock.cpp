// The one clock: machine time, and the events queued on it.
//
// Machine time is the PC's time: it moves on by what each piece of work
// costs (machine_step charges it). A host whose own time runs ahead of it
// (the window host, when the host was slower than the PC) has the machine
// catch up; the catching up is split at events like any other charge, so
// nothing in the machine ever sees time jump over an event.
#include "platform/core/machine.h"

#include "platform/core/parts.h"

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

uint64_t clock_ns;

uint64_t clock_next_event_ns() { return queue.empty() ? UINT64_MAX : queue.begin()->first.first; }

uint32_t clock_schedule(uint64_t at_ns, event_fn fn, void* ctx) {
    uint32_t id = next_id++;
    queue[{at_ns, id}] = Event{fn, ctx};
    when[id] = at_ns;
    machine_wake(at_ns);
    return id;
}

void clock_cancel(uint32_t id) {
    auto it = when.find(id);
    if (it == when.end()) return;
    queue.erase({it->second, id});
    when.erase(it);
}

void clock_run_due() {
    while (!queue.empty() && queue.begin()->first.first <= clock_ns) {
        auto it = queue.begin();
        Event e = it->second;
        when.erase(it->first.second);
        queue.erase(it);
        e.fn(e.ctx);
    }
}

// The ids start afresh too: they are in the digest, which must not depend on
// the machines powered on before in the same process.
void clock_reset(uint64_t start_ns) {
    queue.clear();
    when.clear();
    next_id = 1;
    clock_ns = start_ns;
}

// The time and what is queued on it (the ids are the order of queueing).
void clock_digest(StateHash& h) {
    h.add_u64(clock_now_ns());
    for (const auto& e : queue) {
        h.add_u64(e.first.first);
        h.add_u64(e.first.second);
    }
}
