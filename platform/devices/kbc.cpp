// The keyboard and its controller.
//   60h  read: the scan byte the keyboard sent last (set 1: make code, make
//        code | 80h on release, E0h before the grey keys)
//   64h  read: status, bit 0 = a byte is waiting in 60h
// Each byte raises IRQ 1; the next one is sent only after 60h has been read.
// A held key repeats like a PC keyboard's: after 500 ms, then about 10.9
// times a second, until it is released or another key goes down.
#include "platform/core/machine.h"
#include "platform/devices/kbc.h"
#include "platform/devices/pic.h"
#include "platform/core/state_hash.h"

#include <deque>

namespace {

std::deque<uint8_t> queue;
uint8_t out_byte;
bool out_full;

constexpr uint64_t REPEAT_DELAY_NS = 500000000;
constexpr uint64_t REPEAT_PERIOD_NS = 91743119;  // 1 / 10.9 s

struct Repeat {
    uint8_t scan;
    bool e0;
    uint32_t event;
} repeat;

bool held[2][128];

void send_make(uint8_t scan, bool e0) {
    machine_wake();
    if (e0) queue.push_back(0xE0);
    queue.push_back(scan);
}

void repeat_fire(void*) {
    repeat.event = clock_schedule(clock_now_ns() + REPEAT_PERIOD_NS, repeat_fire, nullptr);
    send_make(repeat.scan, repeat.e0);
}

uint8_t kbc_in(uint16_t port) {
    if (port == 0x64) return out_full ? 0x1D : 0x1C;
    out_full = false;
    machine_wake();
    return out_byte;
}

}  // namespace

void kbc_reset() {
    queue.clear();
    out_byte = 0;
    out_full = false;
    repeat = Repeat{};
    for (auto& h : held)
        for (bool& b : h) b = false;
    port_register(0x60, 0x60, kbc_in, nullptr);
    port_register(0x64, 0x64, kbc_in, nullptr);
}

void kbc_key(uint8_t scan, bool e0, bool down) {
    scan &= 0x7F;
    held[e0][scan] = down;
    if (down) {
        send_make(scan, e0);
        if (repeat.event) clock_cancel(repeat.event);
        repeat = Repeat{scan, e0, clock_schedule(clock_now_ns() + REPEAT_DELAY_NS, repeat_fire, nullptr)};
    } else {
        machine_wake();
        if (e0) queue.push_back(0xE0);
        queue.push_back(uint8_t(scan | 0x80));
        if (repeat.event && repeat.scan == scan && repeat.e0 == e0) {
            clock_cancel(repeat.event);
            repeat = Repeat{};
        }
    }
}

void kbc_release_all() {
    for (int e = 0; e < 2; ++e)
        for (int s = 0; s < 128; ++s)
            if (held[e][s]) kbc_key(uint8_t(s), e != 0, false);
}

bool kbc_busy() { return !out_full && !queue.empty(); }

void kbc_step() {
    if (out_full || queue.empty()) return;
    out_byte = queue.front();
    queue.pop_front();
    out_full = true;
    pic_raise(1);
}

void kbc_digest(StateHash& h) {
    for (uint8_t b : queue) h.add(&b, 1);
    const uint8_t regs[] = {out_byte, out_full, repeat.scan, repeat.e0, repeat.event != 0};
    h.add(regs, sizeof regs);
    h.add(held, sizeof held);
}
