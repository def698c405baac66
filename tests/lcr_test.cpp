// The .lcr reader on pictures made by the tools' writer: whole pictures,
// rectangles, the one-row cache, the uncompressed layout and its reads past
// the end of the file, pictures of any row count and width, and files whose
// line table cannot be true.
#include "image/lcr.h"
#include "platform/dos.h"
#include "tests/lcr_fixture.h"
#include "tests/machine_fixture.h"
#include "tests/temp_dir.h"
#include "tools/lcr_file.h"
#include "tools/png_io.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

class Lcr : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override {
        machine_test_power_on();
        rixfile_close();
        ASSERT_FALSE(tmp.path().empty());
        dir = tmp.path();
    }
    void TearDown() override { rixfile_close(); }
    TempDir tmp{"blip-lcr-"};

    static lcr_picture picture(uint16_t width, uint16_t rows) {
        lcr_picture pic;
        pic.width = width;
        pic.rows = rows;
        for (int i = 0; i < 768; ++i) pic.palette[i] = uint8_t((i * 7) % 64);
        pic.pixels.resize(size_t(width) * rows);
        for (size_t y = 0; y < rows; ++y)
            for (size_t x = 0; x < width; ++x) pic.pixels[y * width + x] = uint8_t((x / 8 + y * 3) ^ (y % 7 == 0 ? x : 0));
        return pic;
    }
    std::string write(const std::string& name, const bytes& file) {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        return path;
    }
};

TEST_F(Lcr, DecodesAWholePictureAndItsPalette) {
    lcr_picture pic = picture(320, 200);
    std::string path = write("full.lcr", lcr_build(pic));
    rixfile_open(path.c_str());
    uint8_t palette[768];
    rixfile_palette(palette);
    EXPECT_EQ(bytes(palette, palette + 768), bytes(pic.palette, pic.palette + 768));
    bytes out(64000 + 16, 0xCC);
    rixfile_decode(0, 0, 320, 200, out.data());
    rixfile_close();
    EXPECT_TRUE(bytes(out.begin(), out.begin() + 64000) == pic.pixels);
    EXPECT_EQ(out[64000], 0xCC) << "nothing written past 64000 bytes";
}

TEST_F(Lcr, RowsPastTheRowCountAreZeros) {
    lcr_picture pic = picture(320, 190);
    rixfile_open(write("short.lcr", lcr_build(pic)).c_str());
    bytes out(64000, 0xCC);
    rixfile_decode(0, 0, 320, 200, out.data());
    EXPECT_TRUE(bytes(out.begin(), out.begin() + 190 * 320) == pic.pixels);
    EXPECT_EQ(bytes(out.begin() + 190 * 320, out.end()), bytes(10 * 320, 0));
}

TEST_F(Lcr, DecodesARectangleAndZerosColumnsPastTheWidth) {
    lcr_picture pic = picture(320, 200);
    rixfile_open(write("rect.lcr", lcr_build(pic)).c_str());
    bytes out(40 * 5);
    rixfile_decode(17, 33, 40, 5, out.data());
    for (size_t r = 0; r < 5; ++r)
        for (size_t c = 0; c < 40; ++c) ASSERT_EQ(out[r * 40 + c], pic.pixels[(33 + r) * 320 + 17 + c]);
    bytes edge(20, 0xCC);
    rixfile_decode(310, 0, 20, 1, edge.data());
    EXPECT_EQ(bytes(edge.begin(), edge.begin() + 10), bytes(pic.pixels.begin() + 310, pic.pixels.begin() + 320));
    EXPECT_EQ(bytes(edge.begin() + 10, edge.end()), bytes(10, 0));
}

TEST_F(Lcr, KeepsOnlyTheLastRowDecoded) {
    rixfile_open(write("cache.lcr", lcr_build(picture(320, 200))).c_str());
    bytes out(640);
    uint32_t before = rixfile_row_decodes;
    rixfile_decode(0, 5, 320, 1, out.data());
    rixfile_decode(0, 5, 320, 1, out.data());
    EXPECT_EQ(rixfile_row_decodes - before, 1u) << "row 5 twice: once";
    rixfile_decode(0, 9, 320, 1, out.data());
    before = rixfile_row_decodes;
    rixfile_decode(0, 5, 320, 2, out.data());
    rixfile_decode(0, 5, 320, 2, out.data());
    EXPECT_EQ(rixfile_row_decodes - before, 4u) << "rows 5..6 twice: four times (row 5 was not the last any more)";
}

