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
uint64_t refresh_ns;  // when bios_time_step next writes the count to the data area
constexpr uint64_t REFRESH_NS = 1000000;
constexpr uint64_t REFRESH_FAR_NS = 60000000;  // further ahead: the clock started again
// The count changes 18 times a second and is read in every polling loop:
// the last one is kept with the microseconds it holds for, [from, until).
struct Held {
    uint64_t ticks, from_us, until_us;
} held;

uint64_t ticks_total() {
    constexpr uint64_t D = TICK_DEN * 1000000ull;
    uint64_t us = uint64_t(start_seconds) * 1000000ull + clock_now_ns() / 1000;
    if (us < held.from_us || us >= held.until_us) {
        // ticks = floor(us * N / D) holds while t * D <= us * N < (t + 1) * D.
        uint64_t t = us * TICK_NUM / D;
        held = Held{t, (t * D + TICK_NUM - 1) / TICK_NUM, ((t + 1) * D + TICK_NUM - 1) / TICK_NUM};
    }
    return held.ticks;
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
    held = Held{0, 1, 0};  // holds for nothing
    refresh_ns = 0;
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
    if (now < refresh_ns && refresh_ns - now < REFRESH_FAR_NS) return;
    refresh_ns = now + REFRESH_NS;  // look again in a millisecond
    uint32_t t = bios_ticks();
    uint8_t* bda = mem_ptr(SEG_BDA, 0x6C);
    bda[0] = uint8_t(t);
    bda[1] = uint8_t(t >> 8);
    bda[2] = uint8_t(t >> 16);
    bda[3] = uint8_t(t >> 24);
}

uint64_t bios_time_next_ns() {
    uint64_t now = clock_now_ns();
    return refresh_ns > now && refresh_ns - now >= REFRESH_FAR_NS ? 0 : refresh_ns;
}
