/*
 * Converts between a picture in memory and the bytes of a .lcr file, and moves such bytes to and
 * from disk. lcr_build and lcr_parse mirror each other: a header and palette, then either raw rows
 * or a table of offsets followed by one LZSS stream per row. The two file functions know nothing
 * of the layout. Failures come back as false with a reason in error.
 */
#include "tools/lcr_file.h"

#include "tools/lzss_encode.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

// Numbers are stored low byte first. The caller makes sure the bytes at this offset exist.
void put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
}
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    put16(v, at, x & 0xFFFF);
    put16(v, at + 2, x >> 16);
}
uint32_t get16(const std::vector<uint8_t>& v, size_t at) { return v[at] | (v[at + 1] << 8); }
uint32_t get32(const std::vector<uint8_t>& v, size_t at) { return get16(v, at) | (get16(v, at + 2) << 16); }

// The 10-byte header plus 768 palette bytes.
constexpr size_t DATA_AT = 778;

}  // namespace

std::vector<uint8_t> lcr_build(const lcr_picture& pic, bool compressed) {
    std::vector<uint8_t> f(DATA_AT, 0);
    if (compressed) std::memcpy(f.data(), "LCR", 3);
    else std::memcpy(f.data(), "RAW", 3);
    put16(f, 4, pic.width);
    put16(f, 6, pic.rows);
    std::memcpy(f.data() + 10, pic.palette, 768);
    if (!compressed) {
        f.resize(DATA_AT + pic.pixels.size());
        if (!pic.pixels.empty()) std::memcpy(f.data() + DATA_AT, pic.pixels.data(), pic.pixels.size());
        return f;
    }
    // The table has one entry more than there are rows, so row r ends where entry r + 1 points.
    // With 200 rows it takes 804 bytes, and the first stream starts at 778 + 804 = 1582.
    size_t table = f.size();
    f.resize(table + 4 * (size_t(pic.rows) + 1));
    for (size_t r = 0; r < pic.rows; ++r) {
        // The offset must be taken before the stream is appended. pixels must hold width x rows
        // bytes, as the rows are read without a check.
        put32(f, table + 4 * r, uint32_t(f.size()));
        std::vector<uint8_t> s = lzss_encode(pic.pixels.data() + r * pic.width, pic.width);
        f.insert(f.end(), s.begin(), s.end());
    }
    put32(f, table + 4 * size_t(pic.rows), uint32_t(f.size()));
    return f;
}

bool lcr_parse(const std::vector<uint8_t>& f, lcr_picture& pic, std::string& error) {
    if (f.size() < DATA_AT) {
        error = "too short for the header and palette (" + std::to_string(f.size()) + " bytes)";
        return false;
    }
    // pic is changed from here on, even when a later test returns false.
    pic.width = uint16_t(get16(f, 4));
    pic.rows = uint16_t(get16(f, 6));
    std::memcpy(pic.palette, f.data() + 10, 768);
    size_t row_bytes = size_t(pic.width) * pic.rows;
    // A compressed row may be a stream of no bytes at all, so a small file
    // can claim a picture of gigabytes.
    if (row_bytes > LCR_MAX_PIXELS) {
        error = "the picture claims to be " + std::to_string(pic.width) + " x " + std::to_string(pic.rows) +
                ", more than " + std::to_string(LCR_MAX_PIXELS) + " pixels";
        return false;
    }
    // Any signature other than LCR is read as raw rows, and bytes behind the last row are ignored.
    if (std::memcmp(f.data(), "LCR", 3) != 0) {
        if (DATA_AT + row_bytes > f.size()) {
            error = "uncompressed rows are missing (file is truncated)";
            return false;
        }
        pic.pixels.assign(f.begin() + DATA_AT, f.begin() + long(DATA_AT + row_bytes));
        return true;
    }
    size_t table_end = DATA_AT + 4 * (size_t(pic.rows) + 1);
    if (table_end > f.size()) {
        error = "line table is truncated";
        return false;
    }
    pic.pixels.assign(row_bytes, 0);
    std::vector<uint8_t> last(pic.width, 0);
    for (size_t r = 0; r < pic.rows; ++r) {
        uint32_t from = get32(f, DATA_AT + 4 * r), to = get32(f, DATA_AT + 4 * r + 4);
        // Equal offsets are allowed and mean an empty stream. Together the three tests keep the
        // range between the table and the end of the file.
        if (from < table_end || to < from || to > f.size()) {
            error = "line table entry " + std::to_string(r) + " is out of order or out of the file";
            return false;
        }
        // A row that unpacks to more than width bytes is cut by the copy below.
        std::vector<uint8_t> row = lzss_encode_check(f.data() + from, to - from);
        // A short row keeps the previous row's bytes behind its end, as the game does.
        if (!row.empty()) std::memcpy(last.data(), row.data(), std::min(row.size(), last.size()));
        if (pic.width) std::memcpy(pic.pixels.data() + r * pic.width, last.data(), pic.width);
    }
    return true;
}

// Removes what a failed write left at path, when that is a plain file: never
// a device such as /dev/full.
static void remove_partial(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(path.c_str());
}

bool lcr_read_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    bytes.clear();
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    // A folder can often be opened for reading on Unix systems, and the error then shows only at
    // fread. errno is saved next because fclose may change it.
    bool failed = std::ferror(f) != 0;
    int err = errno;
    std::fclose(f);
    if (failed) {
        error = path + ": cannot read: " + std::strerror(err);
        return false;
    }
    return true;
}

bool lcr_write_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = path + ": cannot create: " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    int err = errno;
    // A full disk often shows only when the last buffered bytes go out.
    if (std::fclose(f) != 0 && ok) ok = false, err = errno;
    if (!ok) {
        error = path + ": cannot write: " + std::strerror(err);
        remove_partial(path);
    }
    return ok;
}