TEST_F(Lcr, ReadsAFileWithoutTheSignatureAsRawRows) {
    lcr_picture pic = picture(320, 200);
    bytes file = lcr_build(pic, false);
    std::string path = write("raw.lcr", file);
    rixfile_open(path.c_str());
    bytes row(320);
    rixfile_decode(0, 1, 320, 1, row.data());
    EXPECT_EQ(row, bytes(file.begin() + 1098, file.begin() + 1098 + 320)) << "row 1 at offset 1098";
    bytes all(64000);
    rixfile_decode(0, 0, 320, 200, all.data());
    EXPECT_TRUE(all == pic.pixels);
    bytes part(3 * 4);
    rixfile_decode(100, 50, 3, 4, part.data());
    for (size_t r = 0; r < 4; ++r)
        for (size_t c = 0; c < 3; ++c) EXPECT_EQ(part[r * 3 + c], pic.pixels[(50 + r) * 320 + 100 + c]);
}

TEST_F(Lcr, CloseReleasesTheTables) {
    uint32_t free_before = mem_total_free();
    rixfile_open(write("mem.lcr", lcr_build(picture(320, 200))).c_str());
    bytes out(320);
    rixfile_decode(0, 0, 320, 1, out.data());
    EXPECT_LT(mem_total_free(), free_before);
    rixfile_close();
    EXPECT_EQ(mem_total_free(), free_before);
}

// The program's messages go to standard output; death tests read standard error.
void open_with_messages(const std::string& path) {
    dup2(2, 1);
    rixfile_open(path.c_str());
}

// By its name in its folder, so that the clue, which has room for about 90
// characters, holds all of it wherever TMPDIR points.
void open_in_folder_with_messages(const std::string& dir, const std::string& name) {
    if (chdir(dir.c_str()) != 0) return;
    open_with_messages(name);
}

TEST_F(Lcr, MissingFileEndsWithCode30AndItsName) {
    std::string path = dir + "/nothere.lcr";
    EXPECT_EXIT(open_with_messages(path), ::testing::ExitedWithCode(30), "file not found(.|\n)*clue:'rixfile: " + path + "'");
}

