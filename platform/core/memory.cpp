// The 1 MB real-mode address space and DOS's conventional memory.
//
// Layout (linear addresses):
//   00000-003FF  interrupt vector table      00400-004FF  BIOS data area
//   00700-...    DOS, the drivers' headers, the program's code addresses
//   08000-...    conventional memory, BLIP_MEM kilobytes (at most up to 9FFFF)
//   A0000-BFFFF  display memory (the VGA maps its window here)
//   D0000-DFFFF  the expanded-memory page frame
//   F0000-FFFFF  BIOS
//
// Conventional memory is handed out in paragraphs (16 bytes) by first fit,
// the way DOS does with its memory control blocks; the block list is kept
// beside the memory, so a program that writes past its block corrupts
// neighbouring data but never the allocator.
//
// Sanitizer builds make such writes visible: free memory is poisoned, each
// block is followed by a poisoned guard paragraph (taken from the budget),
// and the bytes between a block's requested size and its paragraph end are
// poisoned too. Bulk accesses of the machine itself that may cover free
// memory go through mem_read_raw.
#include "platform/core/machine.h"
#include "platform/core/parts.h"
#include "platform/pc.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#ifdef BLIP_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace {

// A static array, so that it is there before any program table that points
// into it is initialised.
alignas(16) uint8_t space[MEM_SIZE];

struct Block {
    uint32_t paras;  // guard paragraph included
    bool used;
    uint32_t bytes;  // what the program asked for (used blocks)
};
constexpr uint32_t GUARD_PARAS = MEM_GUARD_BYTES / 16;
constexpr uint32_t CONV_TOP = 0xA0000;  // display memory starts here
// First paragraph of a block -> block. Covers conventional memory without gaps.
std::map<uint32_t, Block> blocks;
uint32_t conv_first, conv_end;  // paragraphs

struct Mmio {
    uint32_t first, last;
    mmio_write_fn w;
    mmio_read_fn r;
};
std::vector<Mmio> mmio;

const Mmio* mmio_find(uint32_t linear) {
    for (const Mmio& m : mmio)
        if (linear >= m.first && linear <= m.last) return &m;
    return nullptr;
}

void merge_free() {
    for (auto it = blocks.begin(); it != blocks.end();) {
        auto next = std::next(it);
        if (next == blocks.end()) break;
        if (!it->second.used && !next->second.used) {
            it->second.paras += next->second.paras;
            blocks.erase(next);
        } else {
            it = next;
        }
    }
}

}  // namespace

void mem_poison(uint32_t linear, uint32_t n) {
#ifdef BLIP_POISON
    if (linear < MEM_SIZE && n > 0) ASAN_POISON_MEMORY_REGION(space + linear, std::min(n, MEM_SIZE - linear));
#else
    (void)linear, (void)n;
#endif
}

void mem_unpoison(uint32_t linear, uint32_t n) {
#ifdef BLIP_POISON
    if (linear < MEM_SIZE && n > 0) ASAN_UNPOISON_MEMORY_REGION(space + linear, std::min(n, MEM_SIZE - linear));
#else
    (void)linear, (void)n;
#endif
}

// Byte by byte through a volatile pointer, in a function the sanitizer does
// not look into: a plain loop would become a memcpy, which it checks.
__attribute__((no_sanitize("address"))) void mem_read_raw(void* dst, uint32_t linear, uint32_t n) {
    auto* d = static_cast<uint8_t*>(dst);
    const volatile uint8_t* s = space;
    for (uint32_t i = 0; i < n && linear + i < MEM_SIZE; ++i) d[i] = s[linear + i];
}

void mem_reset(uint32_t conventional_kb) {
    mem_unpoison(0, MEM_SIZE);
    std::memset(space, 0, MEM_SIZE);
    blocks.clear();
    mmio.clear();
    conv_first = SEG_CONV;
    conv_end = std::min<uint32_t>(conv_first + conventional_kb * 64, CONV_TOP >> 4);
    if (conv_end > conv_first) blocks[conv_first] = Block{conv_end - conv_first, false, 0};
    mem_poison(conv_first << 4, CONV_TOP - (conv_first << 4));
}

uint8_t* mem_base() { return space; }

uint32_t mem_phys(const void* p) {
    auto* b = static_cast<const uint8_t*>(p);
    if (b < space || b >= space + MEM_SIZE) return 0xFFFFFFFFu;
    return uint32_t(b - space);
}

far_addr mem_far(const void* p) {
    uint32_t lin = mem_phys(p);
    return far_make(uint16_t(lin >> 4), uint16_t(lin & 15));
}

void* mem_alloc(uint32_t size) {
    machine_step(COST_CALL_NS);
    if (size == 0) size = 1;
    uint64_t need64 = (uint64_t(size) + 15) / 16 + GUARD_PARAS;  // no wrap for sizes near 4 GB
    if (need64 > 0xFFFFFFFFu) return nullptr;
    uint32_t need = uint32_t(need64);
    for (auto& [first, b] : blocks) {
        if (b.used || b.paras < need) continue;
        if (b.paras > need) blocks[first + need] = Block{b.paras - need, false, 0};
        b.paras = need;
        b.used = true;
        b.bytes = size;
        mem_unpoison(first << 4, size);
        return space + (first << 4);
    }
    return nullptr;
}

