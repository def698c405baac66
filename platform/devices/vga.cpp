// The VGA: its registers and modes. Display memory is in vga_memory.cpp, the
// pictures in vga_render.cpp, its BIOS in bios/int10.cpp and bios/vesa.cpp.
//
// Ports:
//   3C4h/3C5h  sequencer index/data; index 2 = map mask (planes a CPU write reaches)
//   3CEh/3CFh  graphics controller index/data; index 4 = read map select
//   3C7h       DAC read index (reads then return red, green, blue of it, 0..63)
//   3C8h       DAC write index (writes of red, green, blue follow on 3C9h)
//   3C9h       DAC data; the index moves on after every third component
//   3DAh       input status 1: bit 3 vertical retrace (the 2-line sync pulse at
//              the start of each frame, at the mode's refresh on the machine's
//              clock), bit 0 display disabled (horizontal or vertical blanking)
// Memory:
//   A0000h     graphics: mode 13h one byte per pixel (320 x 200); the 16-colour
//              modes are planar: a byte at offset o of plane p holds bit p of the
//              colours of 8 pixels, leftmost in bit 7
//   B8000h     text: 80 x 25 cells of (character, attribute)
// Modes: 03h text 80 x 25, 0Dh 320 x 200 x 16, 12h 640 x 480 x 16, 13h 320 x 200
// x 256; VESA 102h 800 x 600 x 16 (100 bytes a line) when the extension is fitted.
// The video BIOS ROM at C000h holds the VESA OEM string and mode list.
#include "platform/core/machine.h"
#include "platform/devices/vga.h"
#include "platform/devices/vga_state.h"
#include "platform/core/state_hash.h"
#include "platform/pc.h"

#include <algorithm>
#include <cstring>

namespace vga {

const ModeInfo* current;
bool vesa;
uint8_t planes[4][65536];
uint8_t dac[256][3];
uint8_t attr_palette[16];  // attribute controller: colour 0..15 -> DAC entry
uint8_t seq_index, map_mask, gc_index, read_map;
uint8_t dac_write, dac_read, dac_cycle, dac_rcycle;
uint32_t serial;

// What changed in display memory since the last vga_render_rgb_update:
// rows and byte columns of the planes, bounds inclusive.
Changed changed;

// spread[b]: byte i of the value (i = 0 the leftmost pixel) is bit 7 - i of b.
uint64_t spread[256];
// pair_spread[b]: byte k of the value holds the bits of pixels 2k (bit 4)
// and 2k + 1 (bit 0) of b, so four planes make the colours of two pixels
// per byte.
uint32_t pair_spread[256];

}  // namespace vga

using namespace vga;

namespace {

// 25.175 MHz dot clock: 800 dots a line, 449 lines (70 Hz) or 525 (60 Hz);
// the 800 x 600 mode at 36 MHz: 1024 dots, 625 lines (56 Hz).
const ModeInfo modes[] = {
    {0x03, true, false, 80, 25, 160, 31778, 449, 400},
    {0x0D, false, true, 320, 200, 40, 31778, 449, 400},
    {0x12, false, true, 640, 480, 80, 31778, 525, 480},
    {0x13, false, false, 320, 200, 320, 31778, 449, 400},
    {0x102, false, true, 800, 600, 100, 28444, 625, 600},
};
constexpr int SYNC_LINES = 2;

uint64_t status_read_ns;  // when 3DAh was last read

// ---- ports -------------------------------------------------------------------------
uint8_t read_status() {
    const ModeInfo* m = current ? current : &modes[0];
    uint64_t now = clock_now_ns();
    uint64_t frame_ns = m->line_ns * uint64_t(m->frame_lines);
    uint64_t phase = now % frame_ns, line_phase = now % m->line_ns;
    bool vr = phase < SYNC_LINES * m->line_ns;
    // A sync pulse that began and ended since the last look still counts,
    // once: a poller the host held up for longer than the pulse (the window
    // presenting a frame) sees the retrace it would have seen on a PC rather
    // than waiting a whole frame more. With virtual time it happens only to
    // the first read after a pause of a frame or more, the same on every run;
    // the usual wait (while set, then until set) skips it.
    if (!vr && status_read_ns < now - phase) vr = true;
    status_read_ns = now;
    int line = int(phase / m->line_ns);
    bool vblank = line < SYNC_LINES || line >= SYNC_LINES + m->visible_lines + 20;  // sync, back porch, bottom
    bool hblank = line_phase >= m->line_ns * 640 / 800;
    return uint8_t((vr ? 8 : 0) | (vblank || hblank ? 1 : 0));
}

uint8_t vga_in(uint16_t port) {
    switch (port) {
        case 0x3C5: return seq_index == 2 ? map_mask : 0;
        case 0x3CF: return gc_index == 4 ? read_map : 0;
        case 0x3C7: return dac_rcycle ? 0 : 3;  // DAC state
        case 0x3C8: return dac_write;
        case 0x3C9: {
            uint8_t v = dac[dac_read][dac_rcycle];
            if (++dac_rcycle == 3) dac_rcycle = 0, ++dac_read;
            return v;
        }
        case 0x3DA: return read_status();
        default: return 0xFF;
    }
}

void vga_out(uint16_t port, uint8_t v) {
    switch (port) {
        case 0x3C4: seq_index = v; break;
        case 0x3C5: if (seq_index == 2) map_mask = v & 0x0F; break;
        case 0x3CE: gc_index = v; break;
        case 0x3CF: if (gc_index == 4) read_map = v & 3; break;
        case 0x3C7: dac_read = v, dac_rcycle = 0; break;
        case 0x3C8: dac_write = v, dac_cycle = 0; break;
        case 0x3C9:
            dac[dac_write][dac_cycle] = v & 0x3F;
            if (++dac_cycle == 3) dac_cycle = 0, ++dac_write;
            changed_all();
            break;
        default: break;
    }
}

}  // namespace

