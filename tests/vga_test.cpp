// The VGA and its BIOS, driven through the ports, INT 10h and far_write the
// way the program drives them: modes and their memory, the map mask, the
// DAC, the retrace bit against the clock, the VESA extension, and the
// pictures the hosts take from it.
#include "platform/core/machine.h"
#include "platform/devices/vga.h"
#include "platform/devices/vga_state.h"
#include "platform/pc.h"
#include "tests/machine_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The 16 standard colours, 0..255 per component.
const uint8_t standard16[16][3] = {{0, 0, 0},       {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                                   {170, 0, 0},     {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                                   {85, 85, 85},    {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                                   {255, 85, 85},   {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};

void bios_mode(uint8_t mode) {
    Regs r;
    r.ax = mode;
    int_call(0x10, r);
}

uint8_t bios_get_mode() {
    Regs r;
    r.ax = 0x0F00;
    int_call(0x10, r);
    return r.al();
}

Regs vesa(uint16_t ax, uint16_t cx, uint8_t* buf, uint16_t bx = 0) {
    Regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.buf = buf;
    int_call(0x10, r);
    return r;
}

void map_mask(uint8_t planes) {
    port_out8(0x3C4, 0x02);
    port_out8(0x3C5, planes);
}

uint16_t word(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The colour index of pixel (x, y) of what the display shows.
int pixel(int x, int y) {
    int w, h;
    std::string px;
    uint8_t rgb[768];
    if (!vga_indexed(w, h, px, rgb)) return -1;
    return uint8_t(px[size_t(y) * w + x]);
}

struct ModeCase {
    uint16_t mode;
    bool vesa;
    int width, height;
    uint8_t bios_mode;  // what INT 10h AH = 0Fh reports
};

class VgaModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(VgaModes, ModeSetClearsMemoryAndLoadsTheDefaultColours) {
    const ModeCase& c = GetParam();
    machine_test_power_on();
    bios_mode(0x12);
    map_mask(0x0F);
    uint8_t junk[64];
    std::memset(junk, 0x5A, sizeof junk);
    far_write(far_make(0xA000, 0), junk, sizeof junk);
    port_out8(0x3C8, 1);  // a changed colour must not survive the mode set
    for (int i = 0; i < 3; ++i) port_out8(0x3C9, 33);

    if (c.vesa) {
        uint8_t unused[256];
        EXPECT_EQ(vesa(0x4F02, 0, unused, c.mode).ax, 0x004F);
    } else {
        bios_mode(uint8_t(c.mode));
    }
    EXPECT_EQ(bios_get_mode(), c.bios_mode);
    int w, h;
    std::string px;
    uint8_t rgb[768];
    ASSERT_TRUE(vga_indexed(w, h, px, rgb));
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    ASSERT_EQ(px.size(), size_t(w) * h);
    EXPECT_EQ(px.find_first_not_of('\0'), std::string::npos) << "display memory cleared";
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(rgb[i * 3 + k], standard16[i][k]) << "colour " << i;
    if (c.mode == 0x13) {
        EXPECT_EQ(rgb[16 * 3], 0);  // the grey ramp follows the 16 colours
        EXPECT_EQ(rgb[31 * 3], 255);
        EXPECT_EQ(rgb[32 * 3 + 2], 255);  // then the hues, from blue
    }
}

INSTANTIATE_TEST_SUITE_P(Table, VgaModes,
                         ::testing::Values(ModeCase{0x0D, false, 320, 200, 0x0D}, ModeCase{0x12, false, 640, 480, 0x12},
                                           ModeCase{0x13, false, 320, 200, 0x13},
                                           ModeCase{0x102, true, 800, 600, 0x6A}),
                         [](const auto& p) { return "mode" + std::to_string(p.param.mode); });

TEST(Vga, TextModeHasNoIndexedPicture) {
    machine_test_power_on();
    bios_mode(0x03);
    int w, h;
    std::string px;
    uint8_t rgb[768];
    EXPECT_FALSE(vga_indexed(w, h, px, rgb));
    EXPECT_EQ(bios_get_mode(), 0x03);
}

TEST(Vga, PlanarWritesReachOnlyThePlanesOfTheMapMask) {
    machine_test_power_on();
    bios_mode(0x12);
    uint8_t b = 0xF0;
    map_mask(0x05);
    far_write(far_make(0xA000, 80 * 3 + 2), &b, 1);  // row 3, pixels 16..23
    b = 0x3C;
    map_mask(0x08);
    far_write(far_make(0xA000, 80 * 3 + 2), &b, 1);
    const int expect[8] = {5, 5, 13, 13, 8, 8, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(pixel(16 + i, 3), expect[i]) << "pixel " << 16 + i;
    EXPECT_EQ(pixel(15, 3), 0);
    EXPECT_EQ(pixel(16, 2), 0);
    EXPECT_EQ(pixel(16, 4), 0);

    // The read map select (3CEh index 4) picks the plane a read returns.
    port_out8(0x3CE, 4);
    port_out8(0x3CF, 3);
    uint8_t back = 0;
    far_read(&back, far_make(0xA000, 80 * 3 + 2), 1);
    EXPECT_EQ(back, 0x3C);
    port_out8(0x3C4, 2);
    EXPECT_EQ(port_in8(0x3C5), 0x08) << "the mask stays at the last planes selected";
}

TEST(Vga, Mode13hIsOneBytePerPixel) {
    machine_test_power_on();
    bios_mode(0x13);
    mem_ptr(0xA000, 0)[199 * 320 + 319] = 42;
    uint8_t b = 7;
    far_write(far_make(0xA000, 321), &b, 1);
    EXPECT_EQ(pixel(319, 199), 42);
    EXPECT_EQ(pixel(1, 1), 7);
}

TEST(Vga, DacPortsWriteAndReadTriplesWithAutoIncrement) {
    machine_test_power_on();
    bios_mode(0x13);
    port_out8(0x3C8, 254);
    const uint8_t in[6] = {1, 2, 3, 0x7F, 62, 63};  // 6-bit components: the top bits are dropped
    for (uint8_t v : in) port_out8(0x3C9, v);
    port_out8(0x3C7, 254);
    uint8_t out[6];
    for (uint8_t& v : out) v = port_in8(0x3C9);
    const uint8_t expect[6] = {1, 2, 3, 0x3F, 62, 63};
    EXPECT_EQ(std::memcmp(out, expect, 6), 0);

    uint8_t table[6];
    Regs r;
    r.ax = 0x1017;
    r.bx = 254;
    r.cx = 2;
    r.buf = table;
    int_call(0x10, r);
    EXPECT_EQ(std::memcmp(table, expect, 6), 0) << "the BIOS block read sees the port writes";
}

TEST(Vga, BiosBlockCallsUseEsDxInTheAddressSpace) {
    machine_test_power_on();
    bios_mode(0x13);
    uint8_t* table = static_cast<uint8_t*>(mem_alloc(9));
    ASSERT_NE(table, nullptr);
    const uint8_t colours[9] = {10, 20, 30, 40, 50, 60, 1, 2, 3};
    std::memcpy(table, colours, 9);
    far_addr a = mem_far(table);
    Regs r;
    r.ax = 0x1012;
    r.bx = 100;
    r.cx = 3;
    r.es = far_seg(a);
    r.dx = far_off(a);
    int_call(0x10, r);
    port_out8(0x3C7, 101);
    EXPECT_EQ(port_in8(0x3C9), 40);
    EXPECT_EQ(port_in8(0x3C9), 50);
    EXPECT_EQ(port_in8(0x3C9), 60);
    std::memset(table, 0, 9);
    r.ax = 0x1017;
    int_call(0x10, r);
    EXPECT_EQ(std::memcmp(table, colours, 9), 0);
    mem_free(table);
}

// Nanoseconds between two starts of the vertical retrace, read on 3DAh
// bit 3 the way the program waits for it.
uint64_t retrace_period() {
    auto wait_start = [] {
        while (port_in8(0x3DA) & 8) {
        }
        while (!(port_in8(0x3DA) & 8)) {
        }
        return clock_now_ns();
    };
    uint64_t a = wait_start();
    return wait_start() - a;
}

struct RefreshCase {
    uint16_t mode;
    double hz;
};

class VgaRetrace : public ::testing::TestWithParam<RefreshCase> {};

TEST_P(VgaRetrace, RetraceStartsFollowTheModesRefresh) {
    const RefreshCase& c = GetParam();
    machine_test_power_on();
    uint8_t unused[256];
    if (c.mode >= 0x100) vesa(0x4F02, 0, unused, c.mode);
    else bios_mode(uint8_t(c.mode));
    double expected_ns = 1e9 / c.hz;
    uint64_t period = retrace_period();
    EXPECT_NEAR(double(period), expected_ns, 5000.0);
    // The pulse itself is short: a few polls after its start it is over.
    while (!(port_in8(0x3DA) & 8)) {
    }
    uint64_t start = clock_now_ns();
    while (port_in8(0x3DA) & 8) {
    }
    EXPECT_LT(clock_now_ns() - start, 100000u);
}

INSTANTIATE_TEST_SUITE_P(Table, VgaRetrace,
                         ::testing::Values(RefreshCase{0x03, 70.09}, RefreshCase{0x0D, 70.09}, RefreshCase{0x12, 59.94},
                                           RefreshCase{0x13, 70.09}, RefreshCase{0x102, 56.25}),
                         [](const auto& p) { return "mode" + std::to_string(p.param.mode); });

TEST(Vga, ARetraceMissedBetweenTwoSlowReadsIsSeenOnce) {
    machine_test_power_on();
    bios_mode(0x13);
    while (!(port_in8(0x3DA) & 8)) {
    }
    while (port_in8(0x3DA) & 8) {
    }
    // Held up for a frame and a half: the retrace in between happened.
    machine_step(21000000);
    EXPECT_TRUE(port_in8(0x3DA) & 8);
    EXPECT_FALSE(port_in8(0x3DA) & 8);
}

TEST(Vesa, ControllerAndModeInformation) {
    machine_test_power_on();
    uint8_t info[256];
    std::memset(info, 0xEE, sizeof info);
    Regs r = vesa(0x4F00, 0, info);
    EXPECT_EQ(r.ax, 0x004F);
    EXPECT_EQ(std::memcmp(info, "VESA", 4), 0);
    EXPECT_EQ(word(info + 4), 0x0102);
    EXPECT_STREQ(reinterpret_cast<const char*>(mem_ptr(word(info + 8), word(info + 6))), "BLIP VGA");
    const uint8_t* modes = mem_ptr(word(info + 16), word(info + 14));
    EXPECT_EQ(word(modes), 0x102);
    EXPECT_EQ(word(modes + 2), 0xFFFF);

    uint8_t mi[256];
    r = vesa(0x4F01, 0x102, mi);
    EXPECT_EQ(r.ax, 0x004F);
    EXPECT_EQ(word(mi) & 0x11, 0x11) << "supported, graphics";
    EXPECT_EQ(word(mi + 0x08), 0xA000);
    EXPECT_EQ(word(mi + 0x10), 100);
    EXPECT_EQ(word(mi + 0x12), 800);
    EXPECT_EQ(word(mi + 0x14), 600);
    EXPECT_EQ(mi[0x18], 4);
    EXPECT_EQ(mi[0x19], 4);
    EXPECT_EQ(mi[0x1B], 3) << "planar";

    r = vesa(0x4F01, 0x103, mi);
    EXPECT_EQ(r.al(), 0x4F);
    EXPECT_EQ(r.ah(), 0x01) << "a mode the adapter lacks fails";
}

TEST(Vesa, WithoutTheExtensionEveryCallLeavesAxAsItWas) {
    MachineConfig cfg;
    cfg.vesa = false;
    machine_test_power_on(cfg);
    uint8_t buf[256];
    std::memset(buf, 0xEE, sizeof buf);
    for (uint16_t ax : {0x4F00, 0x4F01, 0x4F02}) {
        Regs r = vesa(ax, 0x102, buf, 0x102);
        EXPECT_EQ(r.ax, ax);
        EXPECT_NE(r.al(), 0x4F);
    }
    EXPECT_EQ(buf[0], 0xEE) << "nothing written";
    EXPECT_EQ(bios_get_mode(), 0x03) << "the set-mode call had no effect";
}

// Text mode's picture, pixel by pixel: 9 x 16 cells of the 8 x 16 font in
// the attribute's colours (through the attribute palette and the DAC),
// blinking characters hidden in the off phase, the ninth column repeating
// the eighth for the line-drawing characters C0h-DFh, and the cursor's rows
// filled in the on phase (with the ninth column too, as on every full row
// of its cell).
TEST(VgaPicture, TextModeCellsAsTheFontAndTheAttributesSay) {
    machine_test_power_on();
    bios_mode(0x03);
    uint8_t* cells = mem_ptr(0xB800, 0);
    for (int i = 0; i < 2000; ++i) cells[i * 2] = uint8_t(i * 7 + 1), cells[i * 2 + 1] = uint8_t(i * 13 + 5);
    const int ccol = 17, crow = 9;
    for (uint8_t ch : {uint8_t(0xC4), uint8_t(0xDB)}) {
        cells[(crow * 80 + ccol) * 2] = ch;
        Regs r;
        r.ax = 0x0200;
        r.bx = 0;
        r.dx = uint16_t(crow << 8 | ccol);
        int_call(0x10, r);
        int cstart = mem_ptr(0x40, 0x61)[0] & 0x1F, cend = mem_ptr(0x40, 0x60)[0] & 0x1F;
        if (cend < 8) cstart = cstart * 2 + 1, cend = cend * 2;
        uint32_t colour[16];
        for (int c = 0; c < 16; ++c) {
            const uint8_t* d = vga::dac[vga::attr_palette[c]];
            colour[c] = uint32_t(d[0] * 255 / 63) << 16 | uint32_t(d[1] * 255 / 63) << 8 | uint32_t(d[2] * 255 / 63);
        }
        for (uint64_t ms : {uint64_t(0), uint64_t(300)}) {
            SCOPED_TRACE(testing::Message() << "cursor on " << int(ch) << ", at " << ms << " ms");
            bool on = ms == 0;
            int w, h;
            std::string out;
            vga_render_rgb(w, h, out, ms);
            ASSERT_EQ(w, 720);
            ASSERT_EQ(h, 400);
            auto* px = reinterpret_cast<const uint32_t*>(out.data());
            size_t bad = 0;
            for (int y = 0; y < 400; ++y)
                for (int x = 0; x < 720; ++x) {
                    int col = x / 9, row = y / 16, gx = x % 9, gy = y % 16;
                    uint8_t c = cells[(row * 80 + col) * 2], attr = cells[(row * 80 + col) * 2 + 1];
                    bool cursor = on && col == ccol && row == crow;
                    uint8_t bits = (attr & 0x80) && !on ? 0 : vga_font_8x16[c][gy];
                    if (cursor && gy >= cstart && gy <= cend) bits = 0xFF;
                    bool lit = gx < 8 ? (bits & (0x80 >> gx)) != 0
                                      : (c >= 0xC0 && c <= 0xDF) ? (bits & 1) != 0 : cursor && bits == 0xFF;
                    if (px[y * 720 + x] != colour[lit ? attr & 15 : (attr >> 4) & 7]) ++bad;
                }
            EXPECT_EQ(bad, 0u);
        }
    }
}

// vga_render_rgb is the indexed picture through its colours, in every mode.
TEST(VgaPicture, RgbFollowsTheIndexedPictureInEveryMode) {
    machine_test_power_on();
    uint8_t unused[256];
    for (uint16_t mode : {0x0D, 0x12, 0x13, 0x102}) {
        if (mode >= 0x100) vesa(0x4F02, 0, unused, mode);
        else bios_mode(uint8_t(mode));
        if (mode == 0x13) {
            for (int i = 0; i < 64000; ++i) mem_ptr(0xA000, 0)[i] = uint8_t(i * 7);
        } else {
            uint8_t row[100];
            for (int p = 0; p < 4; ++p) {
                for (int i = 0; i < 100; ++i) row[i] = uint8_t(i * 37 + p * 91);
                map_mask(uint8_t(1 << p));
                for (int y = 0; y < 200; ++y) far_write(far_make(0xA000, uint16_t(y * 40 + p)), row, 40);
            }
        }
        int w, h, rw, rh;
        std::string px, out;
        uint8_t rgb[768];
        ASSERT_TRUE(vga_indexed(w, h, px, rgb));
        vga_render_rgb(rw, rh, out, 0);
        ASSERT_EQ(rw, w);
        ASSERT_EQ(rh, h);
        ASSERT_EQ(out.size(), size_t(w) * h * 4);
        auto* rgba = reinterpret_cast<const uint32_t*>(out.data());
        size_t bad = 0;
        for (size_t i = 0; i < px.size(); ++i) {
            const uint8_t* c = rgb + uint8_t(px[i]) * 3;
            if (rgba[i] != (uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2])) ++bad;
        }
        EXPECT_EQ(bad, 0u) << "mode " << mode;
        if (mode != 0x13) {
            EXPECT_LT(size_t(uint8_t(*std::max_element(px.begin(), px.end()))), 16u);
        }
    }
}

TEST(VgaPicture, UpdateRedrawsOnlyWhatChangedAndMatchesAFullRender) {
    machine_test_power_on();
    uint8_t unused[256];
    vesa(0x4F02, 0, unused, 0x102);
    int w, h, rect[4];
    std::string frame;
    ASSERT_TRUE(vga_render_rgb_update(w, h, frame, 0, rect));
    EXPECT_EQ(rect[2], 800) << "the first picture is drawn whole";
    EXPECT_FALSE(vga_render_rgb_update(w, h, frame, 0, rect)) << "nothing changed";

    uint8_t bytes[3] = {0xFF, 0x81, 0x18};
    map_mask(0x0B);
    far_write(far_make(0xA000, 100 * 250 + 40), bytes, 3);
    far_write(far_make(0xA000, 100 * 260 + 38), bytes, 1);
    ASSERT_TRUE(vga_render_rgb_update(w, h, frame, 0, rect));
    EXPECT_EQ(rect[0], 38 * 8);
    EXPECT_EQ(rect[1], 250);
    EXPECT_EQ(rect[2], 5 * 8);
    EXPECT_EQ(rect[3], 11);
    std::string full;
    vga_render_rgb(w, h, full, 0);
    EXPECT_TRUE(frame == full);

    // New colours change every pixel.
    port_out8(0x3C8, 0);
    for (int i = 0; i < 3; ++i) port_out8(0x3C9, 20);
    ASSERT_TRUE(vga_render_rgb_update(w, h, frame, 0, rect));
    EXPECT_EQ(rect[2] * rect[3], 800 * 600);
    vga_render_rgb(w, h, full, 0);
    EXPECT_TRUE(frame == full);
}


// Mode 13h memory is written by the program directly, with no write the VGA
// sees; the update finds the change against the picture it drew last.
TEST(VgaPicture, Mode13hUpdateRedrawsWhatTheProgramWroteAndMatchesAFullRender) {
    machine_test_power_on();
    bios_mode(0x13);
    int w, h, rect[4];
    std::string frame, full;
    ASSERT_TRUE(vga_render_rgb_update(w, h, frame, 0, rect));
    EXPECT_EQ(rect[2] * rect[3], 320 * 200) << "the first picture is drawn whole";
    EXPECT_FALSE(vga_render_rgb_update(w, h, frame, 0, rect)) << "nothing changed";

    uint8_t* fb = mem_ptr(0xA000, 0);
    fb[50 * 320 + 21] = 9;   // word 2 of row 50
    fb[80 * 320 + 319] = 4;  // the last word of row 80
    ASSERT_TRUE(vga_render_rgb_update(w, h, frame, 0, rect));
    EXPECT_EQ(rect[0], 16);
    EXPECT_EQ(rect[1], 50);
    EXPECT_EQ(rect[2], 320 - 16);
    EXPECT_EQ(rect[3], 31);
    vga_render_rgb(w, h, full, 0);
    EXPECT_TRUE(frame == full);
    EXPECT_FALSE(vga_render_rgb_update(w, h, frame, 0, rect)) << "the change was taken";

    // The old value written back is a change against what the picture shows.
    fb[50 * 320 + 21] = 0;
    ASSERT_TRUE(vga_render_rgb_update(w, h, frame, 0, rect));
    EXPECT_EQ(rect[2] * rect[3], 8);

    // New colours, a fresh buffer: drawn whole.
    port_out8(0x3C8, 0);
    for (int i = 0; i < 3; ++i) port_out8(0x3C9, 20);
    ASSERT_TRUE(vga_render_rgb_update(w, h, frame, 0, rect));
    EXPECT_EQ(rect[2] * rect[3], 320 * 200);
    vga_render_rgb(w, h, full, 0);
    EXPECT_TRUE(frame == full);
    std::string fresh;
    ASSERT_TRUE(vga_render_rgb_update(w, h, fresh, 0, rect));
    EXPECT_EQ(rect[2] * rect[3], 320 * 200);
    EXPECT_TRUE(fresh == full);
}

}  // namespace

namespace {

// Display memory past the visible rows (the 0Dh mode shows 8000 of a plane's
// 65536 bytes) is still memory a program may write; the host's picture of
// the screen must not grow with it.
TEST(VgaPicture, WritesBelowTheVisibleRowsStayOutOfThePicture) {
    machine_test_power_on();
    bios_mode(0x0D);
    int w, h, rect[4];
    std::string frame;
    ASSERT_TRUE(vga_render_rgb_update(w, h, frame, 0, rect));
    uint8_t b[100];
    std::memset(b, 0xFF, sizeof b);
    map_mask(0x0F);
    far_write(far_make(0xA000, 40 * 199 + 30), b, sizeof b);  // the last row and past it
    far_write(far_make(0xA000, 60000), b, sizeof b);
    ASSERT_TRUE(vga_render_rgb_update(w, h, frame, 0, rect));
    EXPECT_EQ(frame.size(), size_t(320 * 200 * 4));
    EXPECT_EQ(rect[1], 199);
    EXPECT_EQ(rect[1] + rect[3], 200) << "only the visible rows are redrawn";
    std::string full;
    vga_render_rgb(w, h, full, 0);
    EXPECT_TRUE(frame == full);
    EXPECT_EQ(pixel(319, 199), 15);
}

// BIOS character output and scrolling with the cursor or the window placed
// past the screen (AH = 02h takes any row and column) change the screen or
// nothing: never memory outside it, never past the address space.
TEST(Vga, BiosTextOutsideTheScreenWritesNothingOutsideIt) {
    struct Place {
        uint16_t cursor;  // DH = row, DL = column
        uint16_t window_end;
    };
    const Place places[] = {{0x1E00, 0x1E27}, {0xFFF0, 0xFFFF}, {0x18FF, 0xFF4F}};
    for (uint8_t mode : {uint8_t(0x13), uint8_t(0x0D), uint8_t(0x12), uint8_t(0x03)})
        for (const Place& at : places) {
            machine_test_power_on();
            bios_mode(mode);
            // The whole space, free conventional memory included.
            std::vector<uint8_t> before(MEM_SIZE), after(MEM_SIZE);
            mem_read_raw(before.data(), 0, MEM_SIZE);
            Regs r;
            r.ax = 0x0200;
            r.dx = at.cursor;
            int_call(0x10, r);
            r = Regs{};
            r.ax = 0x0941;
            r.bx = 0x000F;
            r.cx = 3;
            int_call(0x10, r);
            r = Regs{};
            r.ax = 0x0E42;
            r.bx = 0x000F;
            int_call(0x10, r);
            r = Regs{};
            r.ax = 0x0601;
            r.bx = 0x0700;
            r.dx = at.window_end;
            int_call(0x10, r);
            // Allowed to change: the BIOS data area, mode 13h's 64000 bytes and the text screen.
            auto allowed = [](uint32_t a) {
                return (a >= 0x400 && a < 0x500) || (a >= 0xA0000 && a < 0xA0000 + 64000) ||
                       (a >= 0xB8000 && a < 0xB8000 + 4000);
            };
            mem_read_raw(after.data(), 0, MEM_SIZE);
            for (uint32_t a = 0; a < 0x100000; ++a) {
                if (allowed(a)) continue;
                ASSERT_EQ(after[a], before[a]) << "mode " << int(mode) << " cursor " << at.cursor << " address " << a;
            }
        }
}

// A block call whose table reaches past the top of the address space wraps
// round to address 0, as every other access there does, rather than running
// off its end.
TEST(Vga, BiosBlockCallsAtTheTopOfTheAddressSpaceWrap) {
    machine_test_power_on();
    bios_mode(0x13);
    uint8_t dac[768];
    Regs r;
    r.ax = 0x1017;
    r.cx = 256;
    r.buf = dac;
    int_call(0x10, r);

    std::vector<uint8_t> low(mem_base(), mem_base() + 0x1000);  // the vectors the calls below go through
    r = Regs{};
    r.ax = 0x1017;
    r.cx = 256;
    r.es = 0xF000;
    r.dx = 0xFF00;  // linear FFF00h: 256 bytes below the top, 512 wrap to 0
    int_call(0x10, r);
    std::vector<uint8_t> got(mem_base() + 0xFFF00, mem_base() + 0x100000);
    got.insert(got.end(), mem_base(), mem_base() + 512);
    std::memcpy(mem_base(), low.data(), low.size());
    EXPECT_EQ(std::memcmp(got.data(), dac, 768), 0);

    r = Regs{};
    r.ax = 0x4F00;
    r.es = 0xF000;
    r.di = 0xFFF0;  // 16 bytes below the top
    int_call(0x10, r);
    std::vector<uint8_t> info(mem_base() + 0xFFFF0, mem_base() + 0x100000);
    info.insert(info.end(), mem_base(), mem_base() + 240);
    std::memcpy(mem_base(), low.data(), low.size());
    EXPECT_EQ(r.ax, 0x004F);
    EXPECT_EQ(std::memcmp(info.data(), "VESA", 4), 0);
}

}  // namespace
