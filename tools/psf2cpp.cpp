// Turns Linux console fonts (PSF 1 or 2, already decompressed) into the
// VGA's CP437 character generator tables, at build time.
//
//   psf2cpp OUT.cpp --16 FONT16.psf [FONT16.psf ...] --8 FONT8.psf [...]
//
// Each CP437 code is mapped to Unicode and looked up in the fonts' Unicode
// tables in the order given; a character no 8 x 8 font has is made from its
// 8 x 16 glyph by merging row pairs. Writes vga_font_8x16, vga_font_8x8 and
// cp437_unicode.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// CP437 as Unicode, code by code.
constexpr char32_t cp437[256 + 1] =
    U"\u0000☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
    U" !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~⌂"
    U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»"
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0";

static_assert(cp437[255] == U'\u00a0' && cp437[0x7F] == U'⌂', "CP437 table out of step");

// Look-alikes for the few characters no console font carries.
const std::map<char32_t, char32_t> alike = {
    {U'►', U'▶'}, {U'◄', U'◀'}, {U'µ', U'μ'}, {U'ß', U'β'}, {U'\u00a0', U' '},
};

struct Font {
    int height = 0;
    std::vector<std::vector<uint8_t>> glyphs;  // rows, one byte each (8 wide)
    std::map<char32_t, int> unicode;
};

uint32_t le32(const std::vector<uint8_t>& d, size_t at) {
    return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}

bool load(const char* path, Font& f) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), {});
    if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {  // PSF 1
        int mode = d[2];
        f.height = d[3];
        size_t count = (mode & 1) ? 512 : 256;
        size_t at = 4;
        if (d.size() < at + count * f.height) return false;
        for (size_t g = 0; g < count; ++g)
            f.glyphs.emplace_back(d.begin() + long(at + g * f.height), d.begin() + long(at + (g + 1) * f.height));
        if (!(mode & 2)) return true;
        size_t p = at + count * f.height;
        int g = 0;
        bool in_sequence = false;
        while (p + 1 < d.size() && g < int(count)) {
            char32_t v = char32_t(d[p] | (d[p + 1] << 8));
            p += 2;
            if (v == 0xFFFF) {
                ++g;
                in_sequence = false;
            } else if (v == 0xFFFE) {
                in_sequence = true;
            } else if (!in_sequence) {
                f.unicode.emplace(v, g);
            }
        }
        return true;
    }
    if (d.size() >= 32 && le32(d, 0) == 0x864AB572u) {  // PSF 2
        uint32_t header = le32(d, 8), flags = le32(d, 12), count = le32(d, 16), bytes = le32(d, 20);
        f.height = int(le32(d, 24));
        if (le32(d, 28) != 8 || bytes != uint32_t(f.height) || d.size() < header + count * bytes) return false;
        for (uint32_t g = 0; g < count; ++g)
            f.glyphs.emplace_back(d.begin() + long(header + g * bytes), d.begin() + long(header + (g + 1) * bytes));
        if (!(flags & 1)) return true;
        size_t p = header + count * bytes;
        uint32_t g = 0;
        bool in_sequence = false;
        while (p < d.size() && g < count) {
            uint8_t b = d[p];
            if (b == 0xFF) {
                ++g;
                ++p;
                in_sequence = false;
                continue;
            }
            if (b == 0xFE) {
                in_sequence = true;
                ++p;
                continue;
            }
            int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            char32_t v = len == 1 ? b : char32_t(b & (0xFF >> (len + 1)));
            for (int i = 1; i < len && p + i < d.size(); ++i) v = (v << 6) | (d[p + i] & 0x3F);
            p += len;
            if (!in_sequence) f.unicode.emplace(v, int(g));
        }
        return true;
    }
    return false;
}

const std::vector<uint8_t>* find(const std::vector<Font>& fonts, char32_t c) {
    for (int pass = 0; pass < 2; ++pass) {
        for (const Font& f : fonts) {
            auto it = f.unicode.find(c);
            if (it != f.unicode.end()) return &f.glyphs[size_t(it->second)];
        }
        auto a = alike.find(c);
        if (a == alike.end()) break;
        c = a->second;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: psf2cpp OUT.cpp --16 FONT.psf ... --8 FONT.psf ...\n");
        return 2;
    }
    std::vector<Font> f16, f8;
    std::vector<Font>* into = &f16;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--16")) { into = &f16; continue; }
        if (!std::strcmp(argv[i], "--8")) { into = &f8; continue; }
        Font f;
        if (!load(argv[i], f)) {
            std::fprintf(stderr, "psf2cpp: %s is not a PSF font of 8-pixel-wide glyphs\n", argv[i]);
            return 1;
        }
        int want = into == &f16 ? 16 : 8;
        if (f.height != want) {
            std::fprintf(stderr, "psf2cpp: %s has %d-line glyphs, expected %d\n", argv[i], f.height, want);
            return 1;
        }
        into->push_back(std::move(f));
    }
    uint8_t out16[256][16] = {}, out8[256][8] = {};
    int missing = 0;
    for (int c = 1; c < 256; ++c) {
        const std::vector<uint8_t>* g16 = find(f16, cp437[c]);
        if (g16) std::memcpy(out16[c], g16->data(), 16);
        const std::vector<uint8_t>* g8 = find(f8, cp437[c]);
        if (g8) {
            std::memcpy(out8[c], g8->data(), 8);
        } else if (g16) {
            for (int r = 0; r < 8; ++r) out8[c][r] = uint8_t((*g16)[2 * r] | (*g16)[2 * r + 1]);
        }
        if (!g16) {
            std::fprintf(stderr, "psf2cpp: no glyph for CP437 %02X (U+%04X)\n", c, unsigned(cp437[c]));
            ++missing;
        }
    }
    FILE* o = std::fopen(argv[1], "w");
    if (!o) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(o, "// Made at build time by tools/psf2cpp from the console fonts. Do not edit.\n");
    std::fprintf(o, "#include <cstdint>\n\nextern const uint8_t vga_font_8x16[256][16] = {\n");
    for (auto& g : out16) {
        std::fprintf(o, "  {");
        for (uint8_t b : g) std::fprintf(o, "0x%02X,", b);
        std::fprintf(o, "},\n");
    }
    std::fprintf(o, "};\n\nextern const uint8_t vga_font_8x8[256][8] = {\n");
    for (auto& g : out8) {
        std::fprintf(o, "  {");
        for (uint8_t b : g) std::fprintf(o, "0x%02X,", b);
        std::fprintf(o, "},\n");
    }
    std::fprintf(o, "};\n\nextern const uint16_t cp437_unicode[256] = {\n");
    for (int c = 0; c < 256; ++c) std::fprintf(o, "0x%04X,%s", unsigned(cp437[c]), c % 16 == 15 ? "\n" : "");
    std::fprintf(o, "};\n");
    std::fclose(o);
    return missing ? 1 : 0;
}