void* mem_calloc(uint32_t count, uint32_t size) {
    uint64_t total = uint64_t(count) * size;
    if (total > 0xFFFFFFFFu) return nullptr;
    void* p = mem_alloc(uint32_t(total));
    if (p) std::memset(p, 0, total);
    return p;
}

namespace {
std::map<uint32_t, Block>::iterator block_of(const void* p) {
    uint32_t lin = mem_phys(p);
    if (lin == 0xFFFFFFFFu || (lin & 15)) return blocks.end();
    auto it = blocks.find(lin >> 4);
    if (it == blocks.end() || !it->second.used) return blocks.end();
    return it;
}
}  // namespace

void mem_free(void* p) {
    if (!p) return;
    auto it = block_of(p);
    if (it == blocks.end()) return;  // not ours: DOS would refuse it too
    it->second.used = false;
    mem_poison(it->first << 4, it->second.paras * 16);
    merge_free();
}

void* mem_realloc(void* p, uint32_t size) {
    if (!p) return mem_alloc(size);
    auto it = block_of(p);
    if (it == blocks.end()) return nullptr;
    uint32_t old_bytes = it->second.bytes;
    void* q = mem_alloc(size);
    if (!q) return nullptr;
    std::memcpy(q, p, std::min(old_bytes, size));
    mem_free(p);
    return q;
}

char* mem_strdup(const char* s) {
    size_t n = std::strlen(s) + 1;
    auto* p = static_cast<char*>(mem_alloc(uint32_t(n)));
    if (p) std::memcpy(p, s, n);
    return p;
}

uint32_t mem_largest() {
    uint32_t best = 0;
    for (auto& [first, b] : blocks)
        if (!b.used) best = std::max(best, b.paras);
    return best > GUARD_PARAS ? (best - GUARD_PARAS) * 16 : 0;
}

uint32_t mem_total_free() {
    uint32_t sum = 0;
    for (auto& [first, b] : blocks)
        if (!b.used) sum += b.paras;
    return sum * 16;
}

void mem_map_device(uint32_t first, uint32_t last, mmio_write_fn w, mmio_read_fn r) {
    mmio.push_back(Mmio{first, last, w, r});
}

void far_write(far_addr dst, const void* src, uint32_t n) {
    machine_step(COST_CALL_NS + n * COST_BYTE_NS);
    uint32_t lin = far_linear(dst);
    auto* s = static_cast<const uint8_t*>(src);
    while (n > 0 && lin < MEM_SIZE) {
        const Mmio* m = mmio_find(lin);
        uint32_t run = n;
        if (m) {
            run = std::min(run, m->last - lin + 1);
            if (m->w) m->w(lin, s, run);
        } else {
            run = std::min(run, MEM_SIZE - lin);
            std::memmove(space + lin, s, run);
        }
        lin += run;
        s += run;
        n -= run;
    }
}

void far_read(void* dst, far_addr src, uint32_t n) {
    machine_step(COST_CALL_NS + n * COST_BYTE_NS);
    uint32_t lin = far_linear(src);
    auto* d = static_cast<uint8_t*>(dst);
    while (n > 0 && lin < MEM_SIZE) {
        const Mmio* m = mmio_find(lin);
        uint32_t run = n;
        if (m) {
            run = std::min(run, m->last - lin + 1);
            if (m->r) m->r(lin, d, run);
            else std::memset(d, 0xFF, run);
        } else {
            run = std::min(run, MEM_SIZE - lin);
            std::memmove(d, space + lin, run);
        }
        lin += run;
        d += run;
        n -= run;
    }
}

void far_fill(far_addr dst, uint8_t value, uint32_t n) {
    uint8_t chunk[256];
    std::memset(chunk, value, sizeof chunk);
    uint32_t lin = far_linear(dst);
    while (n > 0 && lin < MEM_SIZE) {
        uint32_t run = std::min<uint32_t>(n, sizeof chunk);
        far_write(far_make(uint16_t(lin >> 4), uint16_t(lin & 15)), chunk, run);
        lin += run;
        n -= run;
    }
}

// The 1 MB space without the program's own data: conventional memory holds
// the program's records, native addresses among them, which differ from
// process to process. What the machine keeps there is the allocation map,
// of which only the shape is hashed; the rest of the space (vectors, BIOS
// data, drivers, display memory, ROMs, the expanded-memory frame) is hashed
// whole, read past any poisoning.
void mem_digest(StateHash& h) {
    uint8_t chunk[4096];
    auto add_span = [&](uint32_t from, uint32_t to) {
        for (uint32_t at = from; at < to; at += sizeof chunk) {
            uint32_t n = std::min<uint32_t>(sizeof chunk, to - at);
            mem_read_raw(chunk, at, n);
            h.add(chunk, n);
        }
    };
    add_span(0, uint32_t(SEG_CONV) << 4);
    add_span(CONV_TOP, MEM_SIZE);
    // The map's shape, not its sizes: some of the program's records hold
    // native pointers, so their sizes differ between a 64-bit build and
    // WebAssembly's 32 bits, and the same run must give the same digest on both.
    for (const auto& entry : blocks) h.add_u64(entry.second.used);
}