namespace vga {

const ModeInfo* find_mode(uint16_t n) {
    for (const ModeInfo& m : modes)
        if (m.number == n) return &m;
    return nullptr;
}

void changed_all() {
    changed.all = true;
    ++serial;
}

// A write of n bytes at offset off of the planes. Bytes past the visible
// rows are memory the display never shows: they change no part of it.
void changed_bytes(uint32_t off, uint32_t n) {
    if (!current || !current->planar || n == 0) return;
    int bpl = current->bytes_per_line;
    uint32_t visible = uint32_t(bpl) * uint32_t(current->height);
    if (off >= visible) return;
    n = std::min(n, visible - off);
    // The program writes a row's run at a time: one division finds it.
    int row0 = int(off) / bpl, col0 = int(off) - row0 * bpl, row1 = row0, col1 = col0 + int(n) - 1;
    if (col1 >= bpl) row1 = int(off + n - 1) / bpl, col0 = 0, col1 = bpl - 1;
    if (!changed.any) {
        changed.any = true;
        changed.top = row0, changed.bottom = row1, changed.left = col0, changed.right = col1;
    } else {
        changed.top = std::min(changed.top, row0), changed.bottom = std::max(changed.bottom, row1);
        changed.left = std::min(changed.left, col0), changed.right = std::max(changed.right, col1);
    }
    ++serial;
}

// The BIOS's default 256-colour table: 16 EGA colours, 16 greys, 216 hues
// in 9 rings of 24 (3 intensities x 3 saturations), then 8 blacks.
void load_default_256() {
    static const uint8_t ega[16][3] = {{0, 0, 0}, {0, 0, 42}, {0, 42, 0}, {0, 42, 42}, {42, 0, 0}, {42, 0, 42},
                                       {42, 21, 0}, {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21},
                                       {21, 63, 63}, {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    static const uint8_t grey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    // Per ring: the high value, the low value and the three between.
    static const uint8_t rings[9][5] = {{63, 0, 16, 31, 47},  {63, 31, 39, 47, 55}, {63, 45, 49, 54, 58},
                                        {28, 0, 7, 14, 21},   {28, 14, 17, 21, 24}, {28, 20, 22, 24, 26},
                                        {16, 0, 4, 8, 12},    {16, 8, 10, 12, 14},  {16, 11, 12, 13, 15}};
    int i = 0;
    for (auto& c : ega) std::memcpy(dac[i++], c, 3);
    for (uint8_t g : grey) dac[i][0] = dac[i][1] = dac[i][2] = g, ++i;
    for (auto& ring : rings) {
        uint8_t hi = ring[0], lo = ring[1];
        const uint8_t up[5] = {lo, ring[2], ring[3], ring[4], hi};  // lo .. hi
        // Around the wheel from blue: red rises, blue falls, green rises,
        // red falls, blue rises, green falls; 4 steps each.
        for (int s = 0; s < 24; ++s) {
            int seg = s / 4, k = s % 4;
            uint8_t r, g, b;
            switch (seg) {
                case 0: r = up[k], g = lo, b = hi; break;
                case 1: r = hi, g = lo, b = up[4 - k]; break;
                case 2: r = hi, g = up[k], b = lo; break;
                case 3: r = up[4 - k], g = hi, b = lo; break;
                case 4: r = lo, g = hi, b = up[k]; break;
                default: r = lo, g = up[4 - k], b = hi; break;
            }
            dac[i][0] = r, dac[i][1] = g, dac[i][2] = b, ++i;
        }
    }
    while (i < 256) dac[i][0] = dac[i][1] = dac[i][2] = 0, ++i;
}

// The 64-colour EGA table the BIOS loads for the 16-colour and text modes:
// index bits 0-2 are blue, green, red at 2/3, bits 3-5 the same at 1/3.
void load_default_ega() {
    for (int i = 0; i < 64; ++i) {
        dac[i][0] = uint8_t(((i >> 2) & 1) * 42 + ((i >> 5) & 1) * 21);
        dac[i][1] = uint8_t(((i >> 1) & 1) * 42 + ((i >> 4) & 1) * 21);
        dac[i][2] = uint8_t((i & 1) * 42 + ((i >> 3) & 1) * 21);
    }
    for (int i = 64; i < 256; ++i) dac[i][0] = dac[i][1] = dac[i][2] = 0;
    static const uint8_t pal[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
    std::memcpy(attr_palette, pal, 16);
}

void set_mode(const ModeInfo* m, bool clear) {
    current = m;
    map_mask = 0x0F;
    read_map = 0;
    if (clear) {
        std::memset(planes, 0, sizeof planes);
        std::memset(mem_base() + GFX, 0, 0x10000);
        for (int i = 0; i < 80 * 25; ++i) {
            mem_base()[TEXT + 2 * i] = ' ';
            mem_base()[TEXT + 2 * i + 1] = 0x07;
        }
    }
    if (m->number == 0x13) {
        load_default_256();
        static const uint8_t pal[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        std::memcpy(attr_palette, pal, 16);
    } else {
        load_default_ega();
    }
    uint8_t* b = bda();
    b[0x49] = uint8_t(m->number < 0x100 ? m->number : 0x6A);
    b[0x4A] = uint8_t(m->text ? 80 : m->width / 8);
    b[0x84] = uint8_t((m->text ? 25 : m->height / (m->number == 0x13 || m->number == 0x0D ? 8 : 16)) - 1);
    std::memset(b + 0x50, 0, 16);  // cursor positions of the 8 pages
    b[0x60] = 0x07;  // cursor shape: lines 6..7 in CGA terms (the underline)
    b[0x61] = 0x06;
    changed_all();
}

uint8_t& cursor_col() { return bda()[0x50]; }
uint8_t& cursor_row() { return bda()[0x51]; }
int text_rows() { return bda()[0x84] + 1; }
int text_cols() { return bda()[0x4A]; }

}  // namespace vga

void vga_reset(const MachineConfig& cfg) {
    vesa = cfg.vesa;
    seq_index = gc_index = 0;
    dac_write = dac_read = dac_cycle = dac_rcycle = 0;
    status_read_ns = 0;
    changed = Changed{};
    for (int b = 0; b < 256; ++b) {
        spread[b] = 0;
        for (int i = 0; i < 8; ++i)
            if (b & (0x80 >> i)) spread[b] |= uint64_t(1) << (8 * i);
        pair_spread[b] = 0;
        for (int i = 0; i < 8; ++i)
            if (b & (0x80 >> i)) pair_spread[b] |= uint32_t(1) << (8 * (i / 2) + (i % 2 ? 0 : 4));
    }
    uint8_t* rom = mem_ptr(SEG_VIDEO_ROM, 0);
    std::memset(rom, 0, 0x200);
    rom[0] = 0x55, rom[1] = 0xAA, rom[2] = 0x40;  // option ROM signature, 32 KB
    std::strcpy(reinterpret_cast<char*>(rom + ROM_OEM), "BLIP VGA");
    const uint16_t mode_list[] = {0x102, 0xFFFF};
    for (int i = 0; i < 2; ++i) rom[ROM_MODES + 2 * i] = uint8_t(mode_list[i]), rom[ROM_MODES + 2 * i + 1] = uint8_t(mode_list[i] >> 8);
    port_register(0x3C0, 0x3DF, vga_in, vga_out);
    mem_map_device(GFX, GFX + 0xFFFF, gfx_write, gfx_read);
    set_mode(find_mode(0x03), true);
}

uint8_t vga_mode() { return current ? uint8_t(current->number) : 3; }
bool vga_is_text() { return !current || current->text; }
const uint8_t* vga_text_cells() { return mem_base() + TEXT; }
uint32_t vga_frame_serial() { return serial; }

void vga_cursor(int& col, int& row, bool& visible) {
    col = cursor_col();
    row = cursor_row();
    visible = !(bda()[0x61] & 0x20) && (bda()[0x61] & 0x1F) <= (bda()[0x60] & 0x1F);
}


void vga_digest(StateHash& h) {
    h.add(planes, sizeof planes);
    h.add(dac, sizeof dac);
    h.add(attr_palette, sizeof attr_palette);
    const uint8_t regs[] = {seq_index, map_mask, gc_index, read_map, dac_write, dac_read, dac_cycle, dac_rcycle};
    h.add(regs, sizeof regs);
    h.add_u64(current ? current->number : 0xFFFF);
    h.add_u64(status_read_ns);
}
