// The expanded-memory manager: a LIM EMS 4.0 driver on INT 67h with 16 KB
// logical pages and a 64 KB page frame at D000h (physical pages 0..3).
//
// The program reaches the frame through plain pointers into the 1 MB space,
// so a mapping is realised by copying: the frame page's bytes go back to the
// logical page it held, then the new logical page is copied in. The pages
// themselves live in host memory. A frame page with nothing mapped is
// poisoned in sanitizer builds, so that the program's use of it is reported.
//
// Functions: 40h status, 41h page frame, 42h page counts, 43h allocate,
// 44h map (AL physical page, BX logical page or FFFFh to unmap, DX handle),
// 45h release, 46h version, 47h save and 48h restore the page map of a
// handle, 4Bh handle count. Status in AH: 0 success, else the LIM codes.
#include "platform/core/machine.h"
#include "platform/dos/ems.h"
#include "platform/core/state_hash.h"
#include "platform/pc.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr uint16_t FRAME_SEG = 0xD000;
constexpr uint32_t PAGE = 16384;
constexpr int PHYS_PAGES = 4;
constexpr int HANDLES = 64;  // handle 0 is the operating system's, always open
constexpr uint16_t NONE = 0xFFFF;

// LIM status codes.
constexpr uint8_t EMS_OK = 0x00;
constexpr uint8_t EMS_BAD_HANDLE = 0x83;
constexpr uint8_t EMS_BAD_FUNCTION = 0x84;
constexpr uint8_t EMS_NO_HANDLES = 0x85;
constexpr uint8_t EMS_CONTEXT_ERROR = 0x86;   // release with a saved page map
constexpr uint8_t EMS_TOO_MANY_TOTAL = 0x87;  // more pages than the machine has
constexpr uint8_t EMS_TOO_MANY_FREE = 0x88;   // more pages than are free
constexpr uint8_t EMS_ZERO_PAGES = 0x89;
constexpr uint8_t EMS_BAD_LOGICAL = 0x8A;
constexpr uint8_t EMS_BAD_PHYSICAL = 0x8B;
constexpr uint8_t EMS_ALREADY_SAVED = 0x8D;
constexpr uint8_t EMS_NOT_SAVED = 0x8E;

struct Mapping {
    uint16_t handle = NONE, logical = NONE;
    // False for a second frame copy of a logical page that was mapped again
    // at another physical page: only one copy goes back to the page.
    bool live = false;
};

struct Handle {
    bool open = false;
    std::vector<uint16_t> pages;  // logical page -> storage page
    bool saved = false;
    Mapping saved_map[PHYS_PAGES];
};

bool fitted;
uint8_t version = 0x40;
uint32_t total_pages;
std::vector<uint8_t> storage;      // total_pages x 16 KB
std::vector<uint16_t> free_pages;  // storage pages not allocated, lowest last
Handle handles[HANDLES];
Mapping frame[PHYS_PAGES];

uint8_t* frame_page(int p) { return mem_ptr(FRAME_SEG, 0) + uint32_t(p) * PAGE; }
uint32_t frame_linear(int p) { return (uint32_t(FRAME_SEG) << 4) + uint32_t(p) * PAGE; }

// Physical page p holds nothing any more.
void clear_mapping(int p) {
    frame[p] = Mapping{};
    mem_poison(frame_linear(p), PAGE);
}

uint8_t* storage_page(uint16_t handle, uint16_t logical) {
    return storage.data() + size_t(handles[handle].pages[logical]) * PAGE;
}

void write_back(int p) {
    Mapping& m = frame[p];
    if (m.handle != NONE && m.live) std::memcpy(storage_page(m.handle, m.logical), frame_page(p), PAGE);
}

// Unmapping leaves the frame's bytes as they were.
void unmap(int p) {
    write_back(p);
    clear_mapping(p);
}

void map(int p, uint16_t handle, uint16_t logical) {
    write_back(p);
    for (int q = 0; q < PHYS_PAGES; ++q)
        if (q != p && frame[q].live && frame[q].handle == handle && frame[q].logical == logical) {
            write_back(q);
            frame[q].live = false;
        }
    mem_unpoison(frame_linear(p), PAGE);
    std::memcpy(frame_page(p), storage_page(handle, logical), PAGE);
    frame[p] = Mapping{handle, logical, true};
}

bool valid(uint16_t h) { return h < HANDLES && handles[h].open; }

uint8_t allocate(uint16_t count, uint16_t& handle_out) {
    if (count == 0) return EMS_ZERO_PAGES;
    if (count > total_pages) return EMS_TOO_MANY_TOTAL;
    if (count > free_pages.size()) return EMS_TOO_MANY_FREE;
    int h = 1;
    while (h < HANDLES && handles[h].open) ++h;
    if (h == HANDLES) return EMS_NO_HANDLES;
    Handle& hd = handles[h];
    hd = Handle{};
    hd.open = true;
    for (uint16_t i = 0; i < count; ++i) {
        hd.pages.push_back(free_pages.back());
        free_pages.pop_back();
    }
    handle_out = uint16_t(h);
    return EMS_OK;
}

