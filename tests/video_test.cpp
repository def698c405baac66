// Entering the video modes and starting the game graphics: the mode table,
// the VESA checks and their clues, and the four plane buffers taken from
// conventional memory.
#include "diag/abort.h"
#include "game/draw.h"
#include "game/settings.h"
#include "platform/core/machine.h"
#include "platform/devices/vga.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "tests/e2e.h"
#include "tests/machine_fixture.h"
#include "video/modes.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Asks the BIOS through INT 10h, function 0Fh, which returns the current mode in AL. This gives
// the tests a source independent of the program's own video_mode variable.
uint8_t bios_get_mode() {
    Regs r;
    r.ax = 0x0F00;
    int_call(0x10, r);
    return r.al();
}

// The order matters: the machine must be powered on first, and settings.vidmode must be set before
// bpgraf_init picks the mode by it. The planes stay allocated afterwards, so the caller or its
// fixture has to release them with bpgraf_free.
void start(int16_t vidmode, MachineConfig cfg = {}) {
    machine_test_power_on(cfg);
    settings.vidmode = vidmode;
    settings.bgcolor = 0;
    bpgraf_init();
}

// What a test needs to know after the program has stopped: printed by an
// exit handler, where the death test can match it.
uint32_t free_at_start;
// Looks at plane_buf[0] alone, so "absent" speaks for the first plane only. The clue's share is
// rounded up to whole paragraphs: "unsupported VESA mode" has 21 characters, 22 with its
// terminator, which makes 32 bytes plus MEM_GUARD_BYTES. Adding that back lets the free total be
// compared exactly with free_at_start.
void print_state() {
    // The clue's own copy is the one allocation allowed.
    uint32_t clue_bytes = ab_clue ? (uint32_t(std::strlen(ab_clue) + 1 + 15) & ~15u) + MEM_GUARD_BYTES : 0;
    std::fprintf(stderr, "[clue %s][planes %s][free %s]", ab_clue ? ab_clue : "none",
                 plane_buf[0] ? "allocated" : "absent",
                 mem_total_free() + clue_bytes == free_at_start ? "unchanged" : "changed");
}

// Call this after all other set-up and right before the call expected to stop the program. Memory
// taken or released between the snapshot and that call would show up as "changed".
void arm_exit_report() {
    free_at_start = mem_total_free();
    dos_atexit(print_state);
}

class Video : public ::testing::Test {
protected:
    // Runs even when an ASSERT leaves the test early, so the next test in this process doesn't
    // inherit planes. The death tests do without it because their statement runs in a child
    // process.
    void TearDown() override { bpgraf_free(); }
};

// buffsize is one plane at one bit per pixel: width / 8 bytes per line times height, so 800 x 600
// gives 100 * 600 = 60000, which still fits 16 bits. aspect is a pixel's width over its height on
// a 4:3 screen: (4 / 320) / (3 / 200) = 5 / 6. bios_mode is kept apart from video_mode because
// VESA mode 0x102 is reported as 0x6A.
struct GeometryCase {
    int16_t vidmode;
    uint16_t video_mode, width, height, bytes_per_line, buffsize;
    uint8_t bios_mode;
    double aspect;
};

class Geometry : public Video, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(Geometry, ModeTableRow) {
    const GeometryCase& c = GetParam();
    ab_clue = nullptr;
    start(c.vidmode);
    EXPECT_EQ(video_mode, c.video_mode);
    EXPECT_EQ(bios_get_mode(), c.bios_mode);
    EXPECT_EQ(world_width, 800);
    EXPECT_EQ(world_height, 600);
    EXPECT_EQ(mode_width, c.width);
    EXPECT_EQ(mode_height, c.height);
    EXPECT_EQ(bytes_per_line, c.bytes_per_line);
    EXPECT_EQ(gbl_buffsize, c.buffsize);
    EXPECT_DOUBLE_EQ(aspect, c.aspect);
    // The last world coordinate must land on the last pixel after the truncating division, neither
    // short of it nor past it. At 320 pixels a ratio of 2 / 5 does so: 799 * 2 / 5 = 319.
    EXPECT_EQ(799 * scale_xmul / scale_xdiv, c.width - 1);
    EXPECT_EQ(599 * scale_ymul / scale_ydiv, c.height - 1);
    for (int p = 0; p < 4; ++p) {
        ASSERT_NE(plane_buf[p], nullptr);
        EXPECT_EQ(mem_phys(plane_buf[p]) % 16, 0u) << "plane " << p;
    }
    int w, h;
    std::string px;
    uint8_t rgb[768];
    // Has to be an ASSERT, as w and h are uninitialised until this succeeds. It checks the size
    // the emulated adapter shows, not just the program's variables.
    ASSERT_TRUE(vga_indexed(w, h, px, rgb));
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
}

