// The exit confirmation as the player meets it: Esc on the title screen,
// answered by keys or the mouse, then the exit screen or the title as it was.
#include "tests/e2e.h"
#include "tools/png_io.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Plays the exit dialog through scripted runs of the game and judges the pictures and the exit
// status. open_dialog() runs a fixed opening that shoots the title and the dialog, appends the
// test's own script lines and returns the run with both pictures decoded. Tests then probe single
// pixels or compare whole pictures with those two. A run left waiting in the game is expected to
// end with status 124, one that leaves through the exit screen with 0. Script mouse columns are
// twice the pixel column: 358 is pixel 179.
constexpr int W = 320, H = 200;

// A 320 x 200 indexed PNG as its pixel indices; empty when it is not one.
std::vector<uint8_t> read_indexed_png(const std::string& path) {
    std::vector<uint8_t> px;
    uint8_t palette[768];
    std::string error;
    // A failed read may leave part of a picture behind; emptying it lets the callers' size checks
    // catch the failure.
    if (!png_read_indexed(path, W, H, px, palette, error)) px.clear();
    return px;
}

// Rows follow one another, so (69, 73) is index 73 * 320 + 69 = 23429. There is no range check:
// assert the picture's size before probing it.
uint8_t px(const std::vector<uint8_t>& shot, int x, int y) { return shot[size_t(y * W + x)]; }

// The title is up by tick 220; Esc opens the dialog.
const char* TO_DIALOG = "wait 220\nscreenshot title.png\npress esc\nwait 3\nscreenshot dialog.png\n";

struct Dialog {
    BlipRun run;
    std::vector<uint8_t> title, dialog;
    std::vector<uint8_t> shot(const std::string& name) const { return read_indexed_png(run.dir + "/" + name); }
};

// The lines in then run with the dialog already up, 3 ticks after the Esc.
Dialog open_dialog(const std::string& then, std::vector<std::string> env = {}) {
    BlipSetup setup;
    setup.script = std::string(TO_DIALOG) + then;
    setup.env = std::move(env);
    Dialog d;
    d.run = run_blip(setup);
    d.title = d.shot("title.png");
    d.dialog = d.shot("dialog.png");
    return d;
}

// The cursor arrow's first two rows at (x, y).
bool arrow_at(const std::vector<uint8_t>& shot, int x, int y) {
    // Reads one pixel right and one below, so x may be at most 318 and y at most 198.
    return px(shot, x, y) == 8 && px(shot, x + 1, y) == 8 && px(shot, x, y + 1) == 8 && px(shot, x + 1, y + 1) == 15;
}

TEST(ConfirmExit, EscOnTheTitleShowsTheRedPopupWithThePointerOnNo) {
    Dialog d = open_dialog("");
    ASSERT_EQ(d.run.status, 124) << d.run.err;
    ASSERT_EQ(d.title.size(), size_t(W * H));
    ASSERT_EQ(d.dialog.size(), size_t(W * H));
    // This and the next probe are opposite corners of the fill, just inside a frame one pixel
    // thick.
    EXPECT_EQ(px(d.dialog, 69, 73), 4);    // fill
    EXPECT_EQ(px(d.dialog, 250, 126), 4);
    EXPECT_EQ(px(d.dialog, 69, 72), 15);   // frame
    EXPECT_EQ(px(d.dialog, 68, 72), px(d.title, 68, 72)) << "the frame's corners are notched";
    EXPECT_EQ(px(d.dialog, 130, 101), 15);  // "Yes" button frame
    EXPECT_EQ(px(d.dialog, 170, 101), 15);  // "No"
    EXPECT_TRUE(arrow_at(d.dialog, 179, 107)) << "the pointer starts in the middle of No";
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Columns 68 to 251 and rows 72 to 127 belong to the popup. Each of the 53,696 pixels
            // outside must still be the title's, and ASSERT stops at the first that is not.
            bool box = x >= 68 && x < 252 && y >= 72 && y < 128;
            if (!box) {
                ASSERT_EQ(px(d.dialog, x, y), px(d.title, x, y)) << x << "," << y;
            }
        }
}

TEST(ConfirmExit, EveryNoLeavesTheTitleExactlyAsItWas) {
    // The two mouse answers click pixels (179, 107), the middle of No, and (169, 101), its top
    // left corner.
    const char* answers[] = {"press n", "type N", "press esc", "press f10", "click right",
                             "mouse 358 107\nwait 1\nclick left", "mouse 338 101\nwait 1\nclick left"};
    for (const char* answer : answers) {
        Dialog d = open_dialog(std::string(answer) + "\nwait 3\nscreenshot after.png\n");
        EXPECT_EQ(d.run.status, 124) << answer << "\n" << d.run.err;
        // Two unreadable pictures would both be empty and compare equal, so the title has to be a
        // real one first.
        ASSERT_EQ(d.title.size(), size_t(W * H)) << answer;
        // Had the dialog never opened, the picture afterwards would match the title as well and
        // prove nothing.
        EXPECT_NE(d.dialog, d.title) << answer;
        EXPECT_EQ(d.shot("after.png"), d.title) << answer;
    }
}

