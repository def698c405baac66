// PNG writing for the WebAssembly build (png/png.h): the rows are kept,
// then written at the end as one IDAT, compressed by a small deflate of
// its own (LZ77 over a 32 KB window, one block with the fixed Huffman
// codes), which is plenty for the flat pictures of a VGA screen.
#include "png.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

// Builds a PNG in memory and sends it to a stdio stream in two parts. png_write_info writes the
// signature, IHDR and, when a palette was set, PLTE; png_write_row only appends to raw;
// png_write_end compresses raw and writes IDAT and IEND. The setters must come first:
// png_write_info writes the width, height and colour type they store, and png_write_row sizes its
// copy from them. A short write reaches error_fn and then longjmps to jump, so the caller has to
// have called setjmp on it by then.
struct png_struct_def {
    std::jmp_buf jump;
    png_error_ptr error_fn = nullptr;
    std::FILE* file = nullptr;
    uint32_t width = 0, height = 0;
    int colour_type = 0;
    std::vector<png_color> palette;
    std::vector<uint8_t> raw;  // each row behind its filter byte (0: none)
    png_info_def info;
};

namespace {

uint32_t crc_table_entry(uint32_t c) {
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    return c;
}

// Passing an earlier result as crc continues that checksum: the inversion on entry undoes the one
// on return.
uint32_t crc32(const uint8_t* p, size_t n, uint32_t crc = 0) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) t[i] = crc_table_entry(i);
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t adler32(const std::vector<uint8_t>& d) {
    // Both sums are reduced at each byte, so neither can overflow. The single byte 1 gives a = 2
    // and b = 2, thus 0x00020002; empty data gives 1.
    uint32_t a = 1, b = 0;
    for (uint8_t c : d) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

// Bits go out least significant first; Huffman codes most significant first.
struct BitWriter {
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int n = 0;
    void bits(uint32_t v, int count) {
        // Fewer than 8 bits are left in acc between calls, so the longest field here, 13 extra
        // distance bits, fits. v must have no bits set above count, or they would spill into the
        // next field.
        acc |= v << n;
        n += count;
        while (n >= 8) {
            out.push_back(uint8_t(acc));
            acc >>= 8;
            n -= 8;
        }
    }
    void code(uint32_t c, int len) {
        uint32_t r = 0;
        // Reverses the code so that bits() sends its top bit first: 0x30 in 8 bits (00110000)
        // becomes 0x0C (00001100).
        for (int i = 0; i < len; ++i) r |= ((c >> i) & 1) << (len - 1 - i);
        bits(r, len);
    }
    void flush() {
        // Pads the last byte with zero bits, so the checksum that follows starts on a byte
        // boundary.
        if (n > 0) out.push_back(uint8_t(acc));
        acc = 0;
        n = 0;
    }
};

void literal(BitWriter& w, int v) {  // the fixed code of literal/length v
    if (v < 144) w.code(0x30 + v, 8);
    else if (v < 256) w.code(0x190 + v - 144, 9);
    else if (v < 280) w.code(v - 256, 7);
    else w.code(0xC0 + v - 280, 8);
}

constexpr int LEN_BASE[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27,
                              31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int LEN_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int DIST_BASE[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129,
                               193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int DIST_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

void match(BitWriter& w, int len, int dist) {
    // Takes the largest base not above the value and sends the rest as extra bits; len must be 3
    // to 258 and dist at least 1. Length 20 gives l = 12, so symbol 269 and the remainder 1 in 2
    // bits; distance 100 gives d = 13 and the remainder 3 in 5 bits.
    int l = 28;
    while (LEN_BASE[l] > len) --l;
    literal(w, 257 + l);
    w.bits(uint32_t(len - LEN_BASE[l]), LEN_EXTRA[l]);
    int d = 29;
    while (DIST_BASE[d] > dist) --d;
    w.code(uint32_t(d), 5);
    w.bits(uint32_t(dist - DIST_BASE[d]), DIST_EXTRA[d]);
}

// A zlib stream of data.
std::vector<uint8_t> zlib_compress(const std::vector<uint8_t>& data) {
    constexpr int WINDOW = 32768, MIN_MATCH = 3, MAX_MATCH = 258, CHAIN = 48, HASH_BITS = 15;
    BitWriter w;
    w.out = {0x78, 0x01};
    w.bits(1, 1);  // the last block
    w.bits(1, 2);  // fixed codes
    // head has the newest position for each hash and prev the one before it with the same hash, in
    // a ring indexed by position modulo WINDOW; -1 ends a chain.
    std::vector<int> head(size_t(1) << HASH_BITS, -1), prev(WINDOW, -1);
    size_t n = data.size();
    auto hash = [&](size_t i) {
        return ((uint32_t(data[i]) << 10) ^ (uint32_t(data[i + 1]) << 5) ^ data[i + 2]) & ((1u << HASH_BITS) - 1);
    };
    auto insert = [&](size_t i) {
        // The last two positions have no three bytes left to hash.
        if (i + MIN_MATCH > n) return;
        uint32_t h = hash(i);
        prev[i % WINDOW] = head[h];
        head[h] = int(i);
    };
    size_t i = 0;
    while (i < n) {
        int best = 0, best_dist = 0;
        if (i + MIN_MATCH <= n) {
            int cand = head[hash(i)];
            int limit = int(std::min<size_t>(MAX_MATCH, n - i));
            // Farther back than WINDOW - 1 a prev slot may already belong to a newer position.
            // CHAIN caps the work on repetitive data.
            for (int chain = 0; cand >= 0 && int(i) - cand <= WINDOW - 1 && chain < CHAIN; ++chain) {
                int l = 0;
                while (l < limit && data[size_t(cand) + size_t(l)] == data[i + size_t(l)]) ++l;
                // Only a longer match replaces the best, so among equals the nearest wins. A match
                // may run past i into the bytes it produces: ten equal bytes become one literal
                // and a match of length 9 at distance 1.
                if (l > best) {
                    best = l;
                    best_dist = int(i) - cand;
                    if (l == limit) break;
                }
                int next = prev[size_t(cand) % WINDOW];
                if (next >= cand) break;
                cand = next;
            }
        }
        if (best >= MIN_MATCH) {
            match(w, best, best_dist);
            // Positions inside the match are entered too, so later matches can start there.
            for (int k = 0; k < best; ++k) insert(i + size_t(k));
            i += size_t(best);
        } else {
            literal(w, data[i]);
            insert(i);
            ++i;
        }
    }
    // Symbol 256 ends the block.
    literal(w, 256);
    w.flush();
    uint32_t a = adler32(data);
    for (int s = 24; s >= 0; s -= 8) w.out.push_back(uint8_t(a >> s));
    return w.out;
}

void put32(std::string& s, uint32_t v) {
    for (int k = 24; k >= 0; k -= 8) s += char(uint8_t(v >> k));
}

void chunk(std::string& out, const char* type, const std::string& body) {
    // The length counts the body alone, while the CRC covers the type and the body.
    put32(out, uint32_t(body.size()));
    std::string typed = std::string(type, 4) + body;
    out += typed;
    put32(out, crc32(reinterpret_cast<const uint8_t*>(typed.data()), typed.size()));
}

[[noreturn]] void fail(png_structp png, const char* why) {
    if (png->error_fn) png->error_fn(png, why);
    png_longjmp(png, 1);
}

}  // namespace

png_structp png_create_write_struct(const char*, png_voidp, png_error_ptr error_fn, png_error_ptr) {
    auto* p = new png_struct_def;
    p->error_fn = error_fn;
    return p;
}

png_infop png_create_info_struct(png_structp png) { return png ? &png->info : nullptr; }

void png_destroy_write_struct(png_structp* png, png_infop* info) {
    // The info lives inside the png struct, so it is only cleared here and goes with the delete
    // below.
    if (info) *info = nullptr;
    if (png && *png) {
        delete *png;
        *png = nullptr;
    }
}

std::jmp_buf& png_jmpbuf_of(png_structp png) { return png->jump; }

void png_longjmp(png_structp png, int value) { std::longjmp(png->jump, value); }

void png_init_io(png_structp png, std::FILE* f) { png->file = f; }

void png_set_IHDR(png_structp png, png_infop, png_uint_32 width, png_uint_32 height, int, int colour_type, int, int,
                  int) {
    png->width = width;
    png->height = height;
    png->colour_type = colour_type;
}

void png_set_PLTE(png_structp png, png_infop, const png_color* palette, int n) {
    // A count outside 1 to 256 leaves the palette empty, and then no PLTE is written.
    png->palette.assign(palette, palette + (n > 0 && n <= 256 ? n : 0));
}

void png_write_info(png_structp png, png_infop) {
    std::string out = "\x89PNG\r\n\x1a\n", ihdr;
    put32(ihdr, png->width);
    put32(ihdr, png->height);
    ihdr += char(8);
    ihdr += char(png->colour_type);
    ihdr += std::string(3, '\0');
    chunk(out, "IHDR", ihdr);
    if (!png->palette.empty()) {
        std::string plte;
        for (const png_color& c : png->palette) plte += {char(c.red), char(c.green), char(c.blue)};
        chunk(out, "PLTE", plte);
    }
    if (std::fwrite(out.data(), 1, out.size(), png->file) != out.size()) fail(png, "write error");
}

void png_write_row(png_structp png, const uint8_t* row) {
    // Three bytes a pixel for RGB, one otherwise: a 320 pixel palette row adds 321 bytes to raw,
    // filter byte included.
    size_t bytes = size_t(png->width) * (png->colour_type == PNG_COLOR_TYPE_RGB ? 3 : 1);
    png->raw.push_back(0);
    png->raw.insert(png->raw.end(), row, row + bytes);
}

void png_write_end(png_structp png, png_infop) {
    std::vector<uint8_t> z = zlib_compress(png->raw);
    std::string out;
    chunk(out, "IDAT", std::string(z.begin(), z.end()));
    chunk(out, "IEND", "");
    if (std::fwrite(out.data(), 1, out.size(), png->file) != out.size()) fail(png, "write error");
}
