#include "platform/devices/pic.h"

#include "platform/core/machine.h"
#include "platform/core/parts.h"
#include "platform/core/state_hash.h"

namespace {

struct Pic {
    uint8_t irr, isr, imr;
    uint8_t base;  // vector of line 0
};
Pic pics[2];

uint8_t pic_in(uint16_t port) {
    Pic& p = pics[port >= 0xA0];
    return (port & 1) ? p.imr : p.irr;
}

void eoi(Pic& p) {
    for (int b = 0; b < 8; ++b)
        if (p.isr & (1 << b)) {
            p.isr &= uint8_t(~(1 << b));
            return;
        }
}

void pic_out(uint16_t port, uint8_t v) {
    Pic& p = pics[port >= 0xA0];
    machine_wake();
    if (port & 1) {
        p.imr = v;
    } else if ((v & 0xE0) == 0x20) {  // OCW2: non-specific EOI (20h) or specific (60h + line)
        if (v & 0x40) p.isr &= uint8_t(~(1 << (v & 7)));
        else eoi(p);
    }
}

// Lowest line number first; a line waits while one of equal or higher
// priority is in service.
int best(const Pic& p) {
    uint8_t ready = p.irr & uint8_t(~p.imr);
    for (int b = 0; b < 8; ++b) {
        if (p.isr & (1 << b)) return -1;
        if (ready & (1 << b)) return b;
    }
    return -1;
}

}  // namespace

void pic_reset() {
    // The BIOS leaves the timer, keyboard and cascade lines open, and line 9,
    // where a card set to IRQ 2 arrives.
    pics[0] = Pic{0, 0, 0xF8, 0x08};
    pics[1] = Pic{0, 0, 0xFD, 0x70};
    port_register(0x20, 0x21, pic_in, pic_out);
    port_register(0xA0, 0xA1, pic_in, pic_out);
    cpu_connect_interrupts(pic_pending, pic_acknowledge);
}

void pic_raise(int irq) {
    if (irq == 2) irq = 9;  // the bus's IRQ 2 is wired to the slave's line 1
    machine_wake();
    if (irq < 8) {
        pics[0].irr |= uint8_t(1 << irq);
    } else {
        pics[1].irr |= uint8_t(1 << (irq - 8));
        pics[0].irr |= 0x04;
    }
}

bool pic_requesting() { return pics[0].irr & uint8_t(~pics[0].imr); }

int pic_pending() {
    if (!(pics[0].irr & uint8_t(~pics[0].imr))) return -1;
    int m = best(pics[0]);
    if (m < 0) return -1;
    if (m != 2) return m;
    int s = best(pics[1]);
    if (s < 0) {
        pics[0].irr &= uint8_t(~0x04);  // nothing behind the cascade after all
        return -1;
    }
    return 8 + s;
}

uint8_t pic_acknowledge(int irq) {
    if (irq < 8) {
        pics[0].irr &= uint8_t(~(1 << irq));
        pics[0].isr |= uint8_t(1 << irq);
        return uint8_t(pics[0].base + irq);
    }
    int s = irq - 8;
    pics[1].irr &= uint8_t(~(1 << s));
    pics[1].isr |= uint8_t(1 << s);
    if (!pics[1].irr) pics[0].irr &= uint8_t(~0x04);
    pics[0].isr |= 0x04;
    return uint8_t(pics[1].base + s);
}

uint8_t pic_mask(int controller) { return pics[controller & 1].imr; }
uint8_t pic_in_service(int controller) { return pics[controller & 1].isr; }

void pic_digest(StateHash& h) {
    for (const Pic& p : pics) {
        const uint8_t regs[] = {p.irr, p.isr, p.imr, p.base};
        h.add(regs, sizeof regs);
    }
}
