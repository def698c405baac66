// The setup screen: which row each navigation key selects, how each value
// steps and wraps, what Enter, F10 and ESC do to the live settings and to
// blip.cfg, and the rebuild of the game graphics after a new resolution.
#include "game/draw.h"
#include "game/settings.h"
#include "game/setup.h"
#include "input/keyboard.h"
#include "platform/core/machine.h"
#include "platform/devices/vga.h"
#include "tests/key_feed.h"
#include "tests/machine_fixture.h"
#include "tests/settings_fixture.h"
#include "video/modes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// GRAVITY 50 and VIDMODE 1 by hand, odd spacing, a comment line.
const std::string HAND_EDITED =
    "; my settings\r\n"
    "gravity = 50\r\n"
    "VIDMODE=1\r\n"
    "EDGE=3 ; stop\r\n";

using field = int16_t game_settings::*;

// Flattens the settings into a list that can be compared and printed in one go. It covers the
// derived grav_level and both factors too, so a partial change of the live settings is noticed.
std::vector<int> file_fields(const game_settings& s) {
    std::vector<int> v;
    for (field f : {&game_settings::sunon, &game_settings::sunsize, &game_settings::sundiam, &game_settings::sunshots,
                    &game_settings::gravsign, &game_settings::gravity, &game_settings::grav_level,
                    &game_settings::damping, &game_settings::edge, &game_settings::shotwarp, &game_settings::vidmode,
                    &game_settings::bgcolor, &game_settings::hyper, &game_settings::one, &game_settings::two})
        v.push_back(s.*f);
    // Thousandths as whole numbers: 25.0 becomes 25000. Even the largest gravity, 32767, gives
    // 32767000 and fits an int.
    v.push_back(int(s.gravity_f * 1000));
    v.push_back(int(s.damping_f * 1000));
    return v;
}

// Each test starts from the default settings in an empty folder. Changes are made in setup_copy
// while the screen is up, and the tests check when they reach settings and blip.cfg.
class Setup : public ::testing::Test {
protected:
    void SetUp() override {
        machine_test_power_on();
        pending_key = -1;
        settings_defaults();
        // settings_defaults leaves this field alone, so without the line it would carry over from
        // the test before.
        settings.grav_level = 0;
        settings_derive();
    }
    // Some tests build the game graphics, directly or through a new resolution; they are given
    // back here so that the next test starts without them.
    void TearDown() override { bpgraf_free(); }

    // The screen run with these keys; the cells looked at before the last key.
    std::string run(std::initializer_list<FeedKey> keys) {
        // The list must hold at least one key, and the last one has to leave the screen (Enter,
        // F10 or ESC), since setup_screen is called right here and must return.
        std::vector<FeedKey> k(keys);
        std::string cells;
        KeyFeed feed;
        for (size_t i = 0; i + 1 < k.size(); ++i) feed.key(k[i]);
        // Looks after all other keys have had their effect and before the last one closes the
        // screen.
        feed.look(cells).key(k.back()).start();
        setup_screen();
        // Fails when the screen returned before the keys were used up, for example because an
        // earlier key already closed it.
        EXPECT_TRUE(feed.done());
        return cells;
    }
    // The row the marker "--->" stands on, 0 when none.
    static int marker_row(const std::string& cells) {
        // A second marker turns the result into -1, and it stays -1 for further ones, so a marker
        // left behind on an old row matches no expected row.
        int found = 0;
        for (int r = 1; r <= 25; ++r)
            if (cells_row(cells, r).substr(0, 4) == "--->") found = found ? -1 : r;
        return found;
    }

    WorkFolder folder;
};

TEST_F(Setup, EscLeavesTheSettingsAndTheFileAsTheyWere) {
    write_file("blip.cfg", HAND_EDITED);
    settings_read();
    // Taken after settings_read, which has already written the file back in its own form;
    // HAND_EDITED would not match.
    std::string before_file = read_file("blip.cfg");
    std::vector<int> before = file_fields(settings);
    // Changes the resolution, player 1's ship, the sun, the gravity and the flares before it gives
    // up, so the test does not pass merely because nothing was altered.
    run({FK_RIGHT, FK_DOWN, FK_RIGHT, FK_DOWN, FK_DOWN, FK_LEFT, FK_DOWN, FK_RIGHT, FK_END, FK_RIGHT, FK_ESC});
    EXPECT_EQ(file_fields(settings), before);
    EXPECT_EQ(read_file("blip.cfg"), before_file);
    // VIDMODE=1 went one step to the right in the copy, while the live value checked above is
    // still 1.
    EXPECT_EQ(setup_copy.vidmode, 2) << "the copy did change";
}

