// Screen-rectangle saves: both kinds give back the pixels and the colours,
// the choice between them follows the memory left, the temporary file is the
// program's own and goes away, and the keyboard is serviced during copies.
#include "image/vgazip.h"
#include "input/hooks.h"
#include "input/keyboard.h"
#include "input/timing.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "tests/machine_fixture.h"
#include "tests/temp_dir.h"
#include "video/modes.h"
#include "video/palette.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// Checks that a screen rectangle and the 256 colours can be saved, painted over and put back. The
// fixture powers on a machine with a chosen amount of memory and fills screen and palette with
// known patterns; a typical test then saves, scribbles, restores and compares with those patterns.
// Byte 0 of a save tells its kind: a file save has its path from byte 1, a memory save its width
// and height in bytes 5 to 8 and its pixels from byte 777. The counter below is shared state: the
// poll hook raises it and power_on zeroes it.
int polls;
void count_poll() { ++polls; }

class Vgazip : public ::testing::Test {
protected:
    // What power_on last put in the palette and on the screen, kept as the reference the restored
    // state is compared with.
    bytes colours = bytes(768), pixels = bytes(64000);

    // Tests call this again after SetUp to start over with another memory size, so it must renew
    // everything a test depends on: machine, hooks, counter, video mode, palette and screen.
    void power_on(uint32_t mem_kb = 560) {
        MachineConfig cfg;
        cfg.mem_kb = mem_kb;
        machine_test_power_on(cfg);
        pending_key = -1;
        // Clearing first keeps exactly one count_poll installed after a second power_on; two would
        // count every poll twice.
        hooks_reset();
        hook_add(count_poll);
        polls = 0;
        Regs r;
        r.ax = 0x13;
        int_call(0x10, r);
        // Kept below 64, the range of a VGA colour component: entry 13 is (65 + 4) % 64 = 5.
        for (int i = 0; i < 768; ++i) colours[size_t(i)] = uint8_t((i * 5 + i / 3) % 64);
        pal_set(colours.data(), 256, 0);
        // The row number is added in and the sum wraps at 256: pixel 320 is 1417 + 1 = 1418,
        // stored as 138.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 31 / 7 + i / 320);
        std::memcpy(screen_surface, pixels.data(), 64000);
    }
    void SetUp() override { power_on(); }
    // Takes count_poll out again so that it doesn't stay hooked after the test.
    void TearDown() override { hooks_reset(); }

    // Paints over the screen and the colours, as a popup would.
    static void scribble() {
        std::memset(screen_surface, 0x55, 64000);
        bytes grey(768, 33);
        pal_set(grey.data(), 256, 0);
    }
    bytes screen() const { return bytes(screen_surface, screen_surface + 64000); }
    static bytes dac() {
        bytes t(768);
        pal_get(t.data(), 256, 0);
        return t;
    }
    // Size in bytes, or -1 when stat fails, which the tests read as "the file is gone".
    static long file_size(const char* path) {
        struct stat st;
        return stat(path, &st) == 0 ? long(st.st_size) : -1;
    }
};

TEST_F(Vgazip, InMemoryGivesBackTheRectangleAndAllColours) {
    uint32_t free_before = mem_total_free();
    uint8_t* save = vgazip(10, 20, 100, 50);
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save[0], VGAZIP_MEMORY);
    scribble();
    vgazip_restore(save);
    bytes now = screen(), expect(64000, 0x55);
    // The rectangle covers columns 10 to 109 and rows 20 to 69; everywhere else the 0x55 of
    // scribble must survive.
    for (int y = 20; y < 70; ++y)
        for (int x = 10; x < 110; ++x) expect[size_t(y * 320 + x)] = pixels[size_t(y * 320 + x)];
    EXPECT_TRUE(now == expect) << "only the rectangle comes back";
    EXPECT_EQ(dac(), colours);
    EXPECT_EQ(mem_total_free(), free_before) << "the record is released";
}

