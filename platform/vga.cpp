// The VGA and its BIOS (INT 10h).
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
#include "platform/devices.h"
#include "platform/digest.h"
#include "platform/pc.h"

#include <algorithm>
#include <cstring>

void vesa_call(Regs& r);

namespace {

struct ModeInfo {
    uint16_t number;
    bool text, planar;
    int width, height;  // pixels (text: cells)
    int bytes_per_line;
    uint64_t line_ns;   // one scan line, blanking included
    int frame_lines;    // scan lines per frame, blanking included
    int visible_lines;  // lines shown (double-scanned modes count twice)
};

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

const ModeInfo* current;
bool vesa;
uint8_t planes[4][65536];
uint8_t dac[256][3];
uint8_t attr_palette[16];  // attribute controller: colour 0..15 -> DAC entry
uint8_t seq_index, map_mask, gc_index, read_map;
uint8_t dac_write, dac_read, dac_cycle, dac_rcycle;
uint32_t serial;
uint64_t status_read_ns;  // when 3DAh was last read

// What changed in display memory since the last vga_render_rgb_update:
// rows and byte columns of the planes, bounds inclusive.
struct Changed {
    bool all, any;
    int top, bottom, left, right;
} changed;

// spread[b]: byte i of the value (i = 0 the leftmost pixel) is bit 7 - i of b.
uint64_t spread[256];
// pair_spread[b]: byte k of the value holds the bits of pixels 2k (bit 4)
// and 2k + 1 (bit 0) of b, so four planes make the colours of two pixels
// per byte.
uint32_t pair_spread[256];

constexpr uint32_t GFX = 0xA0000, TEXT = 0xB8000;
constexpr uint16_t SEG_VIDEO_ROM = 0xC000;
constexpr uint16_t ROM_OEM = 0x0100, ROM_MODES = 0x0120;

uint8_t* bda() { return mem_ptr(SEG_BDA, 0); }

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
    int row0 = int(off) / bpl, row1 = int(off + n - 1) / bpl;
    int col0 = row0 == row1 ? int(off) % bpl : 0, col1 = row0 == row1 ? int(off + n - 1) % bpl : bpl - 1;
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

int text_rows() { return bda()[0x84] + 1; }
int text_cols() { return bda()[0x4A]; }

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

// ---- display memory at A0000h -------------------------------------------------------------
// The window is A0000h..AFFFFh, so off + n never passes the end of a plane.
// Write mode 0 with every bit enabled and no set/reset: a byte replaces the
// byte of each plane the map mask selects.
void gfx_write(uint32_t lin, const uint8_t* src, uint32_t n) {
    if (current && current->planar) {
        uint32_t off = lin - GFX;
        for (int p = 0; p < 4; ++p)
            if (map_mask & (1 << p)) std::memcpy(planes[p] + off, src, n);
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

// ---- BIOS ----------------------------------------------------------------------------------
uint8_t& cursor_col() { return bda()[0x50]; }
uint8_t& cursor_row() { return bda()[0x51]; }

// A table the program hands over at ES:DX or ES:DI, byte by byte, wrapping
// round at the top of the 1 MB space like every other access there.
uint32_t linear(uint16_t seg, uint16_t off) { return ((uint32_t(seg) << 4) + off) & 0xFFFFF; }
void space_read(uint8_t* dst, uint32_t lin, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] = mem_base()[(lin + i) & 0xFFFFF];
}
void space_write(uint32_t lin, const uint8_t* src, size_t n) {
    for (size_t i = 0; i < n; ++i) mem_base()[(lin + i) & 0xFFFFF] = src[i];
}

void draw_cell_13h(int col, int row, uint8_t ch, uint8_t colour) {
    uint8_t* fb = mem_base() + GFX;
    for (int y = 0; y < 8; ++y) {
        uint8_t bits = vga_font_8x8[ch][y];
        for (int x = 0; x < 8; ++x) fb[(row * 8 + y) * 320 + col * 8 + x] = (bits & (0x80 >> x)) ? colour : 0;
    }
}

void draw_cell_planar(int col, int row, uint8_t ch, uint8_t colour) {
    int lines = current->height >= 480 ? 16 : 8;
    for (int y = 0; y < lines; ++y) {
        uint8_t bits = lines == 16 ? vga_font_8x16[ch][y] : vga_font_8x8[ch][y];
        uint32_t off = uint32_t((row * lines + y) * current->bytes_per_line + col);
        for (int p = 0; p < 4; ++p) planes[p][off & 0xFFFF] = (colour & (1 << p)) ? bits : 0;
    }
}

void scroll_up(int top, int left, int bottom, int right, int lines, uint8_t attr) {
    // A window reaching past the screen scrolls the part on it.
    bottom = std::min(bottom, text_rows() - 1);
    right = std::min(right, text_cols() - 1);
    if (top > bottom || left > right) return;
    int rows = bottom - top + 1;
    if (lines <= 0 || lines > rows) lines = rows;
    if (current && current->text) {
        uint8_t* t = mem_base() + TEXT;
        for (int r = top; r <= bottom; ++r)
            for (int c = left; c <= right; ++c) {
                uint8_t* cell = t + (r * 80 + c) * 2;
                if (r + lines <= bottom) {
                    uint8_t* from = t + ((r + lines) * 80 + c) * 2;
                    cell[0] = from[0], cell[1] = from[1];
                } else {
                    cell[0] = ' ', cell[1] = attr;
                }
            }
    } else if (current && current->number == 0x13) {
        uint8_t* fb = mem_base() + GFX;
        for (int r = top * 8; r <= bottom * 8 + 7; ++r) {
            int from = r + lines * 8;
            for (int x = left * 8; x < right * 8 + 8; ++x) fb[r * 320 + x] = from <= bottom * 8 + 7 ? fb[from * 320 + x] : 0;
        }
    } else if (current) {
        int lh = current->height >= 480 ? 16 : 8, bpl = current->bytes_per_line;
        for (int p = 0; p < 4; ++p)
            for (int r = top * lh; r < (bottom + 1) * lh; ++r) {
                int from = r + lines * lh;
                for (int c = left; c <= right; ++c)
                    planes[p][(r * bpl + c) & 0xFFFF] = from < (bottom + 1) * lh ? planes[p][(from * bpl + c) & 0xFFFF] : 0;
            }
    }
    changed_all();
}

void write_char(uint8_t ch, uint8_t attr, bool keep_attr) {
    int col = cursor_col(), row = cursor_row();
    if (col >= text_cols() || row >= text_rows()) return;  // a cursor placed off the screen shows nothing
    if (current->text) {
        uint8_t* cell = mem_base() + TEXT + (row * 80 + col) * 2;
        cell[0] = ch;
        if (!keep_attr) cell[1] = attr;
    } else if (current->number == 0x13) {
        draw_cell_13h(col, row, ch, attr);
    } else {
        draw_cell_planar(col, row, ch, attr);
    }
    changed_all();
}

void int10(Regs& r) {
    if (!current) return;
    switch (r.ah()) {
        case 0x00: {
            machine_host()->display_used();
            const ModeInfo* m = find_mode(r.al() & 0x7F);
            if (m) set_mode(m, !(r.al() & 0x80));
            break;
        }
        case 0x01:
            bda()[0x60] = r.cl();
            bda()[0x61] = r.ch();
            ++serial;
            break;
        case 0x02:
            if (r.bh() == 0) cursor_col() = r.dl(), cursor_row() = r.dh();
            ++serial;
            break;
        case 0x03:
            r.dx = uint16_t(cursor_row() << 8 | cursor_col());
            r.cx = uint16_t(bda()[0x61] << 8 | bda()[0x60]);
            break;
        case 0x06:
        case 0x07:
            // 07h (down) is not needed by anything here; both scroll up.
            scroll_up(r.ch(), r.cl(), r.dh(), r.dl(), r.al(), r.bh());
            break;
        case 0x08:
            if (current->text && cursor_row() < text_rows() && cursor_col() < text_cols()) {
                uint8_t* cell = mem_base() + TEXT + (cursor_row() * 80 + cursor_col()) * 2;
                r.ax = uint16_t(cell[1] << 8 | cell[0]);
            }
            break;
        case 0x09:
        case 0x0A: {
            int col = cursor_col();
            for (int i = 0; i < r.cx && col + i < text_cols(); ++i) {
                cursor_col() = uint8_t(col + i);
                write_char(r.al(), r.bl(), r.ah() == 0x0A && current->text);
            }
            cursor_col() = uint8_t(col);
            break;
        }
        case 0x0E:
            vga_teletype(r.al(), r.bl());
            break;
        case 0x0F:
            r.set_al(bda()[0x49]);
            r.set_ah(bda()[0x4A]);
            r.set_bh(0);
            break;
        case 0x10: {
            uint8_t copy[768];
            auto* table = r.buf ? static_cast<uint8_t*>(r.buf) : copy;
            if (!r.buf && r.al() == 0x12) space_read(copy, linear(r.es, r.dx), sizeof copy);
            switch (r.al()) {
                case 0x00: if (r.bl() < 16) attr_palette[r.bl()] = r.bh() & 0x3F; break;
                case 0x10:
                    dac[r.bx & 0xFF][0] = r.dh() & 0x3F, dac[r.bx & 0xFF][1] = r.ch() & 0x3F,
                    dac[r.bx & 0xFF][2] = r.cl() & 0x3F;
                    break;
                case 0x12:
                    for (int i = 0; i < r.cx && r.bx + i < 256; ++i)
                        for (int c = 0; c < 3; ++c) dac[r.bx + i][c] = table[i * 3 + c] & 0x3F;
                    break;
                case 0x15:
                    r.set_dh(dac[r.bl()][0]), r.set_ch(dac[r.bl()][1]), r.set_cl(dac[r.bl()][2]);
                    break;
                case 0x17: {
                    int i = 0;
                    for (; i < r.cx && r.bx + i < 256; ++i)
                        for (int c = 0; c < 3; ++c) table[i * 3 + c] = dac[r.bx + i][c];
                    if (!r.buf) space_write(linear(r.es, r.dx), copy, size_t(i) * 3);
                    break;
                }
                default: break;
            }
            changed_all();
            break;
        }
        case 0x1A:
            if (r.al() == 0) r.ax = 0x001A, r.bx = 0x0008;  // VGA with colour display
            break;
        case 0x4F:
            // The VESA BIOS extension: see vesa_call. A plain VGA BIOS has no
            // function 4Fh and returns with AX as it was, so AL is not 4Fh.
            if (vesa) vesa_call(r);
            break;
        default:
            break;
    }
}

}  // namespace

// VESA calls with the extension fitted (VBE 1.2).
//   4F00h controller information into ES:DI (256 bytes), 4F01h mode
//   information of mode CX, 4F02h set mode BX (bit 15: keep memory), 4F03h
//   current mode. AL = 4Fh: supported; AH = 0: done, 1: failed.
void vesa_call(Regs& r) {
    uint8_t copy[256];
    auto* buf = r.buf ? static_cast<uint8_t*>(r.buf) : copy;
    uint8_t function = r.al();
    auto put16 = [&](int at, uint16_t v) { buf[at] = uint8_t(v), buf[at + 1] = uint8_t(v >> 8); };
    switch (r.al()) {
        case 0x00:
            std::memset(buf, 0, 256);
            std::memcpy(buf, "VESA", 4);
            put16(0x04, 0x0102);  // version 1.2
            put16(0x06, ROM_OEM), put16(0x08, SEG_VIDEO_ROM);
            put16(0x0A, 0), put16(0x0C, 0);  // capabilities: 6-bit DAC
            put16(0x0E, ROM_MODES), put16(0x10, SEG_VIDEO_ROM);
            put16(0x12, 4);  // 256 KB of display memory, in 64 KB blocks
            r.ax = 0x004F;
            break;
        case 0x01:
            std::memset(buf, 0, 256);
            if (r.cx == 0x102) {
                put16(0x00, 0x001F);  // supported, extended information, BIOS output, colour, graphics
                buf[0x02] = 0x07;     // window A: exists, readable, writable
                put16(0x04, 64);      // window granularity, KB
                put16(0x06, 64);      // window size, KB
                put16(0x08, 0xA000);  // window A segment
                put16(0x10, 100);     // bytes per line
                put16(0x12, 800);
                put16(0x14, 600);
                buf[0x16] = 8, buf[0x17] = 16;  // character cell
                buf[0x18] = 4;  // planes
                buf[0x19] = 4;  // bits per pixel
                buf[0x1A] = 1;  // banks
                buf[0x1B] = 3;  // memory model: planar
                buf[0x1E] = 1;  // reserved, always 1
                r.ax = 0x004F;
            } else {
                r.ax = 0x014F;
            }
            break;
        case 0x02: {
            machine_host()->display_used();
            const ModeInfo* m = find_mode(r.bx & 0x1FF);
            if (m) {
                set_mode(m, !(r.bx & 0x8000));
                r.ax = 0x004F;
            } else {
                r.ax = 0x014F;
            }
            break;
        }
        case 0x03:
            r.bx = current ? current->number : 3;
            r.ax = 0x004F;
            break;
        default:
            r.ax = 0x014F;
            break;
    }
    if (!r.buf && (function == 0x00 || function == 0x01)) space_write(linear(r.es, r.di), copy, sizeof copy);
}

void vga_teletype(uint8_t ch, uint8_t colour) {
    if (!current) return;
    int cols = text_cols(), rows = text_rows();
    switch (ch) {
        case 7: return;
        case 8: if (cursor_col() > 0) --cursor_col(); break;
        case 10: ++cursor_row(); break;
        case 13: cursor_col() = 0; break;
        default:
            write_char(ch, colour, true);
            if (++cursor_col() >= cols) cursor_col() = 0, ++cursor_row();
            break;
    }
    if (cursor_row() >= rows) {
        uint8_t attr = 0x07;
        if (current->text) attr = mem_base()[TEXT + ((rows - 1) * 80 + cursor_col()) * 2 + 1];
        scroll_up(0, 0, rows - 1, cols - 1, 1, attr);
        cursor_row() = uint8_t(rows - 1);
    }
    ++serial;
}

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
    int_install_service(0x10, int10, SEG_BIOS);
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

namespace {

// The 16 colours of the planar modes as the attribute controller and the DAC
// give them, 0..255 per component.
void planar_colours(uint8_t rgb[48]) {
    for (int c = 0; c < 16; ++c)
        for (int k = 0; k < 3; ++k) rgb[c * 3 + k] = uint8_t(dac[attr_palette[c]][k] * 255 / 63);
}

// The colour indices of 8 pixels at byte offset off of the planes, pixel i in
// byte i of the result.
inline uint64_t planar_eight(uint32_t off) {
    return spread[planes[0][off]] | spread[planes[1][off]] << 1 | spread[planes[2][off]] << 2 |
           spread[planes[3][off]] << 3;
}

// Rows top..bottom, byte columns left..right of a planar mode as 0xRRGGBB
// pixels into a picture of the mode's width.
void planar_rgb(uint32_t* px, int top, int bottom, int left, int right) {
    uint8_t rgb[48];
    planar_colours(rgb);
    uint32_t colour[16];
    for (int c = 0; c < 16; ++c) colour[c] = uint32_t(rgb[c * 3]) << 16 | uint32_t(rgb[c * 3 + 1]) << 8 | rgb[c * 3 + 2];
    // Two pixels' colours from one lookup: left pixel in the high nibble.
    static uint32_t pair[256][2];
    for (int i = 0; i < 256; ++i) pair[i][0] = colour[i >> 4], pair[i][1] = colour[i & 15];
    int bpl = current->bytes_per_line, width = current->width;
    for (int y = top; y <= bottom; ++y) {
        uint32_t* line = px + size_t(y) * width;
        const uint8_t *p0 = planes[0] + y * bpl, *p1 = planes[1] + y * bpl, *p2 = planes[2] + y * bpl,
                      *p3 = planes[3] + y * bpl;
        for (int c = left; c <= right; ++c) {
            uint32_t four = pair_spread[p0[c]] | pair_spread[p1[c]] << 1 | pair_spread[p2[c]] << 2 |
                            pair_spread[p3[c]] << 3;
            uint32_t* p = line + c * 8;
            for (int k = 0; k < 4; ++k) std::memcpy(p + 2 * k, pair[(four >> (8 * k)) & 0xFF], 8);
        }
    }
}

void render_text(std::string& out, uint64_t ms);

}  // namespace

bool vga_indexed(int& width, int& height, std::string& pixels, uint8_t rgb[768]) {
    if (!current || current->text) return false;
    width = current->width;
    height = current->height;
    pixels.resize(size_t(width) * height);
    std::memset(rgb, 0, 768);
    if (current->planar) {
        int bpl = current->bytes_per_line;
        auto* out = reinterpret_cast<uint8_t*>(pixels.data());
        for (int y = 0; y < height; ++y)
            for (int c = 0; c < bpl; ++c) {
                uint64_t eight = planar_eight(uint32_t(y * bpl + c));
                uint8_t* p = out + size_t(y) * width + c * 8;
                for (int i = 0; i < 8; ++i) p[i] = uint8_t(eight >> (8 * i));
            }
        planar_colours(rgb);
    } else {
        std::memcpy(pixels.data(), mem_base() + GFX, size_t(width) * height);
        for (int c = 0; c < 256; ++c)
            for (int k = 0; k < 3; ++k) rgb[c * 3 + k] = uint8_t(dac[c][k] * 255 / 63);
    }
    return true;
}

void vga_render_rgb(int& width, int& height, std::string& out, uint64_t ms) {
    if (!current || current->text) {
        width = 720;
        height = 400;
        render_text(out, ms);
        return;
    }
    width = current->width;
    height = current->height;
    out.resize(size_t(width) * height * 4);
    auto* px = reinterpret_cast<uint32_t*>(out.data());
    if (current->planar) {
        planar_rgb(px, 0, height - 1, 0, current->bytes_per_line - 1);
    } else {
        uint32_t colour[256];
        for (int c = 0; c < 256; ++c)
            colour[c] = uint32_t(dac[c][0] * 255 / 63) << 16 | uint32_t(dac[c][1] * 255 / 63) << 8 | uint32_t(dac[c][2] * 255 / 63);
        const uint8_t* fb = mem_base() + GFX;
        for (size_t i = 0; i < size_t(width) * height; ++i) px[i] = colour[fb[i]];
    }
}

bool vga_render_rgb_update(int& width, int& height, std::string& rgba, uint64_t ms, int rect[4]) {
    // Text blinks and mode 13h memory is written directly by the program, so
    // only the planar modes can tell what changed.
    bool partial = current && current->planar && !changed.all &&
                   rgba.size() == size_t(current->width) * current->height * 4;
    if (!partial) {
        vga_render_rgb(width, height, rgba, ms);
        rect[0] = 0, rect[1] = 0, rect[2] = width, rect[3] = height;
        changed = Changed{};
        return true;
    }
    width = current->width;
    height = current->height;
    if (!changed.any) {
        rect[0] = rect[1] = rect[2] = rect[3] = 0;
        return false;
    }
    planar_rgb(reinterpret_cast<uint32_t*>(rgba.data()), changed.top, changed.bottom, changed.left, changed.right);
    rect[0] = changed.left * 8;
    rect[1] = changed.top;
    rect[2] = (changed.right - changed.left + 1) * 8;
    rect[3] = changed.bottom - changed.top + 1;
    changed = Changed{};
    return true;
}

namespace {

void render_text(std::string& out, uint64_t ms) {
    int width = 720, height = 400;
    out.resize(size_t(width) * height * 4);
    auto* px = reinterpret_cast<uint32_t*>(out.data());
    uint32_t colour[16];
    for (int c = 0; c < 16; ++c) {
        const uint8_t* d = dac[attr_palette[c]];
        colour[c] = uint32_t(d[0] * 255 / 63) << 16 | uint32_t(d[1] * 255 / 63) << 8 | uint32_t(d[2] * 255 / 63);
    }
    bool blink_on = (ms / 267) % 2 == 0;  // characters blink at about 1.9 Hz
    int ccol, crow;
    bool cvis;
    vga_cursor(ccol, crow, cvis);
    int cstart = bda()[0x61] & 0x1F, cend = bda()[0x60] & 0x1F;
    if (cend < 8) cstart = cstart * 2 + 1, cend = cend * 2;  // CGA-style shapes scaled to 16 lines
    const uint8_t* cells = mem_base() + TEXT;
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 80; ++col) {
            uint8_t ch = cells[(row * 80 + col) * 2], attr = cells[(row * 80 + col) * 2 + 1];
            uint32_t fg = colour[attr & 15], bg = colour[(attr >> 4) & 7];
            bool hide = (attr & 0x80) && !blink_on;
            bool cursor_here = cvis && blink_on && col == ccol && row == crow;
            for (int y = 0; y < 16; ++y) {
                uint8_t bits = hide ? 0 : vga_font_8x16[ch][y];
                if (cursor_here && y >= cstart && y <= cend) bits = 0xFF;
                bool ninth = (ch >= 0xC0 && ch <= 0xDF) ? (bits & 1) : (cursor_here && bits == 0xFF);
                uint32_t* line = px + size_t(row * 16 + y) * 720 + col * 9;
                for (int x = 0; x < 8; ++x) line[x] = (bits & (0x80 >> x)) ? fg : bg;
                line[8] = ninth ? fg : bg;
            }
        }
}

}  // namespace

void vga_digest(StateHash& h) {
    h.add(planes, sizeof planes);
    h.add(dac, sizeof dac);
    h.add(attr_palette, sizeof attr_palette);
    const uint8_t regs[] = {seq_index, map_mask, gc_index, read_map, dac_write, dac_read, dac_cycle, dac_rcycle};
    h.add(regs, sizeof regs);
    h.add_u64(current ? current->number : 0xFFFF);
    h.add_u64(status_read_ns);
}
