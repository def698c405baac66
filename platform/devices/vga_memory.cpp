// The VGA's display memory at A0000h as the CPU reaches it (far_write and
// far_read through the machine's device window).
#include "platform/devices/vga_state.h"
#include "platform/pc.h"

#include <cstring>

namespace vga {

// The window is A0000h..AFFFFh, so off + n never passes the end of a plane.
// Write mode 0 with every bit enabled and no set/reset: a byte replaces the
// byte of each plane the map mask selects.
void gfx_write(uint32_t lin, const uint8_t* src, uint32_t n) {
    if (current && current->planar) {
        uint32_t off = lin - GFX;
        // The program's flush writes one plane at a time.
        int mask = map_mask & 15;
        if (mask && (mask & (mask - 1)) == 0) std::memcpy(planes[__builtin_ctz(unsigned(mask))] + off, src, n);
        else
            for (int p = 0; p < 4; ++p)
                if (mask & (1 << p)) std::memcpy(planes[p] + off, src, n);
        changed_bytes(off, n);
    } else {
        std::memcpy(mem_base() + lin, src, n);
        ++serial;
    }
}

void gfx_read(uint32_t lin, uint8_t* dst, uint32_t n) {
    if (current && current->planar) {
        std::memcpy(dst, planes[read_map] + (lin - GFX), n);
    } else {
        std::memcpy(dst, mem_base() + lin, n);
    }
}

}  // namespace vga