TEST_F(Vgazip, WithoutHeadroomTheWholeScreenGoesToAFileOf64776Bytes) {
    // 80 KB is 81920 bytes: enough for 64777, but short of the 96777 that the block and the
    // headroom need together.
    power_on(80);  // room for the 64777-byte block, not for 32000 more
    ASSERT_GE(mem_largest(), 64777u);
    uint32_t free_before = mem_total_free();
    uint8_t* save = vgazip(0, 0, 320, 200);
    ASSERT_NE(save, nullptr);
    ASSERT_EQ(save[0], VGAZIP_FILE);
    // Copied out because the restore releases the record, and the path is needed afterwards to see
    // that the file went.
    std::string path(reinterpret_cast<char*>(save + 1));
    EXPECT_EQ(path[0], '/') << "the record carries the whole path";
    // One byte less than the in-memory block of 777 + 64000 = 64777 bytes.
    EXPECT_EQ(file_size(path.c_str()), 64776);
    scribble();
    vgazip_restore(save);
    EXPECT_TRUE(screen() == pixels);
    EXPECT_EQ(dac(), colours);
    EXPECT_EQ(file_size(path.c_str()), -1) << "removed on restore";
    EXPECT_EQ(mem_total_free(), free_before);
}

TEST_F(Vgazip, EachSaveGetsAFileOfItsOwn) {
    power_on(80);
    uint8_t* a = vgazip(0, 0, 320, 200);
    uint8_t* b = vgazip(0, 0, 320, 200);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Both saves are outstanding here, so equal paths would mean the second had overwritten the
    // first.
    EXPECT_STRNE(reinterpret_cast<char*>(a + 1), reinterpret_cast<char*>(b + 1));
    vgazip_restore(b);
    vgazip_restore(a);
}

TEST_F(Vgazip, ARestoreWhoseFileIsGoneLeavesTheScreenAndGoesOn) {
    power_on(80);
    uint32_t free_before = mem_total_free();
    uint8_t* save = vgazip(0, 0, 320, 200);
    ASSERT_NE(save, nullptr);
    ASSERT_EQ(save[0], VGAZIP_FILE);
    ::unlink(reinterpret_cast<char*>(save + 1));
    scribble();
    // Taken after scribble: with the file gone, the restore must leave the scribbled pixels and
    // colours, not bring back the old ones.
    bytes before = screen(), dac_before = dac();
    vgazip_restore(save);
    EXPECT_TRUE(screen() == before);
    EXPECT_EQ(dac(), dac_before);
    EXPECT_EQ(mem_total_free(), free_before) << "the record is still released";
}

TEST_F(Vgazip, ALongTemporaryDirectoryGetsALongerRecord) {
    power_on(80);
    const char* old = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the pointer getenv returned; from here on old only
    // tells whether the variable was set.
    std::string keep = old ? old : "";
    TempDir tmp("blip-vgazip-a-rather-long-directory-name-for-temporary-files-");
    ASSERT_FALSE(tmp.path().empty());
    setenv("TMPDIR", tmp.path().c_str(), 1);
    uint8_t* save = vgazip(0, 0, 320, 200);
    // Put back before the first check on the save, since a failing ASSERT leaves the test at once
    // and would pass the changed directory on to later tests.
    if (old) setenv("TMPDIR", keep.c_str(), 1);
    else unsetenv("TMPDIR");
    ASSERT_NE(save, nullptr);
    std::string path(reinterpret_cast<char*>(save + 1));
    EXPECT_GT(path.size(), 49u);
    // A search limited to position 0, so it asks whether the path starts with the directory.
    EXPECT_EQ(path.rfind(tmp.path(), 0), 0u);
    scribble();
    vgazip_restore(save);
    EXPECT_TRUE(screen() == pixels);
    EXPECT_EQ(file_size(path.c_str()), -1);
}