// settings_read is not called here, since it would create the file itself.
TEST_F(Setup, EscWithoutAnyFileWritesNone) {
    run({FK_RIGHT, FK_ESC});
    EXPECT_TRUE(folder.names().empty());
}

TEST_F(Setup, EnterWithoutChangesRewritesTheFileAndRoundsTheGravity) {
    write_file("blip.cfg", HAND_EDITED);
    settings_read();
    // settings_read has dropped the comment line by now. Putting it back makes its absence further
    // down the work of Enter.
    write_file("blip.cfg", HAND_EDITED);  // as the player left it, again
    ASSERT_EQ(settings.gravity, 50);
    std::string cells = run({FK_ENTER});
    // Column 48 is where "Strong" starts, and 31 is the colour of a current value. That step
    // stands for 25, which is why 50 becomes 25 on accepting.
    EXPECT_EQ(cells_attr(cells, 48, 11), 31) << "50 shows as Strong";
    EXPECT_EQ(settings.gravity, 25);
    EXPECT_EQ(settings.gravity_f, 25.0);
    EXPECT_EQ(settings.vidmode, 1);
    EXPECT_EQ(settings.edge, 3);
    std::string file = read_file("blip.cfg");
    // 41 is the length of the whole first line with its CR LF.
    EXPECT_EQ(file.substr(0, 41), "GRAVITY=25     ; 0 to 100 approximately\r\n");
    EXPECT_EQ(file.find("my settings"), std::string::npos);
    EXPECT_NE(file.find("EDGE=3     "), std::string::npos);
}

TEST_F(Setup, F10AcceptsLikeEnter) {
    // End goes to the flares, and Left takes the default 3 down to 2.
    run({FK_END, FK_LEFT, FK_F10});
    EXPECT_EQ(settings.sunshots, 2);
    EXPECT_NE(read_file("blip.cfg").find("SUNSHOTS=2 "), std::string::npos);
}

TEST_F(Setup, GravityStepsBecomeTheirValues) {
    // The four steps stand for 0, 10, 25 and 75, and a value falls to the highest step it reaches:
    // 24 gives 10 and 74 gives 25, while negative values give 0. So 20 counts as 10, one press
    // makes it 25, two make it 75, and a press from 75 wraps to 0.
    const struct {
        int16_t gravity;
        int presses;  // Right on the gravity row
        int16_t result;
    } cases[] = {{0, 0, 0}, {9, 0, 0}, {10, 0, 10}, {24, 0, 10}, {25, 0, 25}, {74, 0, 25},
                 {75, 0, 75}, {500, 0, 75}, {-5, 0, 0}, {20, 1, 25}, {20, 2, 75}, {75, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gravity);
        settings.gravity = c.gravity;
        KeyFeed feed;
        // Four times Down passes both ships and the sun and stops on the gravity row.
        feed.keys({FK_DOWN, FK_DOWN, FK_DOWN, FK_DOWN});
        for (int i = 0; i < c.presses; ++i) feed.key(FK_RIGHT);
        feed.key(FK_ENTER).start();
        setup_screen();
        EXPECT_EQ(settings.gravity, c.result);
        EXPECT_EQ(settings.gravity_f, double(c.result));
    }
}