INSTANTIATE_TEST_SUITE_P(Table, Geometry,
                         ::testing::Values(GeometryCase{1, 0x0D, 320, 200, 40, 8000, 0x0D, 5.0 / 6.0},
                                           GeometryCase{2, 0x12, 640, 480, 80, 38400, 0x12, 1.0},
                                           GeometryCase{3, 0x102, 800, 600, 100, 60000, 0x6A, 1.0}),
                         [](const auto& p) { return "vidmode" + std::to_string(p.param.vidmode); });

TEST_F(Video, VesaModeFillsTheInformationBlocks) {
    start(3);
    EXPECT_EQ(std::memcmp(vesa_info, "VESA", 4), 0);
    // Only the low byte of the bytes-per-line word is compared, which is enough for 100. The width
    // at 0x12 needs both bytes, low one first: 0x20 | 0x03 << 8 = 800.
    EXPECT_EQ(vesa_modeinfo[0x10], 100);
    EXPECT_EQ(vesa_modeinfo[0x12] | vesa_modeinfo[0x13] << 8, 800);
}

// The planes and the free total are both reported, so this fails if the mode check moves behind
// the first plane allocation.
TEST(VideoDeathTest, Vidmode4StopsWithUnsupportedModeBeforeAnyPlane) {
    EXPECT_EXIT(
        {
            machine_test_power_on();
            bpgraf_free();
            video_mode = 0;
            settings.vidmode = 4;
            arm_exit_report();
            bpgraf_init();
        },
        ::testing::ExitedWithCode(105), "\\[clue unsupported VESA mode\\]\\[planes absent\\]\\[free unchanged\\]");
}

TEST(VideoDeathTest, Vidmode3WithoutVesaStopsAtFunction00) {
    EXPECT_EXIT(
        {
            MachineConfig cfg;
            cfg.vesa = false;
            machine_test_power_on(cfg);
            bpgraf_free();
            settings.vidmode = 3;
            arm_exit_report();
            bpgraf_init();
        },
        ::testing::ExitedWithCode(105),
        "\\[clue ERROR: VESA Function 00h: Return Super VGA Information not supported\\.\\]\\[planes absent\\]");
}

// Calls video_setmode directly, without bpgraf_init, to request a mode number outside the game's
// table. VESA is present here, so function 00h passes and the stop comes from the per-mode query.
TEST(VideoDeathTest, VesaModeTheAdapterLacksFailsAtFunction01) {
    EXPECT_EXIT(
        {
            machine_test_power_on();
            arm_exit_report();
            video_setmode(0x103);
        },
        ::testing::ExitedWithCode(105), "\\[clue WARNING: Return Super VGA Mode Information failed\\.\\]");
}

// A plane asks for 60000 + 15 bytes, which takes 60016 in whole paragraphs. The filler leaves two
// of those and 1000 bytes: some slack for overhead such as MEM_GUARD_BYTES, but far too little for
// a third plane. Planes count from 0, so the clue names plane 2.
TEST(VideoDeathTest, NoRoomForAPlaneStopsWith10AndNamesIt) {
    EXPECT_EXIT(
        {
            MachineConfig cfg;
            cfg.mem_kb = 200;
            machine_test_power_on(cfg);
            bpgraf_free();
            // Room for two planes of 800 x 600 and a little more.
            void* filler = mem_alloc(mem_total_free() - 2 * 60016 - 1000);
            (void)filler;
            settings.vidmode = 3;
            arm_exit_report();
            bpgraf_init();
        },
        ::testing::ExitedWithCode(10), "\\[clue gbl_buffsize\\+15 = 60015, plane = 2\\]");
}