TEST_F(Vgazip, NoTemporaryFileMeansNoSave) {
    power_on(80);
    const char* old = std::getenv("TMPDIR");
    std::string keep = old ? old : "";
    setenv("TMPDIR", "/nonexistent-blip-dir", 1);
    uint32_t free_before = mem_total_free();
    uint8_t* save = vgazip(0, 0, 320, 200);
    if (old) setenv("TMPDIR", keep.c_str(), 1);
    else unsetenv("TMPDIR");
    EXPECT_EQ(save, nullptr);
    // A failed save must give back whatever it had allocated.
    EXPECT_EQ(mem_total_free(), free_before);
    vgazip_restore(save);  // the caller's later restore does nothing
    EXPECT_TRUE(screen() == pixels);
}

// The lambda runs in the death test's child process, so neither the exhausted memory nor the exit
// reaches the other tests.
TEST_F(Vgazip, NoMemoryEvenForTheRecordEndsWithCode10) {
    auto run = [] {
        // The death test matches its pattern against stderr only, so stdout is sent there too.
        dup2(2, 1);
        // Large blocks use up most of the memory quickly, then 16-byte ones fill the gaps too
        // small for 1 KB.
        while (mem_alloc(1024)) {
        }
        while (mem_alloc(16)) {
        }
        vgazip(0, 0, 10, 10);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(10), "clue:'vgazip\\(\\): farmalloc'");
}

TEST_F(Vgazip, ServicesTheKeyboardEvery21Rows) {
    // Rows 0, 21, ..., 189: 10 calls for 200 rows; the file adds key_pump(12)
    // (13 calls) after writing, and twice 13 after reading.
    uint8_t* save = vgazip(0, 0, 320, 200);
    EXPECT_EQ(polls, 10);
    polls = 0;
    vgazip_restore(save);
    EXPECT_EQ(polls, 10);

    // Starts again with little memory, which selects the file, and with the counter at zero.
    power_on(80);
    save = vgazip(0, 0, 320, 200);
    EXPECT_EQ(polls, 10 + 13);
    polls = 0;
    vgazip_restore(save);
    EXPECT_EQ(polls, 10 + 13 + 13);

    power_on();
    save = vgazip(0, 0, 8, 21);
    EXPECT_EQ(polls, 1) << "21 rows: only before row 0";
    vgazip_restore(save);
}

// Every copy services the keyboard before rows 0, 21, 42, ...: 21 rows
// take one call, 22 two, 42 two and 43 three, in both kinds of save and
// both ways (the file adds its key_pump(12) calls).
TEST_F(Vgazip, EveryCopyServicesTheKeyboardBeforeEvery21stRow) {
    for (bool in_file : {false, true})
        for (int16_t rows : {21, 22, 42, 43}) {
            // Needed in every round: it frees what the loop below allocated and zeroes the
            // counter.
            power_on();
            // Less free than the headroom a save in memory must leave: a file.
            while (in_file && mem_alloc(VGAZIP_HEADROOM / 4)) {
            }
            // Rows divided by 21, rounded up: 22 gives 42 / 21 = 2 and 43 gives 63 / 21 = 3.
            int want = (rows + 20) / 21;
            uint8_t* save = vgazip(0, 0, 8, rows);
            ASSERT_NE(save, nullptr);
            ASSERT_EQ(save[0], in_file ? VGAZIP_FILE : VGAZIP_MEMORY);
            EXPECT_EQ(polls, want + (in_file ? 13 : 0)) << rows << " rows saved, in a file: " << in_file;
            polls = 0;
            vgazip_restore(save);
            EXPECT_EQ(polls, want + (in_file ? 26 : 0)) << rows << " rows restored, in a file: " << in_file;
        }
}

