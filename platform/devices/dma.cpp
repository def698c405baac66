// The 8237 DMA controller's 8-bit half: four channels, their page registers,
// single and auto-initialised transfers. The bytes come from the 1 MB space
// at the physical address (page << 16 | address).
#include "platform/devices/dma.h"

#include "platform/core/machine.h"

namespace {

struct Channel {
    uint16_t base_addr, base_count;  // what the program wrote; reloaded by auto-initialise
    uint16_t addr, count;            // where the transfer is now; count = bytes left - 1
    uint8_t page;
    uint8_t mode;
    bool masked;
};

Channel channels[4];
bool flip_flop;  // false: the next byte is the low one
uint8_t status;

// Index of the page register at ports 80h-8Fh for channels 0-3.
constexpr uint8_t PAGE_PORT[4] = {0x87, 0x83, 0x81, 0x82};

void write_word(uint16_t& base, uint16_t& current, uint8_t v) {
    if (!flip_flop) base = uint16_t((base & 0xFF00) | v);
    else base = uint16_t((base & 0x00FF) | (v << 8));
    current = base;
    flip_flop = !flip_flop;
}

uint8_t read_word(uint16_t current) {
    uint8_t v = flip_flop ? uint8_t(current >> 8) : uint8_t(current);
    flip_flop = !flip_flop;
    return v;
}

uint8_t dma_in(uint16_t port) {
    if (port < 8) {
        Channel& c = channels[port >> 1];
        return read_word((port & 1) ? c.count : c.addr);
    }
    if (port == 0x08) {
        uint8_t s = status;
        status &= 0xF0;
        return s;
    }
    return 0xFF;
}

void master_clear() {
    for (Channel& c : channels) c.masked = true;
    flip_flop = false;
    status = 0;
}

void dma_out(uint16_t port, uint8_t v) {
    if (port < 8) {
        Channel& c = channels[port >> 1];
        if (port & 1) write_word(c.base_count, c.count, v);
        else write_word(c.base_addr, c.addr, v);
        return;
    }
    switch (port) {
        case 0x0A: channels[v & 3].masked = (v & 4) != 0; break;
        case 0x0B: channels[v & 3].mode = v; break;
        case 0x0C: flip_flop = false; break;
        case 0x0D: master_clear(); break;
        case 0x0E:
            for (Channel& c : channels) c.masked = false;
            break;
        case 0x0F:
            for (int i = 0; i < 4; ++i) channels[i].masked = (v >> i) & 1;
            break;
        default: break;
    }
}

uint8_t page_in(uint16_t port) {
    for (int i = 0; i < 4; ++i)
        if (PAGE_PORT[i] == port) return channels[i].page;
    return 0xFF;
}

void page_out(uint16_t port, uint8_t v) {
    for (int i = 0; i < 4; ++i)
        if (PAGE_PORT[i] == port) channels[i].page = v;
}

}  // namespace

void dma_reset() {
    for (Channel& c : channels) c = Channel{0, 0, 0, 0, 0, 0, true};
    flip_flop = false;
    status = 0;
    port_register(0x00, 0x0F, dma_in, dma_out);
    port_register(0x81, 0x83, page_in, page_out);
    port_register(0x87, 0x87, page_in, page_out);
}

namespace {

bool reading(const Channel& c) { return !c.masked && ((c.mode >> 2) & 3) == 2; }

// The next byte of a reading channel from the space at mem: the address
// moves, the count runs down; true on the byte that reached the terminal
// count.
inline bool take(int ch, const uint8_t* mem, uint8_t& byte) {
    Channel& c = channels[ch];
    // The machine has 1 MB: a page from 10h on reads it again from the start
    // (only 20 address lines are decoded), never past its end.
    byte = mem[((uint32_t(c.page) << 16) | c.addr) & (MEM_SIZE - 1)];
    c.addr = uint16_t((c.mode & 0x20) ? c.addr - 1 : c.addr + 1);
    if (c.count-- != 0) return false;
    status |= uint8_t(1 << ch);
    if (c.mode & 0x10) {
        c.addr = c.base_addr;
        c.count = c.base_count;
    } else {
        c.masked = true;
        c.count = 0xFFFF;
    }
    return true;
}

}  // namespace

bool dma_read_byte(int ch, uint8_t& byte, bool& tc) {
    tc = false;
    if (ch < 0 || ch > 3 || !reading(channels[ch])) return false;
    tc = take(ch, mem_base(), byte);
    return true;
}

uint32_t dma_read_bytes(int ch, uint8_t* dst, uint32_t n) {
    if (ch < 0 || ch > 3) return 0;
    Channel& c = channels[ch];
    const uint8_t* mem = mem_base();
    uint32_t got = 0;
    while (got < n && reading(c)) {
        // The bytes before the terminal count's go in one run; take() has
        // the last, which may start the channel over or mask it.
        uint32_t run = n - got - 1 < c.count ? n - got - 1 : c.count;
        uint32_t page = uint32_t(c.page) << 16;
        uint16_t addr = c.addr, step = (c.mode & 0x20) ? 0xFFFF : 1;
        for (uint32_t i = 0; i < run; ++i, addr = uint16_t(addr + step)) dst[got++] = mem[(page | addr) & (MEM_SIZE - 1)];
        c.addr = addr;
        c.count = uint16_t(c.count - run);
        take(ch, mem, dst[got++]);
    }
    return got;
}

uint32_t dma_current_address(int ch) { return (uint32_t(channels[ch & 3].page) << 16) | channels[ch & 3].addr; }
uint16_t dma_current_count(int ch) { return channels[ch & 3].count; }
bool dma_masked(int ch) { return channels[ch & 3].masked; }
uint8_t dma_mode(int ch) { return channels[ch & 3].mode; }