TEST_F(Video, ChangingVidmode2To1LeavesFourPlanesOf8000Bytes) {
    machine_test_power_on();
    bpgraf_free();
    uint32_t free_before = mem_total_free();
    settings.vidmode = 2;
    bpgraf_init();
    // Each request of 38400 + 15 bytes rounds up to 38416, hence the 16 here. The exact total also
    // shows that nothing else stays allocated.
    EXPECT_EQ(mem_total_free(), free_before - 4 * (38400 + 16 + MEM_GUARD_BYTES));
    // What the setup screen does with a changed VIDMODE.
    bpgraf_free();
    EXPECT_EQ(mem_total_free(), free_before) << "all four released";
    for (uint8_t* p : plane_buf) EXPECT_EQ(p, nullptr);
    settings.vidmode = 1;
    bpgraf_init();
    EXPECT_EQ(gbl_buffsize, 8000);
    EXPECT_EQ(mem_total_free(), free_before - 4 * (8000 + 16 + MEM_GUARD_BYTES)) << "8000 + 15 bytes, in whole paragraphs";
    for (int p = 0; p < 4; ++p) {
        ASSERT_NE(plane_buf[p], nullptr);
        for (int q = 0; q < 4; ++q) {
            if (q == p) continue;
            uint32_t a = mem_phys(plane_buf[p]), b = mem_phys(plane_buf[q]);
            // The ranges are half-open, so planes that touch are fine: one may begin exactly where
            // another's 8000 bytes end.
            EXPECT_TRUE(a + 8000 <= b || b + 8000 <= a) << "planes " << p << " and " << q << " overlap";
        }
    }
    // All 8000 bytes are usable: fill them and see the whole screen.
    bpgraf_clear(15);
    int w, h;
    std::string px;
    uint8_t rgb[768];
    ASSERT_TRUE(vga_indexed(w, h, px, rgb));
    // Colour 15 sets the bit in all four planes, and 8000 bytes of 8 pixels make the 64000 of 320
    // x 200. A byte missed in one plane would therefore leave pixels with another index.
    EXPECT_EQ(px.find_first_not_of('\x0F'), std::string::npos);
}

TEST_F(Video, AMatchStartReusesThePlanes) {
    start(2);
    uint32_t free_before = mem_total_free();
    uint8_t* planes[4];
    std::memcpy(planes, plane_buf, sizeof planes);
    video_setmode(0x13);
    // Relies on video_setmode(0x13) leaving video_mode alone. If it stored its argument there,
    // this would set 0x13 again and the BIOS check at the end would fail.
    video_setmode(video_mode);
    bpgraf_clear(1);
    EXPECT_EQ(mem_total_free(), free_before);
    // An equal free total could also come from releasing and allocating again, so the pointers
    // themselves are compared.
    EXPECT_EQ(std::memcmp(planes, plane_buf, sizeof planes), 0);
    EXPECT_EQ(bios_get_mode(), 0x12);
}

TEST_F(Video, StartingTwiceKeepsOnlyOneSetOfPlanes) {
    start(2);
    uint32_t free_after_one = mem_total_free();
    // Called again without bpgraf_free in between: a second set of planes that left the first one
    // allocated would lower the free total.
    bpgraf_init();
    EXPECT_EQ(mem_total_free(), free_after_one);
}

// ---- the game run headless ---------------------------------------------------------------
std::string settings_file(int vidmode, int bgcolor) {
    return "VIDMODE=" + std::to_string(vidmode) + "\nBGCOLOR=" + std::to_string(bgcolor) + "\n";
}

// pixels holds one palette index per byte, row after row without padding, so pixel (x, y) is at y
// * width + x.
struct indexed_png {
    int width = 0, height = 0;
    std::vector<png_color> palette;
    std::vector<uint8_t> pixels;
};

