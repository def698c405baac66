// The PC as the program sees it: ports, the interrupt flag, interrupt
// vectors and software interrupts, and the 1 MB real-mode address space.
//
// This is the only way from the program to the hardware and the BIOS. Every
// call here is a "platform call": the machine's clock moves on a little, the
// host gets a look in, and a pending hardware interrupt is delivered when the
// interrupt flag is set.
#pragma once

#include <cstddef>
#include <cstdint>

// A real-mode far address: segment in the high word, offset in the low word.
using far_addr = uint32_t;

constexpr far_addr far_make(uint16_t seg, uint16_t off) { return (uint32_t(seg) << 16) | off; }
constexpr uint16_t far_seg(far_addr a) { return uint16_t(a >> 16); }
constexpr uint16_t far_off(far_addr a) { return uint16_t(a); }
constexpr uint32_t far_linear(far_addr a) { return (uint32_t(far_seg(a)) << 4) + far_off(a); }

// ---- ports ---------------------------------------------------------------
uint8_t port_in8(uint16_t port);
void port_out8(uint16_t port, uint8_t value);

// ---- the interrupt flag ----------------------------------------------------
void cpu_cli();
void cpu_sti();  // a pending IRQ is delivered at once
bool cpu_if();

// A counting delay: an empty loop of n iterations. The machine runs it as
// the time it took on the PC it stands for (COST_SPIN_ITER_NS each), with
// the interrupts that arrive meanwhile; nothing is left to count natively.
void cpu_spin(uint32_t n);

// ---- interrupt vectors -------------------------------------------------------
// An interrupt handler of the program. It reaches the program's data on its own
// and returns like IRET; the machine saves and restores the interrupt flag.
using isr_fn = void (*)();

far_addr int_getvect(uint8_t n);
void int_setvect(uint8_t n, isr_fn handler);  // gives the handler a code address
void int_setvect_far(uint8_t n, far_addr addr);  // e.g. to put a saved vector back

// ---- software interrupts (BIOS, DOS, drivers) --------------------------------
struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0;
    uint16_t flags = 0;  // bit 0 carry, bit 6 zero, as the service leaves them
    // The buffer ES:DI (or ES:DX) points at, when the program passes one of its
    // own tables rather than an address in the 1 MB space. Null: use ES:DI/DX.
    void* buf = nullptr;

    uint8_t al() const { return uint8_t(ax); }
    uint8_t ah() const { return uint8_t(ax >> 8); }
    uint8_t bl() const { return uint8_t(bx); }
    uint8_t bh() const { return uint8_t(bx >> 8); }
    uint8_t cl() const { return uint8_t(cx); }
    uint8_t ch() const { return uint8_t(cx >> 8); }
    uint8_t dl() const { return uint8_t(dx); }
    uint8_t dh() const { return uint8_t(dx >> 8); }
    void set_al(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
    void set_ah(uint8_t v) { ax = uint16_t((ax & 0x00FF) | (v << 8)); }
    void set_bl(uint8_t v) { bx = uint16_t((bx & 0xFF00) | v); }
    void set_bh(uint8_t v) { bx = uint16_t((bx & 0x00FF) | (v << 8)); }
    void set_cl(uint8_t v) { cx = uint16_t((cx & 0xFF00) | v); }
    void set_ch(uint8_t v) { cx = uint16_t((cx & 0x00FF) | (v << 8)); }
    void set_dl(uint8_t v) { dx = uint16_t((dx & 0xFF00) | v); }
    void set_dh(uint8_t v) { dx = uint16_t((dx & 0x00FF) | (v << 8)); }
    bool carry() const { return flags & 1; }
    bool zero() const { return flags & 0x40; }
};

constexpr uint16_t FLAG_CARRY = 0x0001;
constexpr uint16_t FLAG_ZERO = 0x0040;

// INT n with the given registers, through whatever the vector holds.
void int_call(uint8_t n, Regs& r);

// ---- the 1 MB address space ----------------------------------------------------
// The whole real-mode address space. Pointers the program gets from mem_ptr
// and mem_alloc point into it, so physical addresses mean what they say.
uint8_t* mem_base();
// Addresses past 1 MB (FFFF:0010 and up) wrap round to 0, as on a PC with the
// A20 line off, rather than pointing outside the space.
inline uint8_t* mem_ptr(uint16_t seg, uint16_t off) { return mem_base() + (((uint32_t(seg) << 4) + off) & 0xFFFFF); }
inline uint8_t* mem_ptr(far_addr a) { return mem_base() + (far_linear(a) & 0xFFFFF); }

// Physical (linear) address of a pointer into the address space; 0xFFFFFFFF
// for a pointer outside it.
uint32_t mem_phys(const void* p);
// A far address for a pointer into the address space (segment = phys >> 4).
far_addr mem_far(const void* p);

// Conventional memory: what DOS gives the program (BLIP_MEM kilobytes). Every
// allocation whose failure the program handles comes from here. Blocks start
// on a 16-byte boundary. Null when it does not fit.
void* mem_alloc(uint32_t size);
void* mem_calloc(uint32_t count, uint32_t size);
void* mem_realloc(void* p, uint32_t size);
void mem_free(void* p);
char* mem_strdup(const char* s);
uint32_t mem_largest();  // largest block that can still be allocated
uint32_t mem_total_free();

// Copies to and from display memory and other memory-mapped devices: a write
// to segment A000h in a planar mode goes through the VGA's map mask, as a
// CPU write would. Plain memory is copied as it is.
void far_write(far_addr dst, const void* src, uint32_t n);
void far_read(void* dst, far_addr src, uint32_t n);
void far_fill(far_addr dst, uint8_t value, uint32_t n);