TEST_F(Setup, TheMarkerFollowsTheNavigationKeys) {
    // Rows 8 and 9 are blank, so the nine items stand on rows 5 to 7 and 10 to 15, and a step from
    // row 7 has to jump to 10.
    const struct {
        const char* name;
        std::vector<FeedKey> keys;
        int row;
    } cases[] = {
        {"start", {}, 5},
        {"Down twice: player 2's ship", {FK_DOWN, FK_DOWN}, 7},
        {"Down from player 2's ship lands on the sun", {FK_DOWN, FK_DOWN, FK_DOWN}, 10},
        {"Space steps like Down", {FK_SPACE, FK_SPACE, FK_SPACE}, 10},
        {"Up from the sun goes back to player 2's ship", {FK_DOWN, FK_DOWN, FK_DOWN, FK_UP}, 7},
        {"Down from the last wraps to the first", {FK_END, FK_DOWN}, 5},
        {"Up from the first wraps to the last", {FK_UP}, 15},
        {"End", {FK_END}, 15},
        {"PgDn", {FK_PGDN}, 15},
        {"Home", {FK_END, FK_HOME}, 5},
        {"PgUp", {FK_END, FK_UP, FK_PGUP}, 5},
        {"other keys do nothing", {FK_DOWN, FK_A, FK_P}, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string cells;
        KeyFeed feed;
        for (FeedKey k : c.keys) feed.key(k);
        // ESC comes after the look, so the cells still show where the navigation ended.
        feed.look(cells).key(FK_ESC).start();
        setup_screen();
        EXPECT_EQ(marker_row(cells), c.row);
        EXPECT_EQ(cells_attr(cells, 1, c.row), 15);
        // The marker covers columns 1 to 4, which are blanks of the label, and has a colour of its
        // own; from column 5 the label's colour must be back.
        EXPECT_EQ(cells_attr(cells, 5, c.row), 10) << "the label goes on after the marker";
    }
}

// One key press on one value. downs counts from 0 for the resolution to 8 for the flares and has
// to fit the member in f.
struct StepCase {
    const char* name;
    field f;
    int downs;  // from the first row
    int16_t start;
    FeedKey key;
    int16_t result;
};

TEST_F(Setup, ValuesStepAndWrap) {
    // A step wraps when its result passes the limit on that side, and values set by hand follow
    // the same rule. Resolution 7 goes Left to 6 but Right to 1; -4 goes Right to -3 but Left to
    // 3. Flares at 32767 must give 0, not the -32768 of a sixteen-bit overflow.
    const StepCase cases[] = {
        {"resolution Left from 1", &game_settings::vidmode, 0, 1, FK_LEFT, 3},
        {"resolution Right from 3", &game_settings::vidmode, 0, 3, FK_RIGHT, 1},
        {"resolution Right from 1", &game_settings::vidmode, 0, 1, FK_RIGHT, 2},
        {"resolution 7 by hand, Left", &game_settings::vidmode, 0, 7, FK_LEFT, 6},
        {"resolution 7 by hand, Right", &game_settings::vidmode, 0, 7, FK_RIGHT, 1},
        {"resolution -4 by hand, Right", &game_settings::vidmode, 0, -4, FK_RIGHT, -3},
        {"resolution -4 by hand, Left", &game_settings::vidmode, 0, -4, FK_LEFT, 3},
        {"player 1 Left from 1", &game_settings::one, 1, 1, FK_LEFT, 2},
        {"player 1 Right from 2", &game_settings::one, 1, 2, FK_RIGHT, 1},
        {"player 2 Right from 1", &game_settings::two, 2, 1, FK_RIGHT, 2},
        {"sun Left from 1", &game_settings::sunon, 3, 1, FK_LEFT, 0},
        {"sun Right from 0", &game_settings::sunon, 3, 0, FK_RIGHT, 1},
        {"sun 7 by hand, Right", &game_settings::sunon, 3, 7, FK_RIGHT, 0},
        {"gravity Left from None", &game_settings::grav_level, 4, 0, FK_LEFT, 3},
        {"sign Right from 1", &game_settings::gravsign, 5, 1, FK_RIGHT, -1},
        {"sign Left from -1", &game_settings::gravsign, 5, -1, FK_LEFT, 1},
        {"sign Left from 0", &game_settings::gravsign, 5, 0, FK_LEFT, -1},
        {"shot gravity Right from 10", &game_settings::shotwarp, 6, 10, FK_RIGHT, 0},
        {"shot gravity Left from 0", &game_settings::shotwarp, 6, 0, FK_LEFT, 10},
        {"edge Left from 1", &game_settings::edge, 7, 1, FK_LEFT, 4},
        {"edge Right from 4", &game_settings::edge, 7, 4, FK_RIGHT, 1},
        {"flares Right from 4", &game_settings::sunshots, 8, 4, FK_RIGHT, 5},
        {"flares Right from 5", &game_settings::sunshots, 8, 5, FK_RIGHT, 0},
        {"flares Left from 0", &game_settings::sunshots, 8, 0, FK_LEFT, 5},
        {"flares 32767 by hand, Right", &game_settings::sunshots, 8, 32767, FK_RIGHT, 0},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the start value that the case before put into the live settings.
        settings_defaults();
        settings.gravity = 0;  // grav_level 0
        // The screen works out the gravity step from gravity when it opens, so a value stored in
        // grav_level would not last. That case starts from the gravity of 0 set above.
        if (c.f != &game_settings::grav_level) settings.*c.f = c.start;
        KeyFeed feed;
        for (int i = 0; i < c.downs; ++i) feed.key(FK_DOWN);
        feed.key(c.key).key(FK_ESC).start();
        setup_screen();
        // ESC keeps the change from the live settings, but the copy can still be read after the
        // screen has closed.
        EXPECT_EQ(setup_copy.*c.f, c.result);
    }
}

// The screen offers up to 5, from 3 by two presses, while settings_read turns anything above 4
// into 0. The value is therefore good until the file is read again.
TEST_F(Setup, FiveFlaresWorkForTheRunButReadBackAsNone) {
    run({FK_END, FK_RIGHT, FK_RIGHT, FK_ENTER});
    EXPECT_EQ(settings.sunshots, 5);
    EXPECT_NE(read_file("blip.cfg").find("SUNSHOTS=5 "), std::string::npos);
    settings_read();  // the next start
    EXPECT_EQ(settings.sunshots, 0);
}

TEST_F(Setup, ANewResolutionRebuildsTheGraphicsAtOnce) {
    bpgraf_init();
    // The default VIDMODE 2 is 640x480, mode 0x12. Left then goes to 1, which is 320x200 in mode
    // 0x0D.
    ASSERT_EQ(video_mode, 0x12);
    run({FK_LEFT, FK_ENTER});
    EXPECT_EQ(settings.vidmode, 1);
    EXPECT_EQ(video_mode, 0x0D);
    EXPECT_EQ(vga_mode(), 0x0D);
    EXPECT_EQ(mode_width, 320);
    // One plane holds one bit for each pixel: 320 / 8 = 40 bytes a row, times 200 rows, is 8000.
    EXPECT_EQ(gbl_buffsize, 40 * 200);
    for (uint8_t* p : plane_buf) EXPECT_NE(p, nullptr);
}

TEST_F(Setup, TheSameResolutionLeavesTheGraphicsAlone) {
    bpgraf_init();
    uint8_t* plane = plane_buf[0];
    // Goes from 2 to 1 and back, so what counts on Enter is the final value and not whether a key
    // was pressed.
    run({FK_LEFT, FK_RIGHT, FK_ENTER});
    EXPECT_EQ(plane_buf[0], plane);
    // Says more than the pointer above, because freed memory may be handed out again at the same
    // address. A rebuild would have left text mode.
    EXPECT_EQ(vga_mode(), 0x03) << "still the setup screen's text mode";
}

TEST_F(Setup, TheScreen) {
    settings.sunshots = 9;  // by hand: no flare value lights up
    // Ends on the gravity row, which is why the marker and the help text further down belong to
    // that item.
    std::string cells = run({FK_DOWN, FK_DOWN, FK_DOWN, FK_DOWN, FK_ESC});
    EXPECT_EQ(cells_row(cells, 1).substr(30, 19), "B L I P   S E T U P");
    // cells_attr counts columns from 1 and substr from 0, so column 31 is the first letter of the
    // title found at 30.
    EXPECT_EQ(cells_attr(cells, 31, 1), 12);
    EXPECT_EQ(cells_row(cells, 5).substr(0, 23), "      Video Resolution:");
    EXPECT_EQ(cells_row(cells, 6).substr(0, 26), "      Player #1 Ship Type:");
    EXPECT_EQ(cells_row(cells, 7).substr(0, 26), "      Player #2 Ship Type:");
    EXPECT_EQ(cells_row(cells, 8), std::string(80, ' '));
    EXPECT_EQ(cells_row(cells, 9), std::string(80, ' '));
    EXPECT_EQ(cells_row(cells, 11).substr(0, 4), "--->");
    // Number n starts at column 30 + 3 * n and is two wide, so 10 takes columns 60 and 61, both of
    // which must be lit below.
    EXPECT_EQ(cells_row(cells, 13).substr(29, 32), " 0  1  2  3  4  5  6  7  8  9 10");
    EXPECT_EQ(cells_attr(cells, 30, 13), 11);
    EXPECT_EQ(cells_attr(cells, 60, 13), 31) << "SHOTWARP 10";
    EXPECT_EQ(cells_attr(cells, 61, 13), 31);
    // The numbers 0 to 5 take two columns each and a gap the third: 30 and 31 belong to 0, and 32
    // is a gap, with 32 % 3 = 2.
    for (int c = 30; c <= 47; ++c) EXPECT_EQ(cells_attr(cells, c, 15), c % 3 == 2 ? 7 : 11) << "flares 9: none lit";
    // Compared over the full 80 columns, so remains of a longer text behind it would fail.
    EXPECT_EQ(cells_row(cells, 18),
              "How strong is the sun's attraction/repulsion?  (Sun must be present)            ");
    EXPECT_EQ(cells_attr(cells, 80, 18), 14);
    EXPECT_EQ(cells_row(cells, 20).substr(0, 63), "[Up], [Down], [Left], [Right]; [Enter] to accept, [Esc] to quit");
    EXPECT_EQ(cells_row(cells, 21).substr(0, 59), "For additional setup, you may edit the BP.INI file by hand.");
    EXPECT_EQ(cells_attr(cells, 1, 21), 9);
}

}  // namespace