// Returns false for a file that can't be opened, for anything but an 8-bit palette image and for a
// libpng error. In the last case out may already be partly filled, so use it only after true.
bool read_indexed_png(const std::string& path, indexed_png& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    bool ok = false;
    // libpng reports errors by jumping back here with a nonzero value, which skips the block and
    // leads to the shared clean-up with ok still false.
    if (!setjmp(png_jmpbuf(png))) {
        png_init_io(png, f);
        png_read_info(png, info);
        if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE && png_get_bit_depth(png, info) == 8) {
            out.width = int(png_get_image_width(png, info));
            out.height = int(png_get_image_height(png, info));
            png_colorp pal;
            int n = 0;
            png_get_PLTE(png, info, &pal, &n);
            // pal points into memory that belongs to libpng, so the entries are copied before
            // png_destroy_read_struct releases it.
            out.palette.assign(pal, pal + n);
            out.pixels.resize(size_t(out.width) * out.height);
            for (int y = 0; y < out.height; ++y) png_read_row(png, out.pixels.data() + size_t(y) * out.width, nullptr);
            ok = true;
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return ok;
}

struct MatchShotCase {
    int vidmode, width, height;
};

class MatchScreen : public ::testing::TestWithParam<MatchShotCase> {};

// A match in each game mode: the screenshot is the mode's size, indexed with
// the 16 standard colours, and the playfield shows BGCOLOR.
TEST_P(MatchScreen, ScreenshotIsIndexedAtTheModesSize) {
    const MatchShotCase& c = GetParam();
    BlipSetup s;
    s.files = {{"blip.cfg", settings_file(c.vidmode, 1)}};
    s.script = "wait 200\npress space\nwait 10\nscreenshot match.png\n";
    BlipRun r = run_blip(s);
    EXPECT_EQ(r.status, 124) << r.out << r.err;
    indexed_png shot;
    ASSERT_TRUE(read_indexed_png(r.dir + "/match.png", shot)) << "no indexed screenshot";
    EXPECT_EQ(shot.width, c.width);
    EXPECT_EQ(shot.height, c.height);
    // An ASSERT, because the checks after it index the palette up to entry 14.
    ASSERT_EQ(shot.palette.size(), 16u);
    EXPECT_EQ(shot.palette[1].blue, 170);
    EXPECT_EQ(shot.palette[1].red, 0);
    EXPECT_EQ(shot.palette[14].red, 255);
    EXPECT_EQ(shot.palette[14].green, 255);
    EXPECT_EQ(shot.palette[14].blue, 85);
    size_t background = 0;
    for (uint8_t p : shot.pixels) background += p == 1;
    // At 320 x 200 this asks for more than 57600 of the 64000 pixels, leaving a tenth for ships,
    // sun and the rest.
    EXPECT_GT(background, shot.pixels.size() * 9 / 10) << "mostly BGCOLOR";
}

INSTANTIATE_TEST_SUITE_P(Table, MatchScreen,
                         ::testing::Values(MatchShotCase{1, 320, 200}, MatchShotCase{2, 640, 480},
                                           MatchShotCase{3, 800, 600}),
                         [](const auto& p) { return "vidmode" + std::to_string(p.param.vidmode); });

// name becomes part of the test's name, where GoogleTest accepts only letters, digits and
// underscores.
struct StartupStopCase {
    const char* name;
    int vidmode;
    const char* env;
    const char* clue;
};

class StartupStop : public ::testing::TestWithParam<StartupStopCase> {};

// Takes the stops of the death tests through the whole program: the mode comes from blip.cfg and
// the clue is looked for in the printed output.
TEST_P(StartupStop, GraphicsStartUpStopsWith105AndTheClue) {
    const StartupStopCase& c = GetParam();
    BlipSetup s;
    s.files = {{"blip.cfg", settings_file(c.vidmode, 0)}};
    if (*c.env) s.env = {c.env};
    s.script = "wait 400\n";
    BlipRun r = run_blip(s);
    EXPECT_EQ(r.status, 105) << r.err;
    // This is a plain text search, so the clue's full stops need no escaping as they do in the
    // death tests' patterns. The leading newline requires the message to start on a line of its
    // own.
    EXPECT_NE(r.out.find("\ngeneric err\nclue:'" + std::string(c.clue) + "'"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartupStop,
    ::testing::Values(StartupStopCase{"vidmode4", 4, "", "unsupported VESA mode"},
                      StartupStopCase{"vidmode3_without_vesa", 3, "BLIP_VESA=0",
                                      "ERROR: VESA Function 00h: Return Super VGA Information not supported."}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
