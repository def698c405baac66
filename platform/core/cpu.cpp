// The CPU's side of the machine: the interrupt flag, the vector table with
// the code addresses behind it, software interrupts, IRQ delivery, ports.
//
// The program runs as native code, so a "code address" is a slot in a table:
// the vector holds a real far address, the bytes at that address are what a
// program peeking at the handler would see (CFh for a bare IRET), and the
// table says which native routine runs when the CPU jumps there.
#include "platform/core/machine.h"
#include "platform/core/parts.h"
#include "platform/pc.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace {

bool interrupt_flag = true;
int handler_depth = 0;  // hardware interrupt handlers running: they never nest
int (*irq_pending)();    // the interrupt controller (cpu_connect_interrupts)
uint8_t (*irq_acknowledge)(int irq);

struct Code {
    isr_fn isr = nullptr;        // a program handler
    service_fn service = nullptr;  // a BIOS or driver service
};
std::map<uint32_t, Code> code;  // linear address -> routine
// The routines last looked up, by linear address (INT 16h and 1Ah are called
// in every polling loop): an entry is valid while its address matches.
struct CodeSeen {
    uint32_t linear = UINT32_MAX;
    Code c;
};
CodeSeen code_seen[64];

Code code_at(uint32_t linear) {
    CodeSeen& s = code_seen[(linear >> 4) & 63];
    if (s.linear != linear) {
        auto it = code.find(linear);
        s.linear = linear;
        s.c = it == code.end() ? Code{} : it->second;  // none: nothing there but an IRET
    }
    return s.c;
}

void code_set(uint32_t linear, const Code& c) {
    code[linear] = c;
    code_seen[(linear >> 4) & 63] = CodeSeen{};
}
std::map<isr_fn, far_addr> isr_address;  // the code address each program handler was given
std::map<uint16_t, uint16_t> next_slot;  // segment -> next free offset

struct PortRange {
    uint16_t first, last;
    port_in_fn in;
    port_out_fn out;
};
std::vector<PortRange> ports;  // a later registration covers an earlier one
// For every port, 1 + the index in ports of the registration that answers
// it; 0: nothing does.
uint16_t port_owner[0x10000];

const PortRange* port_find(uint16_t port) {
    uint16_t i = port_owner[port];
    return i ? &ports[i - 1u] : nullptr;
}

far_addr new_code_address(uint16_t seg, uint8_t first_byte) {
    uint16_t off = next_slot[seg];
    next_slot[seg] = uint16_t(off + 16);
    mem_ptr(seg, off)[0] = first_byte;
    return far_make(seg, off);
}

// A service reached by INT from the program's flow may turn interrupts on
// while it waits (the BIOS's key read does); a hardware interrupt's handler
// and everything it calls get no other hardware interrupt until it returns.
void run_code(far_addr target, Regs& r, bool hardware) {
    Code c = code_at(far_linear(target));
    if (!c.isr && !c.service) return;  // nothing there but an IRET
    bool saved_if = interrupt_flag;
    interrupt_flag = false;  // INT and hardware interrupts clear IF
    if (hardware) ++handler_depth;
    if (c.isr) c.isr();
    else if (c.service) c.service(r);
    if (hardware) --handler_depth;
    interrupt_flag = saved_if;  // IRET
}

}  // namespace

void cpu_reset() {
    interrupt_flag = true;
    handler_depth = 0;
    code.clear();
    for (CodeSeen& s : code_seen) s = CodeSeen{};
    isr_address.clear();
    next_slot.clear();
    ports.clear();
    std::memset(port_owner, 0, sizeof port_owner);
    irq_pending = nullptr;
    irq_acknowledge = nullptr;
}

void cpu_connect_interrupts(int (*pending)(), uint8_t (*acknowledge)(int irq)) {
    irq_pending = pending;
    irq_acknowledge = acknowledge;
}