void put32(bytes& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void put16(bytes& f, size_t at, uint16_t v) {
    f[at] = uint8_t(v);
    f[at + 1] = uint8_t(v >> 8);
}

struct Corruption {
    const char* name;
    const char* clue;
    void (*spoil)(bytes& file);
};

const Corruption CORRUPTIONS[] = {
    {"decreasing", "line table decreases", [](bytes& f) { put32(f, 778 + 4 * 6, 900); }},
    {"pastend", "truncated: line table points past the end", [](bytes& f) { put32(f, 778 + 4 * 200, uint32_t(f.size() + 1)); }},
    {"intotable", "line table points into the header", [](bytes& f) { put32(f, 778, 778); }},
    {"truncated", "truncated: line table points past the end", [](bytes& f) { f.resize(f.size() / 2); }},
    {"headeronly", "truncated: line table cut short", [](bytes& f) { f.resize(500); }},
    {"tiny", "truncated: line table cut short", [](bytes& f) { f.resize(4); }},
    {"tablecut", "truncated: line table cut short", [](bytes& f) { put16(f, 6, 9000); }},
    {"longrow", "row too long", [](bytes& f) {
         put16(f, 6, 1);
         put32(f, 778, 786);
         put32(f, 782, 786 + 70000);
         f.resize(786 + 70000, 0xFF);
     }},
};

TEST_F(Lcr, RejectsCorruptFilesBeforeDecodingAnyRow) {
    bytes good = lcr_build(picture(320, 200));
    for (const Corruption& c : CORRUPTIONS) {
        bytes file = good;
        c.spoil(file);
        std::string name = std::string(c.name) + ".lcr";
        write(name, file);
        EXPECT_EXIT(open_in_folder_with_messages(dir, name), ::testing::ExitedWithCode(AB_BADFILE),
                    "file err(.|\n)*clue:'rixfile: " + name + ": " + c.clue)
            << c.name;
    }
}

// ---- pictures the reader takes as they are ----------------------------------------

// An uncompressed picture is read byte by byte into the destination: what the
// file holds, then FFh for every byte past its end, whatever its header says.
struct RawCase {
    const char* name;
    void (*spoil)(bytes& file);
    // The byte the whole-screen decode gives at (x, y), from the spoiled file.
    uint8_t (*expect)(const bytes& file, size_t x, size_t y);
    bool palette_read;  // the palette is what the file holds at 10, zeros past its end
};

uint8_t at_or_ff(const bytes& f, size_t offset) { return offset < f.size() ? f[offset] : 0xFF; }
uint8_t in_rows(const bytes& f, size_t x, size_t y) { return at_or_ff(f, 778 + y * 320 + x); }

const RawCase RAW_CASES[] = {
    {"cut inside row 100", [](bytes& f) { f.resize(778 + 320 * 100 + 17); }, in_rows, true},
    {"more rows claimed than held", [](bytes& f) { put16(f, 6, 60000); }, in_rows, true},
    {"header and part of the palette", [](bytes& f) { f.resize(500); }, [](const bytes&, size_t, size_t) { return uint8_t(0xFF); },
     true},
    {"header cut short", [](bytes& f) { f.resize(7); }, [](const bytes&, size_t, size_t) { return uint8_t(0xFF); }, true},
    {"empty", [](bytes& f) { f.clear(); }, [](const bytes&, size_t, size_t) { return uint8_t(0xFF); }, true},
    // Width 0: each row starts where the last began, so all show row 0's bytes.
    {"width 0", [](bytes& f) { put16(f, 4, 0); }, [](const bytes& f, size_t x, size_t) { return f[778 + x]; }, true},
};

TEST_F(Lcr, RawPicturesShowWhatTheFileHoldsAndFFhBeyondItsEnd) {
    bytes good = lcr_build(picture(320, 200), false);
    for (const RawCase& c : RAW_CASES) {
        bytes file = good;
        c.spoil(file);
        rixfile_open(write("raw.lcr", file).c_str());
        uint8_t palette[768];
        std::memset(palette, 0xCC, sizeof palette);
        rixfile_palette(palette);
        for (size_t i = 0; i < 768; ++i) ASSERT_EQ(palette[i], 10 + i < file.size() ? file[10 + i] : 0) << c.name << " colour byte " << i;
        bytes out(64000 + 1, 0xCC);
        rixfile_decode(0, 0, 320, 200, out.data());
        rixfile_close();
        for (size_t y = 0; y < 200; ++y)
            for (size_t x = 0; x < 320; ++x) ASSERT_EQ(out[y * 320 + x], c.expect(file, x, y)) << c.name << " at " << x << ", " << y;
        EXPECT_EQ(out[64000], 0xCC) << c.name << ": nothing past the rectangle";
    }
}

TEST_F(Lcr, RawRowsBeyondTheFileAndRectanglesAcrossItsEndReadAsFFh) {
    bytes file = lcr_build(picture(320, 200), false);
    file.resize(778 + 320 * 150 + 5);
    rixfile_open(write("raw.lcr", file).c_str());
    bytes part(10 * 3, 0xCC);
    rixfile_decode(100, 149, 10, 3, part.data());
    for (size_t c = 0; c < 10; ++c) EXPECT_EQ(part[c], file[778 + 149 * 320 + 100 + c]) << "row 149 is whole";
    EXPECT_EQ(bytes(part.begin() + 10, part.end()), bytes(20, 0xFF)) << "rows 150 and 151 start at 100, past the end";
    bytes edge(8, 0xCC);
    rixfile_decode(1, 150, 8, 1, edge.data());
    EXPECT_EQ(bytes(edge.begin(), edge.begin() + 4), bytes(file.end() - 4, file.end())) << "the last four bytes";
    EXPECT_EQ(bytes(edge.begin() + 4, edge.end()), bytes(4, 0xFF));
    bytes far(4, 0xCC);
    rixfile_decode(65535, 65535, 4, 1, far.data());
    EXPECT_EQ(far, bytes(4, 0xFF)) << "an offset beyond 2 GB is past the end, not a failed seek";
}

// A width of 0 gives a row buffer of no bytes: every row, decoded or not, is
// columns past the width, so zeros.
TEST_F(Lcr, ACompressedPictureOfWidth0ShowsZeros) {
    bytes file = lcr_build(picture(320, 200));
    put16(file, 4, 0);
    rixfile_open(write("narrow.lcr", file).c_str());
    bytes out(64000, 0xCC);
    uint32_t before = rixfile_row_decodes;
    rixfile_decode(0, 0, 320, 200, out.data());
    EXPECT_EQ(out, bytes(64000, 0));
    EXPECT_EQ(rixfile_row_decodes - before, 200u) << "the rows are still decoded, into nothing";
}

// The line table has rows + 1 entries of four bytes: 16384 entries and more
// no longer fit one 64 KB block, yet are read where memory holds them.
TEST_F(Lcr, ManyRowsAreReadWhereTheirTableFitsInMemory) {
    lcr_picture pic = picture(320, 200);
    bytes small = lcr_build(pic);
    for (uint16_t rows : {uint16_t(16383), uint16_t(16384), uint16_t(65535)}) {
        rixfile_open(write("tall.lcr", lcr_with_rows(small, rows)).c_str());
        bytes out(64000, 0xCC);
        rixfile_decode(0, 0, 320, 200, out.data());
        EXPECT_TRUE(out == pic.pixels) << rows << " rows";
        // An added row is a stream of no bytes: the row buffer keeps row 199.
        bytes row(320, 0xCC);
        rixfile_decode(0, uint16_t(rows - 1), 320, 1, row.data());
        EXPECT_EQ(row, bytes(pic.pixels.end() - 320, pic.pixels.end())) << rows << " rows";
        rixfile_close();
    }
}

// Opens the file with only `left` bytes of conventional memory free, in one block.
void open_without_memory(const std::string& path, uint32_t left) {
    void* kept = mem_alloc(left);
    while (mem_largest() >= 16) mem_alloc(std::min<uint32_t>(mem_largest(), 0x10000));
    mem_free(kept);
    open_with_messages(path);
}

TEST_F(Lcr, ATableMemoryCannotHoldEndsWithCode10) {
    std::string path = write("tall.lcr", lcr_with_rows(lcr_build(picture(320, 200)), 65535));
    EXPECT_EXIT(open_without_memory(path, 200000), ::testing::ExitedWithCode(10),
                "insufficient conventional ram(.|\n)*clue:'rixfile: llutable/oneline'");
    // Room for the table but none for the row buffer: the same stop.
    EXPECT_EXIT(open_without_memory(path, 65536 * 4), ::testing::ExitedWithCode(10),
                "insufficient conventional ram(.|\n)*clue:'rixfile: llutable/oneline'");
}

// ---- the picture makers' PNG side -------------------------------------------------

// An RGB PNG whose pixel (x, y) has colour(x, y).
void write_rgb_png(const std::string& path, int w, int h, uint32_t (*colour)(int x, int y)) {
    FILE* f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(w) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) row[size_t(x * 3 + k)] = uint8_t(colour(x, y) >> (8 * k));
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

TEST_F(Lcr, PngPicturesComeInAndOutWithSixBitColours) {
    lcr_picture pic = picture(320, 200);
    uint8_t rgb8[768];
    for (int i = 0; i < 768; ++i) rgb8[i] = uint8_t(pic.palette[i] * 255 / 63);
    std::string error, path = dir + "/pic.png";
    ASSERT_TRUE(png_write_indexed(path, 320, 200, pic.pixels, rgb8, error)) << error;
    std::vector<uint8_t> px;
    uint8_t back8[768];
    ASSERT_TRUE(png_read_indexed(path, 320, 200, px, back8, error)) << error;
    EXPECT_TRUE(px == pic.pixels);
    for (int i = 0; i < 768; ++i) ASSERT_EQ(back8[i] >> 2, pic.palette[i]) << "0..255 >> 2 gives the 6-bit value back";
}

TEST_F(Lcr, PngPicturesTheToolCannotTakeAreNamedClearly) {
    struct Bad {
        const char* name;
        int w, h;
        uint32_t (*colour)(int, int);
        const char* message;
    };
    const Bad bad[] = {
        {"rgb", 320, 200, [](int x, int) { return uint32_t(x % 4) * 0x40; }, "not indexed; it has 4 colours"},
        {"many", 320, 200, [](int x, int y) { return uint32_t(x * 200 + y); }, "more than 256 colours"},
        {"small", 160, 100, [](int, int) { return 0u; }, "is 160 x 100, it must be 320 x 200"},
    };
    for (const Bad& b : bad) {
        std::string path = dir + "/" + b.name + ".png", error;
        write_rgb_png(path, b.w, b.h, b.colour);
        std::vector<uint8_t> px;
        uint8_t pal[768];
        EXPECT_FALSE(png_read_indexed(path, 320, 200, px, pal, error)) << b.name;
        EXPECT_NE(error.find(b.message), std::string::npos) << b.name << ": " << error;
    }
    std::string error;
    std::vector<uint8_t> px;
    uint8_t pal[768];
    write("junk.png", bytes(100, 'x'));
    EXPECT_FALSE(png_read_indexed(dir + "/junk.png", 320, 200, px, pal, error));
    EXPECT_NE(error.find("not a PNG file"), std::string::npos) << error;
    EXPECT_FALSE(png_read_indexed(dir + "/none.png", 320, 200, px, pal, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

// A truncated PNG that is not indexed fails while its colours are counted,
// deep inside libpng: still a clear reason, and nothing left half done.
TEST_F(Lcr, ATruncatedRgbPngIsUnreadableNotACrash) {
    std::string path = dir + "/cut.png";
    write_rgb_png(path, 320, 200, [](int x, int y) { return uint32_t(x * 7 + y * 13); });
    std::ifstream in(path, std::ios::binary);
    bytes whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    write("cut.png", bytes(whole.begin(), whole.begin() + long(whole.size() / 3)));
    std::string error;
    std::vector<uint8_t> px;
    uint8_t pal[768];
    EXPECT_FALSE(png_read_indexed(path, 320, 200, px, pal, error));
    EXPECT_NE(error.find("unreadable PNG"), std::string::npos) << error;

    write_rgb_png(path, 320, 200, [](int, int) { return 0x123456u; });
    EXPECT_FALSE(png_read_indexed(path, 320, 200, px, pal, error));
    EXPECT_NE(error.find("it has 1 colour:"), std::string::npos) << error;
}

// The tool's files: a folder or a missing file is a reason, not a crash, and
// a write that did not reach the disk is an error even when only the final
// flush fails (a small file on a full disk).
TEST_F(Lcr, ToolFilesReportEveryFailure) {
    std::string error;
    bytes got;
    EXPECT_FALSE(lcr_read_file(dir, got, error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
    EXPECT_FALSE(lcr_read_file(dir + "/none.lcr", got, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;

    bytes small(100, 7);
    EXPECT_FALSE(lcr_write_file("/dev/full", small, error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    EXPECT_FALSE(lcr_write_file(dir + "/no/such/folder.lcr", small, error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
    ASSERT_TRUE(lcr_write_file(dir + "/ok.lcr", small, error)) << error;
    ASSERT_TRUE(lcr_read_file(dir + "/ok.lcr", got, error)) << error;
    EXPECT_EQ(got, small);

    lcr_picture flat = picture(320, 200);
    std::fill(flat.pixels.begin(), flat.pixels.end(), 0);
    uint8_t rgb8[768] = {};
    EXPECT_FALSE(png_write_indexed("/dev/full", 320, 200, flat.pixels, rgb8, error)) << "a flat picture is a few hundred bytes";
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    EXPECT_EQ(access("/dev/full", F_OK), 0) << "a device is never removed";
    EXPECT_FALSE(png_write_indexed(dir + "/short.png", 320, 200, bytes(10, 0), rgb8, error)) << "too few pixels";
    EXPECT_NE(access((dir + "/short.png").c_str(), F_OK), 0);
}

// Rows may be streams of no bytes at all: a file of a few hundred kilobytes
// can claim a picture of gigabytes. The host reader refuses it instead of
// unpacking it, and reads empty rows of a picture of sane size as zeros.
TEST_F(Lcr, HostReaderRefusesPicturesTooLargeToBeTrue) {
    auto empty_rows = [](uint16_t width, uint16_t rows) {
        bytes f(778 + 4 * (size_t(rows) + 1), 0);
        std::memcpy(f.data(), "LCR", 3);
        put16(f, 4, width);
        put16(f, 6, rows);
        for (size_t r = 0; r <= rows; ++r) put32(f, 778 + 4 * r, uint32_t(f.size()));
        return f;
    };
    lcr_picture pic;
    std::string error;
    EXPECT_FALSE(lcr_parse(empty_rows(65535, 16000), pic, error));
    EXPECT_NE(error.find("65535 x 16000"), std::string::npos) << error;
    ASSERT_TRUE(lcr_parse(empty_rows(320, 200), pic, error)) << error;
    EXPECT_EQ(pic.pixels, bytes(64000, 0));
    ASSERT_TRUE(lcr_parse(empty_rows(0, 5), pic, error)) << error;
    EXPECT_TRUE(pic.pixels.empty());
}

}  // namespace