uint8_t release(uint16_t h) {
    if (!valid(h)) return EMS_BAD_HANDLE;
    Handle& hd = handles[h];
    if (hd.saved) return EMS_CONTEXT_ERROR;
    for (int p = 0; p < PHYS_PAGES; ++p)
        if (frame[p].handle == h) clear_mapping(p);
    for (auto it = hd.pages.rbegin(); it != hd.pages.rend(); ++it) free_pages.push_back(*it);
    std::sort(free_pages.begin(), free_pages.end(), std::greater<uint16_t>());
    hd.pages.clear();
    // The operating system's handle keeps existing, without pages.
    if (h != 0) hd.open = false;
    return EMS_OK;
}

uint8_t restore(uint16_t h) {
    if (!valid(h)) return EMS_BAD_HANDLE;
    Handle& hd = handles[h];
    if (!hd.saved) return EMS_NOT_SAVED;
    for (int p = 0; p < PHYS_PAGES; ++p) write_back(p);
    for (int p = 0; p < PHYS_PAGES; ++p) {
        const Mapping& m = hd.saved_map[p];
        clear_mapping(p);
        // A page of a handle released since the save stays unmapped.
        if (m.handle != NONE && valid(m.handle) && m.logical < handles[m.handle].pages.size())
            map(p, m.handle, m.logical);
    }
    hd.saved = false;
    return EMS_OK;
}

void int67(Regs& r) {
    uint8_t status = EMS_OK;
    switch (r.ah()) {
    case 0x40:
        break;
    case 0x41:
        r.bx = FRAME_SEG;
        break;
    case 0x42:
        r.bx = uint16_t(free_pages.size());
        r.dx = uint16_t(total_pages);
        break;
    case 0x43: {
        uint16_t h = 0;
        status = allocate(r.bx, h);
        if (status == EMS_OK) r.dx = h;
        break;
    }
    case 0x44: {
        uint8_t p = r.al();
        if (!valid(r.dx)) status = EMS_BAD_HANDLE;
        else if (p >= PHYS_PAGES) status = EMS_BAD_PHYSICAL;
        else if (r.bx == 0xFFFF) unmap(p);
        else if (r.bx >= handles[r.dx].pages.size()) status = EMS_BAD_LOGICAL;
        else map(p, r.dx, r.bx);
        break;
    }
    case 0x45:
        status = release(r.dx);
        break;
    case 0x46:
        r.set_al(version);
        break;
    case 0x47:
        if (!valid(r.dx)) status = EMS_BAD_HANDLE;
        else if (handles[r.dx].saved) status = EMS_ALREADY_SAVED;
        else {
            handles[r.dx].saved = true;
            std::copy(frame, frame + PHYS_PAGES, handles[r.dx].saved_map);
        }
        break;
    case 0x48:
        status = restore(r.dx);
        break;
    case 0x4B: {
        uint16_t n = 0;
        for (const Handle& hd : handles) n = uint16_t(n + hd.open);
        r.bx = n;
        break;
    }
    default:
        status = EMS_BAD_FUNCTION;
        break;
    }
    r.set_ah(status);
}

}  // namespace

void ems_reset(const MachineConfig& cfg) {
    fitted = cfg.ems_pages > 0;
    version = 0x40;
    total_pages = cfg.ems_pages;
    storage.assign(size_t(total_pages) * PAGE, 0);
    free_pages.clear();
    for (uint32_t p = total_pages; p-- > 0;) free_pages.push_back(uint16_t(p));
    for (Handle& h : handles) h = Handle{};
    for (int p = 0; p < PHYS_PAGES; ++p) clear_mapping(p);
    if (!fitted) return;  // INT 67h stays the BIOS's bare IRET
    handles[0].open = true;

    // The device header takes the first 32 bytes of the driver's segment;
    // the service's code address comes after it.
    int_install_service(-1, nullptr, SEG_EMS_DRV);
    int_install_service(-1, nullptr, SEG_EMS_DRV);
    int_install_service(0x67, int67, SEG_EMS_DRV);
    uint8_t* hdr = mem_ptr(SEG_EMS_DRV, 0);
    std::memset(hdr, 0, 32);
    std::memset(hdr, 0xFF, 4);  // no next driver
    hdr[4] = 0x00;              // attributes: character device with IOCTL
    hdr[5] = 0xC0;
    hdr[6] = 0x12;  // strategy and interrupt routines: the RETF at offset 12h
    hdr[8] = 0x12;
    std::memcpy(hdr + 0x0A, "EMMXXXX0", 8);
    hdr[0x12] = 0xCB;
}

// For tests: the version the driver reports (BCD), until the next power-on.
void ems_set_version(uint8_t v) { version = v; }

// Allocated pages only: a fresh driver's storage is all zeros and large.
void ems_digest(StateHash& h) {
    for (uint16_t n = 0; n < HANDLES; ++n) {
        const Handle& hd = handles[n];
        if (!hd.open) continue;
        h.add_u64(n | uint64_t(hd.saved) << 16 | uint64_t(hd.pages.size()) << 17);
        for (uint16_t page : hd.pages) h.add(storage.data() + size_t(page) * PAGE, PAGE);
    }
    for (const Mapping& m : frame) h.add_u64(m.handle | uint64_t(m.logical) << 16 | uint64_t(m.live) << 32);
}
