/*
 * Saves what the emulated VGA shows, as a PNG picture or a text dump. A screenshot first asks for
 * palette indices and, when the VGA gives none, takes rendered colour pixels; both ways end in the
 * same PNG writer. The text dump is built from the character and attribute cells as one string
 * before any file is touched. Both kinds of file are written through file_replace, and a failure
 * comes back as false.
 */
#include "platform/hosts/shots.h"

#include "platform/core/file_replace.h"
#include "platform/core/machine.h"
#include "platform/devices/vga.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <vector>

namespace {

// libpng's failures come back through setjmp; its own message would go
// to standard error, beside ours, so it is kept quiet.
[[noreturn]] void png_failed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_warned(png_structp, png_const_charp) {}

// A shot is written whole under a new name and renamed into place
// (file_replace.h): a failure leaves an older file of that name as it was.
struct PngFile {
    FileReplace out;
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Runs on every return, also after a successful file_replace_close, so abandoning must do no
    // harm by then.
    ~PngFile() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
        file_replace_abandon(out);
    }
};

bool write_png(const std::string& path, int w, int h, int colour_type, const std::vector<png_color>& palette,
               const std::vector<uint8_t>& rows, int row_bytes, std::string& error) {
    PngFile p;
    if (!file_replace_open(p.out, path, error)) return false;
    p.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, png_warned);
    p.info = p.png ? png_create_info_struct(p.png) : nullptr;
    if (!p.info) {
        error = "libpng failed";
        return false;
    }
    // Cleared so the message below does not report an errno left over from earlier.
    errno = 0;
    // An error in any libpng call below returns here a second time, with 1. p is filled before
    // this point, so its members still hold after the jump and the return runs its destructor.
    if (setjmp(png_jmpbuf(p.png))) {
        error = file_cannot_write(path, errno);
        return false;
    }
    png_init_io(p.png, p.out.f);
    png_set_IHDR(p.png, p.info, png_uint_32(w), png_uint_32(h), 8, colour_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) png_set_PLTE(p.png, p.info, palette.data(), int(palette.size()));
    png_write_info(p.png, p.info);
    for (int y = 0; y < h; ++y) png_write_row(p.png, rows.data() + size_t(y) * row_bytes);
    png_write_end(p.png, p.info);
    // What is still buffered is written now: a full disk shows here.
    return file_replace_close(p.out, error);
}

// Appends c in one to three bytes, so c must not exceed 0xFFFF: 0x2588 becomes E2 96 88.
void utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

}  // namespace

bool shot_screen(const std::string& path, unsigned long long ms, std::string& error) {
    int w, h;
    std::string px;
    uint8_t rgb[768];
    if (vga_indexed(w, h, px, rgb)) {
        int colours = vga_mode() == 0x13 ? 256 : 16;
        std::vector<png_color> pal(static_cast<size_t>(colours));
        for (int i = 0; i < colours; ++i) pal[size_t(i)] = png_color{rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]};
        std::vector<uint8_t> rows(px.begin(), px.end());
        return write_png(path, w, h, PNG_COLOR_TYPE_PALETTE, pal, rows, w, error);
    }
    vga_render_rgb(w, h, px, ms);
    std::vector<uint8_t> rows(size_t(w) * h * 3);
    // Each pixel is a 32-bit 0x00RRGGBB value: 0x00112233 becomes the bytes 11 22 33.
    auto* src = reinterpret_cast<const uint32_t*>(px.data());
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        rows[i * 3] = uint8_t(src[i] >> 16);
        rows[i * 3 + 1] = uint8_t(src[i] >> 8);
        rows[i * 3 + 2] = uint8_t(src[i]);
    }
    return write_png(path, w, h, PNG_COLOR_TYPE_RGB, {}, rows, w * 3, error);
}

std::string shot_text_string() {
    const uint8_t* cells = vga_text_cells();
    std::string out;
    for (int r = 0; r < 25; ++r) {
        for (int c = 0; c < 80; ++c) {
            // A cell is two bytes, character then attribute: row 1, column 2 has its character at
            // 164 and its attribute at 165.
            uint8_t ch = cells[(r * 80 + c) * 2];
            utf8(out, ch == 0 ? ' ' : cp437_unicode[ch]);
        }
        out += '\n';
    }
    out += "--\n";
    static const char hex[] = "0123456789ABCDEF";
    for (int r = 0; r < 25; ++r) {
        for (int c = 0; c < 80; ++c) {
            uint8_t a = cells[(r * 80 + c) * 2 + 1];
            // High half first: attribute 0x1F is written as 1F.
            out += hex[a >> 4];
            out += hex[a & 15];
        }
        out += '\n';
    }
    return out;
}

bool shot_text(const std::string& path, std::string& error) {
    return file_replace_whole(path, shot_text_string(), error);
}
