// The machine put together: the list of its parts, lowest first. Power-on
// resets them in this order, every machine step runs their steps in it, the
// state digest takes their state in it, a card's setting is checked against
// their ports and lines, and the end runs the list backwards.
//
// The order is part of the machine: the BIOS and DOS services take code
// addresses in the order they are installed, and those addresses are in the
// vector table and so in the digest of every recording. A new part goes
// where it is reset, and at the end of the list if nothing depends on it.
#include "platform/bios/bios.h"
#include "platform/core/parts.h"
#include "platform/devices/dma.h"
#include "platform/devices/kbc.h"
#include "platform/devices/pic.h"
#include "platform/devices/sb.h"
#include "platform/devices/speaker.h"
#include "platform/devices/uart.h"
#include "platform/devices/vga.h"
#include "platform/dos/dos_machine.h"
#include "platform/dos/ems.h"
#include "platform/dos/mouse_driver.h"

namespace {

using Cfg = const MachineConfig&;

// The PC's timer at 40h-43h and its IRQ 0: the BIOS time stands in for it
// (it runs on the machine's clock), but a card there would still collide.
constexpr PartPorts TIMER_PORTS[] = {{0x040, 0x043}};
constexpr PartPorts PIC_PORTS[] = {{0x020, 0x021, "the interrupt controller"},
                                   {0x0A0, 0x0A1, "the second interrupt controller"}};
constexpr PartPorts KBC_PORTS[] = {{0x060, 0x064, "the keyboard controller"}};  // with the speaker gate at 61h
constexpr PartPorts VGA_PORTS[] = {{0x3B0, 0x3DF}};
constexpr PartPorts UART_PORTS[] = {{0x2F8, 0x2FF, "the serial port COM2"}, {0x3F8, 0x3FF, "the serial port COM1"}};
constexpr PartPorts DMA_PORTS[] = {{0x000, 0x00F},
                                   {0x081, 0x083, "the DMA page registers"},
                                   {0x087, 0x087, "the DMA page registers"}};

const MachinePart PARTS[] = {
    {.name = "the BIOS", .reset = [](Cfg) { bios_reset(); }},
    {.name = "the interrupt controllers",
     .ports = PIC_PORTS,
     .reset = [](Cfg) { pic_reset(); },
     .digest = pic_digest,
     .quiet_until = [] { return pic_requesting() ? uint64_t(0) : UINT64_MAX; }},
    {.name = "the speaker gate", .reset = [](Cfg) { speaker_reset(); }},
    {.name = "the keyboard",
     .ports = KBC_PORTS,
     .irq = 1,
     .reset = [](Cfg) { kbc_reset(); },
     .step = kbc_step,
     .digest = kbc_digest,
     .quiet_until = [] { return kbc_busy() ? uint64_t(0) : UINT64_MAX; }},
    {.name = "the BIOS keyboard", .reset = [](Cfg) { bios_kbd_reset(); }},
    {.name = "the timer",
     .ports = TIMER_PORTS,
     .irq = 0,
     .reset = bios_time_power_on,
     .step = bios_time_step,
     .quiet_until = bios_time_next_ns},
    {.name = "the display adapter", .ports = VGA_PORTS, .reset = vga_reset, .digest = vga_digest},
    {.name = "the video BIOS", .reset = [](Cfg) { video_bios_reset(); }},
    {.name = "the mouse driver", .reset = mouse_driver_reset, .digest = mouse_driver_digest},
    {.name = "the expanded-memory driver", .reset = ems_reset, .digest = ems_digest},
    {.name = "the serial ports", .ports = UART_PORTS, .reset = [](Cfg) { uart_reset(); }},
    {.name = "the DMA controller", .ports = DMA_PORTS, .reset = [](Cfg) { dma_reset(); }},
    // The card's ports and line are its settings (BLIP_SB): none are taken.
    {.name = "the Sound Blaster", .reset = sb_reset, .flush = sb_play_due},
    {.name = "DOS", .reset = [](Cfg) { dos_reset(); }, .digest = dos_digest, .flush = dos_flush_all,
     .power_off = dos_power_off},
};

}  // namespace

bool machine_config_from_env(MachineConfig& cfg, std::string& error) {
    return machine_settings_from_env(cfg, PARTS, error);
}

void machine_power_on(const MachineConfig& cfg, Host* host) { machine_power_on_with(cfg, host, PARTS); }
