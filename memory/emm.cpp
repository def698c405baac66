// Expanded memory through the LIM driver on INT 67h. The driver is found by
// the name in its device header, queried once at start-up, and used only for
// handles this program allocated; whatever is still held at exit goes back.
#include "memory/emm.h"

#include "diag/abort.h"
#include "input/brk.h"
#include "platform/dos.h"
#include "platform/pc.h"

emm_state_t emm_state;
uint8_t emm_handles[128];

namespace {

constexpr uint8_t OWNED = 0x1, KEPT = 0x2;
// Every function used here exists since LIM 3.0.
constexpr uint8_t NEED_VERSION = 0x30;
constexpr uint32_t PAGE = 16384;

[[noreturn]] void fail(const char* clue) {
    ab_setclue(clue);
    ab_exit(AB_EMS);
}

void need_driver() {
    if (!emm_state.initialised) fail("emm_initialize() not called");
    if (!emm_state.present) fail("no EMM driver");
}

void need_version(uint8_t need) {
    if (emm_state.version < need) {
        char clue[40];
        dos_snprintf(clue, sizeof clue, "EMM version: %02x, need %02x", emm_state.version, need);
        fail(clue);
    }
}

void need_owned(int16_t handle) {
    if (handle < 0 || handle >= 128 || !(emm_handles[handle] & OWNED)) {
        char clue[40];
        dos_snprintf(clue, sizeof clue, "hdl not ours: %u", unsigned(uint16_t(handle)));
        fail(clue);
    }
}

uint8_t call(uint8_t function, Regs& r) {
    r.set_ah(function);
    int_call(0x67, r);
    emm_state.last_status = r.ah();
    return r.ah();
}

}  // namespace

void emm_initialize() {
    emm_state.initialised = 1;
    if (!emm_detect()) return;
    emm_state.present = 1;
    Regs r;
    if (call(0x46, r) == 0) emm_state.version = r.al();
    need_version(NEED_VERSION);
    r = Regs{};
    emm_state.start_status = call(0x40, r);
    need_version(NEED_VERSION);
    r = Regs{};
    if (call(0x41, r) == 0) emm_state.frame_segment = r.bx;
    emm_pages();
    need_version(NEED_VERSION);
    r = Regs{};
    if (call(0x4B, r) == 0) emm_state.handle_count = uint8_t(r.bx);
    dos_atexit(emm_exit);
    brk_install();
}

int emm_detect() {
    // Byte by byte, each address wrapped at 1 MB: a vector in segment FFFFh
    // puts the name's last bytes at the bottom of memory.
    far_addr v = int_getvect(0x67);
    static const char name[] = "EMMXXXX0";
    for (uint16_t i = 0; i < 8; ++i)
        if (*mem_ptr(far_seg(v), uint16_t(0x0A + i)) != uint8_t(name[i])) return 0;
    return 1;
}

int emm_available() { return emm_state.initialised && emm_state.present; }

void emm_pages() {
    need_version(NEED_VERSION);
    Regs r;
    if (call(0x42, r) == 0) {
        emm_state.free_pages = r.bx;
        emm_state.total_pages = r.dx;
    }
}

int16_t emm_alloc(uint16_t pages) {
    need_driver();
    need_version(NEED_VERSION);
    Regs r;
    r.bx = pages;
    if (call(0x43, r) != 0) return -1;
    int16_t handle = int16_t(r.dx);
    if (handle >= 0 && handle < 128) emm_handles[handle] = OWNED;
    return handle;
}

void emm_map(int16_t handle, uint16_t physical, uint16_t logical) {
    need_driver();
    need_version(NEED_VERSION);
    need_owned(handle);
    Regs r;
    r.ax = uint8_t(physical);
    r.bx = logical;
    r.dx = uint16_t(handle);
    call(0x44, r);
}

uint8_t* emm_frame(uint16_t physical) {
    need_driver();
    // A real-mode address: past the top of the 1 MB space it wraps to 0.
    uint32_t linear = (uint32_t(emm_state.frame_segment) << 4) + (physical % 256) * PAGE;
    return mem_base() + (linear & 0xFFFFF);
}

void emm_save(int16_t handle) {
    need_driver();
    need_version(NEED_VERSION);
    need_owned(handle);
    Regs r;
    r.dx = uint16_t(handle);
    call(0x47, r);
}

void emm_restore(int16_t handle) {
    need_driver();
    need_version(NEED_VERSION);
    need_owned(handle);
    Regs r;
    r.dx = uint16_t(handle);
    call(0x48, r);
}

void emm_free(int16_t handle) {
    need_driver();
    need_version(NEED_VERSION);
    need_owned(handle);
    if (emm_handles[handle] & KEPT) {
        char clue[40];
        dos_snprintf(clue, sizeof clue, "EMM hdl %u is permanent", unsigned(handle));
        fail(clue);
    }
    Regs r;
    r.dx = uint16_t(handle);
    if (call(0x45, r) == 0) emm_handles[handle] &= uint8_t(~OWNED);
}

void emm_keep(int16_t handle) {
    need_driver();
    need_owned(handle);
    emm_handles[handle] |= KEPT;
}

void emm_exit() {
    for (int16_t h = 0; h < 128; ++h)
        if ((emm_handles[h] & (OWNED | KEPT)) == OWNED) {
            // A mapping saved and not yet restored (a lock held at exit) would
            // make the driver refuse the release.
            emm_restore(h);
            emm_free(h);
        }
}
