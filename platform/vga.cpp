// The VGA and its BIOS (INT 10h).
//
// Ports:
//   3C4h/3C5h  sequencer index/data; index 2 = map mask (planes a CPU write reaches)
//   3CEh/3CFh  graphics controller index/data; index 4 = read map select
//   3C7h       DAC read index (reads then return red, green, blue of it, 0..63)
//   3C8h       DAC write index (writes of red, green, blue follow on 3C9h)
//   3C9h       DAC data; the index moves on after every third component
//   3DAh       input status 1: bit 3 vertical retrace, bit 0 display disabled
// Memory:
//   A0000h     graphics: mode 13h one byte per pixel (320 x 200); the 16-colour
//              modes are planar: a byte at offset o of plane p holds bit p of the
//              colours of 8 pixels, leftmost in bit 7
//   B8000h     text: 80 x 25 cells of (character, attribute)
// Modes: 03h text 80 x 25, 0Dh 320 x 200 x 16, 12h 640 x 480 x 16, 13h 320 x 200
// x 256; VESA 102h 800 x 600 x 16 (100 bytes a line) when the extension is fitted.
#include "platform/devices.h"
#include "platform/pc.h"

#include <cstring>

void vesa_call(Regs& r);

namespace {

struct ModeInfo {
    uint16_t number;
    bool text, planar;
    int width, height;  // pixels (text: cells)
    int bytes_per_line;
    double refresh_hz;
};

const ModeInfo modes[] = {
    {0x03, true, false, 80, 25, 160, 70.086},
    {0x0D, false, true, 320, 200, 40, 70.086},
    {0x12, false, true, 640, 480, 80, 59.94},
    {0x13, false, false, 320, 200, 320, 70.086},
    {0x102, false, true, 800, 600, 100, 56.25},
};

const ModeInfo* current;
bool vesa;
uint8_t planes[4][65536];
uint8_t dac[256][3];
uint8_t attr_palette[16];  // attribute controller: colour 0..15 -> DAC entry
uint8_t seq_index, map_mask, gc_index, read_map;
uint8_t dac_write, dac_read, dac_cycle, dac_rcycle;
uint32_t serial;

constexpr uint32_t GFX = 0xA0000, TEXT = 0xB8000;

uint8_t* bda() { return mem_ptr(SEG_BDA, 0); }

const ModeInfo* find_mode(uint16_t n) {
    for (const ModeInfo& m : modes)
        if (m.number == n) return &m;
    return nullptr;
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
    ++serial;
}

int text_rows() { return bda()[0x84] + 1; }
int text_cols() { return bda()[0x4A]; }

// ---- ports -------------------------------------------------------------------------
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
        case 0x3DA: {
            uint64_t ns = clock_now_ns();
            double hz = current ? current->refresh_hz : 70.086;
            uint64_t period = uint64_t(1e9 / hz);
            bool vr = ns % period < 64000;          // the vertical sync pulse, 2 lines
            bool blank = (ns % 31778) > 25422 || vr;  // horizontal blanking
            return uint8_t((vr ? 8 : 0) | (blank ? 1 : 0));
        }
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
            ++serial;
            break;
        default: break;
    }
}

// ---- display memory at A0000h -------------------------------------------------------------
void gfx_write(uint32_t lin, const uint8_t* src, uint32_t n) {
    if (current && current->planar) {
        uint32_t off = lin - GFX;
        for (uint32_t i = 0; i < n; ++i)
            for (int p = 0; p < 4; ++p)
                if (map_mask & (1 << p)) planes[p][(off + i) & 0xFFFF] = src[i];
    } else {
        std::memcpy(mem_base() + lin, src, n);
    }
    ++serial;
}

void gfx_read(uint32_t lin, uint8_t* dst, uint32_t n) {
    if (current && current->planar) {
        uint32_t off = lin - GFX;
        for (uint32_t i = 0; i < n; ++i) dst[i] = planes[read_map][(off + i) & 0xFFFF];
    } else {
        std::memcpy(dst, mem_base() + lin, n);
    }
}

// ---- BIOS ----------------------------------------------------------------------------------
uint8_t& cursor_col() { return bda()[0x50]; }
uint8_t& cursor_row() { return bda()[0x51]; }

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
    ++serial;
}

