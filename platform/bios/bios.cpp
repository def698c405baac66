// The BIOS at power-on: every vector points at a bare IRET until a service
// or DOS takes it, the BIOS data area describes the machine, and the time
// of day and the date are set.
#include "platform/bios/bios.h"
#include "platform/core/machine.h"
#include "platform/pc.h"

#include <cstring>
#include <ctime>

namespace {

// INT 71h, the BIOS's handler of line 9: a card set to IRQ 2 arrives here
// on an AT. It ends the interrupt at the slave and runs INT 0Ah, the vector
// of IRQ 2 on a PC with one controller; that handler ends it at the master.
void bios_irq9(Regs& r) {
    port_out8(0xA0, 0x20);
    int_call(0x0A, r);
}

}  // namespace

// The date of a headless machine's power-on: 15 June 1995, at BLIP_CLOCK.
constexpr int32_t HEADLESS_DAY = 803174400;

int64_t bios_power_on_time(const MachineConfig& cfg) {
    if (cfg.unix_time >= 0) return cfg.unix_time;
    return cfg.headless ? HEADLESS_DAY + int64_t(cfg.clock_seconds) : int64_t(std::time(nullptr));
}

void bios_reset() {
    // F000:FF53 holds the IRET that unused vectors point at.
    mem_ptr(SEG_BIOS, 0xFF53)[0] = 0xCF;
    for (int n = 0; n < 256; ++n) int_setvect_far(uint8_t(n), far_make(SEG_BIOS, 0xFF53));
    int_install_service(0x71, bios_irq9, SEG_BIOS);

    uint8_t* bda = mem_ptr(SEG_BDA, 0);
    std::memset(bda, 0, 256);
    bda[0x00] = 0xF8;  // COM1 at 3F8h
    bda[0x01] = 0x03;
    bda[0x02] = 0xF8;  // COM2 at 2F8h
    bda[0x03] = 0x02;
    bda[0x08] = 0x78;  // LPT1 at 378h
    bda[0x09] = 0x03;
    bda[0x10] = 0x27;  // equipment: 80x25 colour, two serial ports
    bda[0x11] = 0x44;
    uint16_t kb = 640;
    bda[0x13] = uint8_t(kb);
    bda[0x14] = uint8_t(kb >> 8);
}

void bios_time_power_on(const MachineConfig& cfg) {
    bios_time_reset(cfg.clock_seconds);
    bios_time_set_unix_base(int32_t(bios_power_on_time(cfg)));
}