// Columns past the right edge are saved as zeros and never written back:
// not into the next row's first pixels either.
TEST_F(Vgazip, ColumnsPastTheRightEdgeAreZerosAndNeverWritten) {
    for (bool in_file : {false, true}) {
        power_on();
        while (in_file && mem_alloc(VGAZIP_HEADROOM / 4)) {
        }
        // Columns 300 to 339, of which only the first 20 are on the screen.
        uint8_t* save = vgazip(300, 10, 40, 5);
        ASSERT_NE(save, nullptr);
        ASSERT_EQ(save[0], in_file ? VGAZIP_FILE : VGAZIP_MEMORY);
        ASSERT_NE(save, nullptr);
        if (!in_file) {
            for (int row = 0; row < 5; ++row)
                for (int col = 0; col < 40; ++col) {
                    uint8_t want = col < 20 ? pixels[size_t((10 + row) * 320 + 300 + col)] : 0;
                    // Saved rows lie 40 bytes apart, the rectangle's width, not 320: row 2, column
                    // 5 is at 777 + 85 = 862.
                    ASSERT_EQ(save[777 + row * 40 + col], want) << "row " << row << ", column " << col;
                }
        }
        scribble();
        vgazip_restore(save);
        bytes now = screen();
        for (int row = 10; row < 15; ++row) {
            EXPECT_EQ(now[size_t(row * 320 + 319)], pixels[size_t(row * 320 + 319)]) << row;
            // Column 20 of the rectangle, written at row 10, would land on 10 * 320 + 320 = 3520,
            // the first pixel of row 11.
            for (int x = 0; x < 20; ++x)
                ASSERT_EQ(now[size_t((row + 1) * 320 + x)], 0x55) << "pixel " << x << " of row " << row + 1
                                                                   << ", in a file: " << in_file;
        }
    }
}

// A negative width or height is an empty rectangle: the save holds none of
// it and its restore changes no pixel.
TEST_F(Vgazip, ANegativeWidthOrHeightSavesAnEmptyRectangle) {
    const int16_t sizes[][2] = {{-1, 1}, {-5, 10}, {-320, 200}, {10, -3}};
    for (const auto& wh : sizes) {
        power_on();
        uint8_t* save = vgazip(0, 0, wh[0], wh[1]);
        ASSERT_NE(save, nullptr);
        ASSERT_EQ(save[0], VGAZIP_MEMORY);
        // Both are stored low byte first. Only the negative one becomes 0: 10 x -3 is kept as 10 x
        // 0.
        int16_t w = int16_t(save[5] | (save[6] << 8)), h = int16_t(save[7] | (save[8] << 8));
        EXPECT_EQ(w, wh[0] < 0 ? 0 : wh[0]) << wh[0] << " x " << wh[1];
        EXPECT_EQ(h, wh[1] < 0 ? 0 : wh[1]) << wh[0] << " x " << wh[1];
        EXPECT_EQ(dac(), colours);
        scribble();
        bytes before = screen();
        vgazip_restore(save);
        EXPECT_EQ(screen(), before);
        EXPECT_EQ(dac(), colours) << "the colours come back all the same";
    }
}

TEST_F(Vgazip, ARectangleLeavingTheScreenTouchesNothingOutsideIt) {
    // Only 20 columns and 10 rows of this rectangle are on the screen. The checks take its last
    // visible pixel, which comes back, and the neighbours left of and above its top left corner,
    // which stay scribbled.
    uint8_t* save = vgazip(300, 190, 40, 20);
    ASSERT_NE(save, nullptr);
    scribble();
    vgazip_restore(save);
    bytes now = screen();
    EXPECT_EQ(now[199 * 320 + 319], pixels[199 * 320 + 319]);
    EXPECT_EQ(now[190 * 320 + 299], 0x55);
    EXPECT_EQ(now[189 * 320 + 300], 0x55);
}

TEST_F(Vgazip, UnknownKindIsLeftAlone) {
    uint8_t* save = vgazip(0, 0, 4, 4);
    save[0] = 7;
    scribble();
    vgazip_restore(save);
    EXPECT_EQ(screen()[0], 0x55);
    // With its real kind back, the same record restores normally, so the refused restore had
    // neither released nor altered it.
    save[0] = VGAZIP_MEMORY;
    vgazip_restore(save);
    EXPECT_EQ(screen()[0], pixels[0]);
}

}  // namespace
