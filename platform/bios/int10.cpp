// The video BIOS on INT 10h: modes, the cursor, scrolling, characters, the
// teletype and the palette registers; 4Fh goes to the VESA extension.
#include "platform/bios/bios.h"
#include "platform/core/machine.h"
#include "platform/devices/vga.h"
#include "platform/devices/vga_state.h"
#include "platform/pc.h"

#include <algorithm>
#include <cstring>

using namespace vga;

namespace vga {

// A table the program hands over at ES:DX or ES:DI, byte by byte, wrapping
// round at the top of the 1 MB space like every other access there.
uint32_t linear(uint16_t seg, uint16_t off) { return ((uint32_t(seg) << 4) + off) & 0xFFFFF; }
// The mask applies to each byte and not just to the start, because lin + i can pass the top even
// when lin is below it: four bytes from FFFFEh come from FFFFEh, FFFFFh, 0 and 1.
void space_read(uint8_t* dst, uint32_t lin, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] = mem_base()[(lin + i) & 0xFFFFF];
}
void space_write(uint32_t lin, const uint8_t* src, size_t n) {
    for (size_t i = 0; i < n; ++i) mem_base()[(lin + i) & 0xFFFFF] = src[i];
}

}  // namespace vga

namespace {

void draw_cell_13h(int col, int row, uint8_t ch, uint8_t colour) {
    uint8_t* fb = mem_base() + GFX;
    for (int y = 0; y < 8; ++y) {
        uint8_t bits = vga_font_8x8[ch][y];
        for (int x = 0; x < 8; ++x) fb[(row * 8 + y) * 320 + col * 8 + x] = (bits & (0x80 >> x)) ? colour : 0;
    }
}

// One byte holds eight pixels in each plane, so a cell is one byte wide and col is added as it is.
// Colour bit p decides whether plane p gets the glyph or zeros: colour 5 puts it in planes 0 and 2
// and clears 1 and 3.
void draw_cell_planar(int col, int row, uint8_t ch, uint8_t colour) {
    int lines = current->height >= 480 ? 16 : 8;
    for (int y = 0; y < lines; ++y) {
        uint8_t bits = lines == 16 ? vga_font_8x16[ch][y] : vga_font_8x8[ch][y];
        uint32_t off = uint32_t((row * lines + y) * current->bytes_per_line + col);
        for (int p = 0; p < 4; ++p) planes[p][off & 0xFFFF] = (colour & (1 << p)) ? bits : 0;
    }
}

// Works in character cells, with all four window edges inclusive. Only text mode uses attr for the
// vacated rows; both graphics branches fill them with 0.
void scroll_up(int top, int left, int bottom, int right, int lines, uint8_t attr) {
    // A window reaching past the screen scrolls the part on it.
    bottom = std::min(bottom, text_rows() - 1);
    right = std::min(right, text_cols() - 1);
    if (top > bottom || left > right) return;
    int rows = bottom - top + 1;
    // A count of 0 clears the whole window: with lines equal to rows, no row has a source inside
    // it.
    if (lines <= 0 || lines > rows) lines = rows;
    if (current && current->text) {
        uint8_t* t = mem_base() + TEXT;
        // Rows go from the top down because source and target overlap: each row is read before it
        // is overwritten. With rows 0 to 24 and one line, row 0 takes row 1, and so on, and row 24
        // is blanked.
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

// Draws at the cursor and leaves it there; moving it is up to the caller. current must be set,
// which int10 and vga_teletype check on entry. keep_attr matters only in text mode.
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

}  // namespace

namespace vga {

void int10(Regs& r) {
    // With no mode current, every function, 00h included, returns with the registers as they came.
    if (!current) return;
    switch (r.ah()) {
        case 0x00: {
            machine_host()->display_used();
            // Bit 7 of AL is a flag and not part of the mode number: 93h selects mode 13h and
            // passes false to set_mode. An unknown number leaves the present mode in place.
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
            // In a graphics mode, or with the cursor off the screen, AX comes back unchanged.
            if (current->text && cursor_row() < text_rows() && cursor_col() < text_cols()) {
                uint8_t* cell = mem_base() + TEXT + (cursor_row() * 80 + cursor_col()) * 2;
                r.ax = uint16_t(cell[1] << 8 | cell[0]);
            }
            break;
        case 0x09:
        case 0x0A: {
            int col = cursor_col();
            // write_char draws at the cursor, so the cursor is walked along the row and put back
            // afterwards. The run stops at the right edge without wrapping: from column 78 of 80,
            // a count of 5 writes two cells.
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
            // With r.buf set, the table is used in place; otherwise it passes through copy, whose
            // 768 bytes hold all 256 colours of three bytes.
            auto* table = r.buf ? static_cast<uint8_t*>(r.buf) : copy;
            // Only the colours asked for: the table may end right after them.
            if (!r.buf && r.al() == 0x12 && r.bx < 256)
                space_read(copy, linear(r.es, r.dx), size_t(std::min<int>(r.cx, 256 - r.bx)) * 3);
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
                    // Only the entries actually filled go back: BX = 250 and CX = 10 give 6
                    // colours, 18 bytes.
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

}  // namespace vga

void video_bios_reset() { int_install_service(0x10, int10, SEG_BIOS); }

void vga_teletype(uint8_t ch, uint8_t colour) {
    if (!current) return;
    int cols = text_cols(), rows = text_rows();
    switch (ch) {
        case 7: return;
        // Backspace only moves the cursor; it erases nothing and stops at column 0.
        case 8: if (cursor_col() > 0) --cursor_col(); break;
        case 10: ++cursor_row(); break;
        case 13: cursor_col() = 0; break;
        default:
            write_char(ch, colour, true);
            if (++cursor_col() >= cols) cursor_col() = 0, ++cursor_row();
            break;
    }
    // Tested after the switch, since both a line feed and a wrap at the right edge can push the
    // cursor below the last row.
    if (cursor_row() >= rows) {
        uint8_t attr = 0x07;
        // The new bottom line takes its attribute from the last row at the cursor's column, read
        // before the scroll moves that row up.
        if (current->text) attr = mem_base()[TEXT + ((rows - 1) * 80 + cursor_col()) * 2 + 1];
        scroll_up(0, 0, rows - 1, cols - 1, 1, attr);
        cursor_row() = uint8_t(rows - 1);
    }
    ++serial;
}