TEST(ConfirmExit, EveryYesEndsThroughTheExitScreen) {
    // Driver columns 258 and 316 are pixels 129 and 158, the outermost that count as Yes. Their
    // neighbours 128 and 159 have to miss, as the test of ignored clicks checks.
    const char* answers[] = {"press y", "type Y", "mouse 280 107\nwait 1\nclick left",
                             "mouse 258 101\nwait 1\nclick left", "mouse 316 114\nwait 1\nclick left"};
    for (const char* answer : answers) {
        // The space is needed to end the run: the exit screen waits for a key after the answer.
        Dialog d = open_dialog(std::string(answer) + "\nwait 15\ntextshot exit.txt\npress space\nwait 5\n");
        EXPECT_EQ(d.run.status, 0) << answer << "\n" << d.run.err;
        std::vector<std::string> lines = textshot_lines(read_file(d.run.dir + "/exit.txt"));
        // ASSERT, because rows 1 and 24 are indexed below.
        ASSERT_EQ(lines.size(), 25u) << answer;
        EXPECT_NE(lines[1].find("Thank you for playing BLIP!"), std::string::npos) << answer;
        // rfind from position 0 matches only at the start of the row, so the prompt must begin in
        // the first column.
        EXPECT_EQ(lines[24].rfind("Press any key to exit", 0), 0u) << answer;
    }
}

TEST(ConfirmExit, EnterAndClicksOutsideTheButtonsAreIgnored) {
    // Pixels (128, 101), (159, 114), (164, 107) and (100, 85): beside the
    // buttons, between them and on the body.
    Dialog d = open_dialog(
        "press enter\nwait 3\nscreenshot enter.png\n"
        "mouse 256 101\nwait 1\nclick left\nmouse 318 114\nwait 1\nclick left\n"
        "mouse 328 107\nwait 1\nclick left\nmouse 200 85\nwait 1\nclick left\nwait 3\nscreenshot clicks.png\n"
        "press y\nwait 15\npress space\nwait 5\n");
    // Status 0 shows that the dialog still took the y after all the ignored input.
    EXPECT_EQ(d.run.status, 0) << d.run.err;
    EXPECT_EQ(d.shot("enter.png"), d.dialog);
    // The pointer has moved, so this picture cannot equal the first one; the arrow is looked for
    // at its new place and must be gone from the old.
    std::vector<uint8_t> clicks = d.shot("clicks.png");
    ASSERT_EQ(clicks.size(), size_t(W * H));
    EXPECT_TRUE(arrow_at(clicks, 100, 85)) << "still up, the pointer where it was moved";
    EXPECT_FALSE(arrow_at(clicks, 179, 107));
}

TEST(ConfirmExit, KeysTypedBeforeTheDialogAreDiscarded) {
    BlipSetup setup;
    // Both keys go down with no wait between them, so the y is already typed when the dialog
    // opens. open_dialog() cannot be used, as its opening presses Esc alone.
    setup.script = "wait 220\nscreenshot title.png\ndown esc\ndown y\nwait 1\nup y\nup esc\nwait 5\nscreenshot dialog.png\n";
    BlipRun r = run_blip(setup);
    EXPECT_EQ(r.status, 124) << "the y behind the Esc did not answer\n" << r.err;
    std::vector<uint8_t> dialog = read_indexed_png(r.dir + "/dialog.png");
    ASSERT_EQ(dialog.size(), size_t(W * H));
    EXPECT_EQ(px(dialog, 69, 73), 4);
}

TEST(ConfirmExit, WithoutAMouseTheCursorSitsTopLeftAndKeysStillAnswer) {
    // Driver (280, 107) is pixel (140, 107) inside Yes, where a click ends the game when a mouse
    // is present.
    Dialog no = open_dialog("click left\nmouse 280 107\nclick left\nwait 3\nscreenshot clicked.png\npress n\nwait 3\n"
                            "screenshot after.png\n",
                            {"BLIP_MOUSE=0"});
    EXPECT_EQ(no.run.status, 124) << no.run.err;
    ASSERT_EQ(no.dialog.size(), size_t(W * H));
    EXPECT_TRUE(arrow_at(no.dialog, 0, 0));
    EXPECT_EQ(no.shot("clicked.png"), no.dialog) << "the mouse commands reach no driver";
    EXPECT_EQ(no.shot("after.png"), no.title);

    // Needs a run of its own, since the n above has already closed that dialog.
    Dialog yes = open_dialog("press y\nwait 15\npress space\nwait 5\n", {"BLIP_MOUSE=0"});
    EXPECT_EQ(yes.run.status, 0) << yes.run.err;
}

TEST(ExitScreen, AButtonEndsTheWaitForTheMouseButTheScreenStillWantsAKey) {
    // After yes by key the pointer is still in the middle of No: driver
    // (359, 107), text cell column 45, row 14, shown with its colours inverted.
    const std::string to_exit = "press y\nwait 15\ntextshot before.txt\nclick left\nwait 5\ntextshot clicked.txt\n";
    Dialog waiting = open_dialog(to_exit);
    // Status 124 shows that the click alone did not end the program.
    EXPECT_EQ(waiting.run.status, 124) << waiting.run.err;
    std::string before = read_file(waiting.run.dir + "/before.txt");
    // Cells are 8 driver units wide and high: 359 / 8 = 44 and 107 / 8 = 13 counted from zero,
    // hence 45 and 14 counted from one. The cell to the left keeps its normal colours, so the
    // cursor covers just one.
    EXPECT_EQ(textshot_attr(before, 45, 14), 0x70);
    EXPECT_EQ(textshot_attr(before, 44, 14), 0x07);
    std::string clicked = read_file(waiting.run.dir + "/clicked.txt");
    EXPECT_EQ(textshot_lines(clicked)[24].rfind("Press any key to exit", 0), 0u);

    // The same script with a space added ends with 0, so it is the key that makes the difference.
    Dialog done = open_dialog(to_exit + "press space\nwait 5\n");
    EXPECT_EQ(done.run.status, 0) << done.run.err;

    Dialog no_mouse = open_dialog("press y\nwait 15\ntextshot before.txt\n", {"BLIP_MOUSE=0"});
    EXPECT_EQ(textshot_attr(read_file(no_mouse.run.dir + "/before.txt"), 45, 14), 0x07) << "no driver, no cursor";
}

}  // namespace
