// The part of libpng's writing interface the headless host's shots use,
// for the WebAssembly build, where the system's libpng is not there. The
// same calls, the same files: a PNG with one IDAT, compressed by
// web_png.cpp's own deflate (so the bytes differ from libpng's, the
// picture does not).
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>

#define PNG_LIBPNG_VER_STRING "web"
#define PNG_COLOR_TYPE_RGB 2
#define PNG_COLOR_TYPE_PALETTE 3
#define PNG_INTERLACE_NONE 0
#define PNG_COMPRESSION_TYPE_DEFAULT 0
#define PNG_FILTER_TYPE_DEFAULT 0

using png_uint_32 = uint32_t;
using png_const_charp = const char*;
using png_voidp = void*;
struct png_color {
    uint8_t red, green, blue;
};
struct png_struct_def;
struct png_info_def {};
using png_structp = png_struct_def*;
using png_infop = png_info_def*;
using png_error_ptr = void (*)(png_structp, png_const_charp);

png_structp png_create_write_struct(const char* version, png_voidp error_ptr, png_error_ptr error_fn,
                                    png_error_ptr warn_fn);
png_infop png_create_info_struct(png_structp png);
void png_destroy_write_struct(png_structp* png, png_infop* info);
std::jmp_buf& png_jmpbuf_of(png_structp png);
#define png_jmpbuf(png) png_jmpbuf_of(png)
[[noreturn]] void png_longjmp(png_structp png, int value);
void png_init_io(png_structp png, std::FILE* f);
void png_set_IHDR(png_structp png, png_infop info, png_uint_32 width, png_uint_32 height, int bit_depth,
                  int colour_type, int interlace, int compression, int filter);
void png_set_PLTE(png_structp png, png_infop info, const png_color* palette, int n);
void png_write_info(png_structp png, png_infop info);
void png_write_row(png_structp png, const uint8_t* row);
void png_write_end(png_structp png, png_infop info);