void write_char(uint8_t ch, uint8_t attr, bool keep_attr) {
    int col = cursor_col(), row = cursor_row();
    if (current->text) {
        uint8_t* cell = mem_base() + TEXT + (row * 80 + col) * 2;
        cell[0] = ch;
        if (!keep_attr) cell[1] = attr;
    } else if (current->number == 0x13) {
        draw_cell_13h(col, row, ch, attr);
    } else {
        draw_cell_planar(col, row, ch, attr);
    }
    ++serial;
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
            if (current->text) {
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
            auto* table = static_cast<uint8_t*>(r.buf ? r.buf : mem_ptr(r.es, r.dx));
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
                case 0x17:
                    for (int i = 0; i < r.cx && r.bx + i < 256; ++i)
                        for (int c = 0; c < 3; ++c) table[i * 3 + c] = dac[r.bx + i][c];
                    break;
                default: break;
            }
            ++serial;
            break;
        }
        case 0x1A:
            if (r.al() == 0) r.ax = 0x001A, r.bx = 0x0008;  // VGA with colour display
            break;
        case 0x4F:
            // The VESA BIOS extension: see vesa_call.
            if (vesa) vesa_call(r);
            break;
        default:
            break;
    }
}

}  // namespace

// VESA calls with the extension fitted.
//   4F00h controller information into ES:DI (256 bytes), 4F01h mode
//   information of mode CX, 4F02h set mode BX. AL = 4Fh: supported; AH = 0: done.
void vesa_call(Regs& r) {
    auto* buf = static_cast<uint8_t*>(r.buf ? r.buf : mem_ptr(r.es, r.di));
    switch (r.al()) {
        case 0x00:
            std::memset(buf, 0, 256);
            std::memcpy(buf, "VESA", 4);
            buf[4] = 0x02, buf[5] = 0x01;  // version 1.2
            r.ax = 0x004F;
            break;
        case 0x01:
            std::memset(buf, 0, 256);
            if (r.cx == 0x102) {
                buf[0] = 0x1F;   // supported, colour, graphics
                buf[0x10] = 100;  // bytes per line
                buf[0x12] = 0x20, buf[0x13] = 0x03;  // 800
                buf[0x14] = 0x58, buf[0x15] = 0x02;  // 600
                buf[0x18] = 4;   // planes
                buf[0x19] = 4;   // bits per pixel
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

bool vga_indexed(int& width, int& height, std::string& pixels, uint8_t rgb[768]) {
    if (!current || current->text) return false;
    width = current->width;
    height = current->height;
    pixels.assign(size_t(width) * height, '\0');
    std::memset(rgb, 0, 768);
    if (current->planar) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint32_t off = uint32_t(y * current->bytes_per_line + x / 8);
                uint8_t bit = uint8_t(0x80 >> (x & 7)), c = 0;
                for (int p = 0; p < 4; ++p)
                    if (planes[p][off & 0xFFFF] & bit) c |= uint8_t(1 << p);
                pixels[size_t(y) * width + x] = char(c);
            }
        for (int c = 0; c < 16; ++c)
            for (int k = 0; k < 3; ++k) rgb[c * 3 + k] = uint8_t(dac[attr_palette[c]][k] * 255 / 63);
    } else {
        std::memcpy(pixels.data(), mem_base() + GFX, size_t(width) * height);
        for (int c = 0; c < 256; ++c)
            for (int k = 0; k < 3; ++k) rgb[c * 3 + k] = uint8_t(dac[c][k] * 255 / 63);
    }
    return true;
}

void vga_render_rgb(int& width, int& height, std::string& out, uint64_t ms) {
    if (current && !current->text) {
        std::string idx;
        uint8_t rgb[768];
        vga_indexed(width, height, idx, rgb);
        out.resize(size_t(width) * height * 4);
        auto* px = reinterpret_cast<uint32_t*>(out.data());
        for (size_t i = 0; i < idx.size(); ++i) {
            const uint8_t* c = rgb + uint8_t(idx[i]) * 3;
            px[i] = uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
        }
        return;
    }
    width = 720;
    height = 400;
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
