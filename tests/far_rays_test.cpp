// Far sun rays and far ships: world positions become drawing coordinates by
// truncation toward zero wherever they fit in 16 bits, and the 16-bit line
// drawing then wraps as it would on the PC. Checked against figures worked
// out by hand from the ray's end point.
#include "tests/duel_fixture.h"

#include <cmath>
#include <set>

namespace {

struct CoordCase {
    double v;
    int16_t want;
};

TEST(WorldCoord, TruncatesTowardZeroWhereverTheResultFitsIn16Bits) {
    const CoordCase cases[] = {
        {32009.7, 32009},   {32014.9, 32014},   {32767.99, 32767}, {-32768.99, -32768}, {-32000.5, -32000},
        {-7.9, -7},         {0.99, 0},          {-0.99, 0},        {799.99, 799},
        // beyond 16 bits: held at the nearer end
        {32768.0, 32767},   {1e9, 32767},       {-32769.0, -32768}, {-1e9, -32768},
    };
    for (const CoordCase& c : cases) EXPECT_EQ(world_coord(c.v), c.want) << c.v;
}

class FarRays : public Duel {
protected:
    void SetUp() override {
        Duel::SetUp();
        settings.vidmode = 2;  // 640 x 480: screen = world x 4/5, in 16 bits
        bpgraf_init();
    }
    void TearDown() override {
        bpgraf_free();
        Duel::TearDown();
    }
    static int pixel(int px, int py) {
        int c = 0;
        for (int p = 0; p < 4; ++p)
            if (plane_buf[p][py * bytes_per_line + px / 8] & (0x80 >> (px % 8))) c |= 1 << p;
        return c;
    }
};

// With seed 3 the first ray has heading 1 (9 degrees above +x) and length
// 32000 + 9, in colour 13; the other four point down the screen once wrapped.
//   end x = trunc(400 + cos 9 deg x 32009) = trunc(32014.92) = 32014 (not 32000)
//   end y = trunc(300 - sin 9 deg x 32009) = trunc(-4707.31) = -4707
// On the screen, X = int16(4x) / 5 and Y = int16(4y) / 5: the centre is
// (320, 240); 4 x 32014 = 128056 wraps to -3016, so X = -603; 4 x -4707 =
// -18828, so Y = -3765.
// The line leans up and to the left: dx = -923, dy = -4005, y-major, so row
// 240 - n holds the one pixel x = 320 - floor((2 n x 923 + 4005) / 8010).
// Drawn to 32000 instead, dx would be -934: rows 212, 100 and 0 show it.
TEST_F(FarRays, ARayBeyond32000IsDrawnToItsTruncatedEnd) {
    settings.sunon = 1;
    settings.sunsize = 32000;
    dos_srand(3);
    sun_update(0);
    EXPECT_EQ(sunray_ring[0], 400);
    EXPECT_EQ(sunray_ring[1], 300);
    EXPECT_EQ(sunray_ring[2], 32014);
    EXPECT_EQ(sunray_ring[3], -4707);
    for (int y = 0; y <= 240; ++y) {
        int n = 240 - y;
        int want = 320 - (2 * n * 923 + 4005) / 8010;
        std::set<int> lit;
        for (int x = 0; x < 640; ++x)
            if (pixel(x, y) != 0) lit.insert(x);
        if (y == 240) {
            EXPECT_TRUE(lit.count(320)) << "the centre";
            continue;
        }
        EXPECT_EQ(lit, std::set<int>{want}) << "row " << y;
        EXPECT_EQ(pixel(want, y), 13) << "row " << y;
    }
    EXPECT_EQ(pixel(314, 212), 13);
    EXPECT_EQ(pixel(288, 100), 13);
    EXPECT_EQ(pixel(265, 0), 13);
}

// A ship held at the ends of the 16-bit range draws nothing and leaves the
// dirty rectangle alone: its points wrap, and every line lies beyond an edge.
TEST_F(FarRays, AShipAtTheEndsOf16BitsDrawsNothing) {
    const double far[][2] = {{1e9, 300}, {-1e9, 300}, {400, 1e9}, {400, -1e9}, {NAN, NAN}, {32767.5, 32767.5}};
    for (auto& p : far) {
        for (int16_t h : {int16_t(0), int16_t(10), int16_t(20), int16_t(30)})
            for (int16_t type : {int16_t(1), int16_t(2)}) {
                dirty_rect.count = 0;
                bpgraf_putship(world_coord(p[0]), world_coord(p[1]), h, type, 15);
                EXPECT_EQ(dirty_rect.count, 0) << p[0] << ", " << p[1] << " heading " << h << " type " << type;
            }
    }
    for (int p = 0; p < 4; ++p)
        for (uint32_t i = 0; i < gbl_buffsize; ++i) ASSERT_EQ(plane_buf[p][i], 0) << "plane " << p;
}

}  // namespace
