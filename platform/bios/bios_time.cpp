// The BIOS time of day: INT 1Ah function 00h returns the ticks since midnight
// in CX:DX (about 18.2065 a second) and in AL whether midnight has passed
// since the last read. The count is kept at 0040:006C as the BIOS keeps it.
#include "platform/bios/bios.h"
#include "platform/core/machine.h"
#include "platform/pc.h"

namespace {

uint32_t start_seconds;
int32_t unix_base;  // dos_time at power-on
uint32_t last_day;
uint64_t next_look_ns;  // bios_time_step: when the count is written again

uint64_t ticks_total() {
    uint64_t us = uint64_t(start_seconds) * 1000000ull + clock_now_ns() / 1000;
    return us * TICK_NUM / (TICK_DEN * 1000000ull);
}

void int1a(Regs& r) {
    machine_step(COST_POLL_NS, true);  // reading the clock in a loop is a poll
    if (r.ah() == 0x00) {
        uint64_t t = ticks_total();
        uint32_t day = uint32_t(t / TICKS_PER_DAY);
        uint32_t now = uint32_t(t % TICKS_PER_DAY);
        r.cx = uint16_t(now >> 16);
        r.dx = uint16_t(now);
        r.set_al(day != last_day ? 1 : 0);
        last_day = day;
    }
}

}  // namespace

void bios_time_reset(uint32_t seconds_since_midnight) {
    start_seconds = seconds_since_midnight;
    last_day = 0;
    next_look_ns = 0;
    int_install_service(0x1A, int1a, SEG_BIOS);
}

void bios_time_set_unix_base(int32_t t) { unix_base = t; }

uint32_t bios_ticks() { return uint32_t(ticks_total() % TICKS_PER_DAY); }

int32_t bios_unix_time() {
    return unix_base + int32_t((clock_now_ns() / 1000000000ull));
}

void bios_time_step() {
    // Called at every machine step: the count changes only 18 times a second.
    uint64_t now = clock_now_ns();
    if (now < next_look_ns && next_look_ns - now < 60000000) return;
    next_look_ns = now + 1000000;  // look again in a millisecond
    uint32_t t = bios_ticks();
    uint8_t* bda = mem_ptr(SEG_BDA, 0x6C);
    bda[0] = uint8_t(t);
    bda[1] = uint8_t(t >> 8);
    bda[2] = uint8_t(t >> 16);
    bda[3] = uint8_t(t >> 24);
}
