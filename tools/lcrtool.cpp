// lcrtool: converts the game's .lcr pictures to PNG and back.
//
//   lcrtool topng picture.lcr picture.png
//   lcrtool tolcr picture.png picture.lcr [--raw]
//
// A picture for the game is a 320 x 200 indexed PNG (at most 256 colours).
// The .lcr palette holds 6-bit components (0..63): PNG colours lose their two
// low bits on the way in and are widened (x 255 / 63) on the way out.
#include "tools/lcr_file.h"
#include "tools/png_io.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: lcrtool topng IN.lcr OUT.png\n"
                 "       lcrtool tolcr IN.png OUT.lcr [--raw]\n"
                 "IN.png must be a 320 x 200 indexed (palette) PNG; --raw writes the uncompressed layout.\n");
    return 2;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "lcrtool: %s\n", message.c_str());
    return 1;
}

int to_png(const char* in, const char* out) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!lcr_read_file(in, bytes, error)) return fail(error);
    lcr_picture pic;
    if (!lcr_parse(bytes, pic, error)) return fail(std::string(in) + ": " + error);
    if (pic.width == 0 || pic.rows == 0)
        return fail(std::string(in) + ": the picture is " + std::to_string(pic.width) + " x " +
                    std::to_string(pic.rows) + ": there is nothing to convert");
    uint8_t rgb[768];
    for (int i = 0; i < 768; ++i) rgb[i] = uint8_t((pic.palette[i] & 63) * 255 / 63);
    if (!png_write_indexed(out, pic.width, pic.rows, pic.pixels, rgb, error)) return fail(error);
    return 0;
}

int to_lcr(const char* in, const char* out, bool raw) {
    lcr_picture pic;
    uint8_t rgb[768];
    std::string error;
    if (!png_read_indexed(in, pic.width, pic.rows, pic.pixels, rgb, error)) return fail(error);
    for (int i = 0; i < 768; ++i) pic.palette[i] = uint8_t(rgb[i] >> 2);
    if (!lcr_write_file(out, lcr_build(pic, !raw), error)) return fail(error);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "topng") == 0 && argc == 4) return to_png(argv[2], argv[3]);
    if (argc >= 4 && std::strcmp(argv[1], "tolcr") == 0) {
        bool raw = argc == 5 && std::strcmp(argv[4], "--raw") == 0;
        if (argc == 4 || raw) return to_lcr(argv[2], argv[3], raw);
    }
    return usage();
}