// ---- ports ------------------------------------------------------------------------
void port_register(uint16_t first, uint16_t last, port_in_fn in, port_out_fn out) {
    ports.push_back(PortRange{first, last, in, out});
    if (ports.size() >= 0xFFFF) std::abort();  // more registrations than ports: a runaway caller
    for (uint32_t p = first; p <= last; ++p) port_owner[p] = uint16_t(ports.size());
}

uint8_t port_in8(uint16_t port) {
    machine_step(COST_CALL_NS);
    const PortRange* p = port_find(port);
    return (p && p->in) ? p->in(port) : 0xFF;
}

void port_out8(uint16_t port, uint8_t value) {
    machine_step(COST_CALL_NS);
    const PortRange* p = port_find(port);
    if (p && p->out) p->out(port, value);
}

// ---- interrupt flag -------------------------------------------------------------------
void cpu_cli() {
    interrupt_flag = false;
    machine_step(COST_CALL_NS);
}

void cpu_sti() {
    interrupt_flag = true;
    machine_step(COST_CALL_NS);
}

bool cpu_if() { return interrupt_flag; }

void cpu_spin(uint32_t n) { machine_step(uint64_t(n) * COST_SPIN_ITER_NS); }

// ---- vectors ------------------------------------------------------------------------------
far_addr int_getvect(uint8_t n) {
    machine_step(COST_CALL_NS);
    uint8_t* v = mem_base() + n * 4;
    return far_make(uint16_t(v[2] | (v[3] << 8)), uint16_t(v[0] | (v[1] << 8)));
}

void int_setvect_far(uint8_t n, far_addr addr) {
    uint8_t* v = mem_base() + n * 4;
    v[0] = uint8_t(far_off(addr));
    v[1] = uint8_t(far_off(addr) >> 8);
    v[2] = uint8_t(far_seg(addr));
    v[3] = uint8_t(far_seg(addr) >> 8);
    machine_step(COST_CALL_NS);
}

void int_setvect(uint8_t n, isr_fn handler) {
    // A handler keeps the code address it was given first, segment and offset alike.
    auto known = isr_address.find(handler);
    far_addr addr;
    if (known != isr_address.end()) {
        addr = known->second;
    } else {
        addr = new_code_address(SEG_PROG_CODE, 0x50);  // PUSH AX: not a bare IRET
        code_set(far_linear(addr), Code{handler, nullptr});
        isr_address[handler] = addr;
    }
    int_setvect_far(n, addr);
}

far_addr int_install_service(int n, service_fn fn, uint16_t seg, uint8_t first_byte) {
    far_addr addr = new_code_address(seg, first_byte);
    if (fn) code_set(far_linear(addr), Code{nullptr, fn});
    if (n >= 0) {
        uint8_t* v = mem_base() + n * 4;
        v[0] = uint8_t(far_off(addr));
        v[1] = uint8_t(far_off(addr) >> 8);
        v[2] = uint8_t(far_seg(addr));
        v[3] = uint8_t(far_seg(addr) >> 8);
    }
    return addr;
}

void int_call(uint8_t n, Regs& r) {
    machine_step(COST_CALL_NS);
    uint8_t* v = mem_base() + n * 4;
    run_code(far_make(uint16_t(v[2] | (v[3] << 8)), uint16_t(v[0] | (v[1] << 8))), r, false);
}

void int_deliver(uint8_t n) {
    Regs r;
    uint8_t* v = mem_base() + n * 4;
    run_code(far_make(uint16_t(v[2] | (v[3] << 8)), uint16_t(v[0] | (v[1] << 8))), r, true);
}

// Delivers the pending hardware interrupts the controllers allow, when the
// program has interrupts enabled and no handler is running.
void cpu_deliver_irqs() {
    if (!irq_pending) return;
    while (interrupt_flag && handler_depth == 0) {
        int irq = irq_pending();
        if (irq < 0) return;
        int_deliver(irq_acknowledge(irq));
    }
}

void cpu_digest(StateHash& h) {
    h.add_u64(uint64_t(interrupt_flag) | uint64_t(handler_depth) << 1);
}
