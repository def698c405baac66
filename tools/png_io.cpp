/*
 * Writes 8-bit palette and RGBA pictures as PNG files and reads indexed ones back at a size the
 * caller fixes. Both writers pass through one shared routine that checks the buffer size, streams
 * the rows out and deletes its output on failure. The reader checks the signature, size,
 * interlacing and colour type in turn before it touches the caller's buffers, then verifies each
 * pixel against the palette. Failures return false with a message starting with the path; libpng's
 * own errors travel through a static buffer and a jump back to the setjmp in the function in
 * charge.
 */
#include "tools/png_io.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <set>

// libpng reports errors by longjmp back into the function that called it.
// A longjmp that skips a destructor is undefined behaviour, so everything
// with one lives in the caller's frame from before its setjmp, and the frames
// in between hold plain values only.

namespace {

// Owns the stream, so early returns close it without further code.
struct File {
    FILE* f;
    explicit File(FILE* file) : f(file) {}
    ~File() {
        if (f) std::fclose(f);
    }
    // Closes now; false when buffered bytes could not be written.
    bool close() {
        // f must still be open here. Clearing it afterwards keeps the destructor from closing the
        // same stream twice.
        int rc = std::fclose(f);
        f = nullptr;
        return rc == 0;
    }
};

// Static storage, so the text outlives the jump out of on_error; longer messages are cut to 255
// characters.
char png_message[256];

// libpng requires that its error handler never returns; the jump makes the pending setjmp return
// 1.
void on_error(png_structp png, png_const_charp msg) {
    std::snprintf(png_message, sizeof png_message, "%s", msg);
    png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

// The palette type has no case because the reader asks for a name only after ruling it out.
const char* colour_type_name(int t) {
    switch (t) {
        case PNG_COLOR_TYPE_GRAY: return "greyscale";
        case PNG_COLOR_TYPE_GRAY_ALPHA: return "greyscale with alpha";
        case PNG_COLOR_TYPE_RGB: return "RGB";
        case PNG_COLOR_TYPE_RGB_ALPHA: return "RGBA";
        default: return "unknown";
    }
}

// The distinct colours of a picture that is not indexed, counted up to 257.
// row and seen belong to the caller (see above).
size_t count_colours(png_structp png, png_infop info, int height, std::vector<uint8_t>& row, std::set<uint32_t>& seen) {
    // Together these transforms bring every layout to four 8-bit channels: low depths and
    // transparency are expanded, 16 bits cut to 8, grey tripled, and a missing alpha filled with
    // 0xFF. The loop below relies on that step of 4.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    row.assign(png_get_rowbytes(png, info), 0);
    seen.clear();
    for (int y = 0; y < height; ++y) {
        png_read_row(png, row.data(), nullptr);
        // Alpha is part of the key, so the same RGB at two opacities counts as two colours.
        // Inserting stops once the set holds 257, which is enough to tell "too many" and bounds
        // its memory.
        for (size_t i = 0; i + 3 < row.size() && seen.size() <= 256; i += 4)
            seen.insert(uint32_t(row[i]) | uint32_t(row[i + 1]) << 8 | uint32_t(row[i + 2]) << 16 | uint32_t(row[i + 3]) << 24);
    }
    return seen.size();
}

}  // namespace

// Removes what a failed write left at path, when that is a plain file: never
// a device such as /dev/full.
static void remove_partial(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(path.c_str());
}

// Writes height rows of bytes_per_pixel * width bytes each (8 bits a
// channel, colour_type as libpng names it; palette for a palette picture).
static bool write_png(const std::string& path, int width, int height, int colour_type, int bytes_per_pixel,
                      const std::vector<uint8_t>& pixels, const png_color* palette, std::string& error) {
    // Negative sizes are clamped before the cast, as they would otherwise wrap to huge values. For
    // example, 320 x 200 in RGBA needs 256000 bytes, and the buffer must match exactly.
    size_t need = size_t(std::max(width, 0)) * size_t(std::max(height, 0)) * size_t(bytes_per_pixel);
    if (width <= 0 || height <= 0 || pixels.size() != need) {
        error = path + ": a picture of " + std::to_string(width) + " x " + std::to_string(height) + " needs " +
                std::to_string(need) + (bytes_per_pixel == 1 ? " pixels, not " : " bytes, not ") +
                std::to_string(pixels.size());
        return false;
    }
    File file(std::fopen(path.c_str(), "wb"));
    if (!file.f) {
        error = path + ": cannot create: " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        // Closed by hand so that the file is no longer open when it is removed.
        file.close();
        remove_partial(path);
        error = path + ": out of memory";
        return false;
    }
    // Returns 0 when first called and 1 when a later libpng call fails. It has to follow the
    // creation of both structs, since the cleanup here frees them.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        file.close();
        remove_partial(path);  // no half-written picture left behind
        error = path + ": " + png_message;
        return false;
    }
    png_init_io(png, file.f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, colour_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Palette pictures always get all 256 entries, however few the pixels use; RGBA passes null
    // and gets none.
    if (palette) png_set_PLTE(png, info, palette, 256);
    png_write_info(png, info);
    size_t row_bytes = size_t(width) * size_t(bytes_per_pixel);
    for (int y = 0; y < height; ++y) png_write_row(png, pixels.data() + size_t(y) * row_bytes);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // A full disk often shows only now, when the last buffered bytes go out.
    if (!file.close()) {
        // The message is built before the removal, whose own calls could change errno.
        error = path + ": cannot write: " + std::strerror(errno);
        remove_partial(path);
        return false;
    }
    return true;
}

bool png_write_indexed(const std::string& path, int width, int height, const std::vector<uint8_t>& pixels,
                       const uint8_t palette_rgb8[768], std::string& error) {
    png_color pal[256];
    // Entry i sits at bytes 3i to 3i + 2, so colour 2 comes from bytes 6, 7 and 8.
    for (int i = 0; i < 256; ++i) pal[i] = {palette_rgb8[3 * i], palette_rgb8[3 * i + 1], palette_rgb8[3 * i + 2]};
    return write_png(path, width, height, PNG_COLOR_TYPE_PALETTE, 1, pixels, pal, error);
}

bool png_write_rgba(const std::string& path, int width, int height, const std::vector<uint8_t>& pixels,
                    std::string& error) {
    return write_png(path, width, height, PNG_COLOR_TYPE_RGBA, 4, pixels, nullptr, error);
}

bool png_read_indexed(const std::string& path, int width, int height, std::vector<uint8_t>& pixels,
                      uint8_t palette_rgb8[768], std::string& error) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file.f) {
        error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    uint8_t sig[8];
    size_t got = std::fread(sig, 1, 8, file.f);
    // Only a real read error is reported here; a file shorter than 8 bytes, even an empty one,
    // falls through to "not a PNG file".
    if (got != 8 && std::ferror(file.f)) {
        error = path + ": cannot read: " + std::strerror(errno);
        return false;
    }
    if (got != 8 || png_sig_cmp(sig, 0, 8) != 0) {
        error = path + ": not a PNG file";
        return false;
    }
    std::vector<uint8_t> row;
    std::set<uint32_t> seen;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        error = path + ": out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = path + ": unreadable PNG: " + png_message;
        return false;
    }
    png_init_io(png, file.f);
    // The signature has already been consumed from the stream, so libpng must be told not to
    // expect it again.
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    int w = int(png_get_image_width(png, info)), h = int(png_get_image_height(png, info));
    int type = png_get_color_type(png, info);
    bool ok = false;
    // Checked before pixels is sized, so a file's header cannot dictate the allocation.
    if (w != width || h != height) {
        error = path + ": the picture is " + std::to_string(w) + " x " + std::to_string(h) + ", it must be " +
                std::to_string(width) + " x " + std::to_string(height);
    } else if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        error = path + ": interlaced PNGs are not supported; save it without interlacing";
    } else if (type != PNG_COLOR_TYPE_PALETTE) {
        // The picture is refused either way; the count only decides which advice the message
        // gives.
        size_t n = count_colours(png, info, h, row, seen);
        if (n > 256)
            error = path + ": the picture is " + colour_type_name(type) +
                    " with more than 256 colours; reduce it to at most 256 colours and save it as an indexed (palette) PNG";
        else
            error = path + ": the picture is " + colour_type_name(type) + ", not indexed; it has " + std::to_string(n) +
                    (n == 1 ? " colour" : " colours") + ": save it as an indexed (palette) PNG";
    } else {
        // pal points into memory libpng owns, so the colours are copied out before the read struct
        // is destroyed.
        png_colorp pal = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &pal, &count);
        // Entries beyond a short palette stay black.
        std::memset(palette_rgb8, 0, 768);
        for (int i = 0; i < count && i < 256; ++i) {
            palette_rgb8[3 * i] = pal[i].red;
            palette_rgb8[3 * i + 1] = pal[i].green;
            palette_rgb8[3 * i + 2] = pal[i].blue;
        }
        // Must precede the update call to take effect. Without it a 4-bit row would hold two
        // pixels per byte and not fill the w bytes set aside for it.
        png_set_packing(png);  // 1, 2 and 4-bit pixels become one byte each
        png_read_update_info(png, info);
        pixels.assign(size_t(w) * size_t(h), 0);
        for (int y = 0; y < h; ++y) png_read_row(png, pixels.data() + size_t(y) * size_t(w), nullptr);
        ok = true;
        for (size_t i = 0; i < pixels.size() && ok; ++i) {
            // With 16 entries, index 15 passes and 16 fails. The loop ends at the first bad pixel;
            // at width 320, i = 645 is reported as (5, 2). By then pixels and palette_rgb8 have
            // been overwritten, so callers must not use them after false.
            if (pixels[i] >= count) {
                error = path + ": pixel (" + std::to_string(i % size_t(w)) + ", " + std::to_string(i / size_t(w)) +
                        ") uses colour " + std::to_string(pixels[i]) + " but the palette has only " +
                        std::to_string(count) + " entries";
                ok = false;
            }
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return ok;
}
