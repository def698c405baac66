// The setup screen, the help viewer and the debug console as a player (or
// a developer) meets them: keys on the title screen and in a match, text
// shots, the files left behind, and the title coming back as it was.
#include "tests/e2e.h"
#include "tests/settings_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Runs the real program through key scripts and checks what it leaves in its run folder: text
// shots, screenshots, the saved settings, printer output and debug output. Each test builds a
// script, hands it to run_blip and then compares files read back through dir_file. Text shots are
// compared as 25 rows of 80 columns, so expected rows go through padded first, and the help text
// is rebuilt from the source tree by readme_lines. A script that never quits is expected to end
// with status 124, one that quits from the title with 0.
const std::string TO_SETUP = "wait 200\npress f2\nwait 10\n";
// Both prefixes end in a newline so that further commands can be appended directly. The second
// wait gives the screen time to open before the next command acts on it.
const std::string TO_HELP = "wait 200\npress f1\nwait 10\n";

std::string dir_file(const BlipRun& run, const std::string& name) { return read_file(run.dir + "/" + name); }

// Gives exactly 80 characters: shorter text is filled with spaces and longer text is cut. An
// overlong line is therefore not noticed here, and the help test checks the lengths separately.
std::string padded(const std::string& s) { return (s + std::string(80, ' ')).substr(0, 80); }

// A text line with its tabs widened to the next multiple of four columns.
std::string expand_tabs(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\t') {
            // The do-while adds a space before it tests the column, so a tab already on a multiple
            // of four still moves on: "abcd" and a tab gives 8 columns, "ab" and a tab gives 4.
            do out += ' ';
            while (out.size() % 4 != 0);
        } else {
            out += c;
        }
    }
    return out;
}

// Splits the help text into lines as the viewer is expected to show them. A newline at the very
// end of the file adds no empty last line, because the loop stops once at reaches the size.
std::vector<std::string> readme_lines() {
    std::vector<std::string> lines;
    std::string text = read_file(std::string(BLIP_SOURCE_DIR) + "/data/readme.txt");
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        // Without a final newline nl is npos, and nl - at is still a huge count that substr clips
        // to the end of the text.
        lines.push_back(expand_tabs(text.substr(at, nl - at)));
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return lines;
}

// Width and height from a PNG's header.
std::pair<int, int> png_size(const std::string& png) {
    // The two sizes take up bytes 16 to 23, so anything shorter, such as the empty text of a
    // missing shot, gives 0 by 0 and fails the comparison without reading out of range.
    if (png.size() < 24) return {0, 0};
    auto be32 = [&](size_t o) {
        // The bytes go through uint8_t because a plain char may be signed, and a value above 127
        // would then spread its sign over the higher bits. A width of 320 is stored as 0, 0, 1,
        // 64, which is 256 + 64.
        return int(uint8_t(png[o])) << 24 | int(uint8_t(png[o + 1])) << 16 | int(uint8_t(png[o + 2])) << 8 |
               int(uint8_t(png[o + 3]));
    };
    return {be32(16), be32(20)};
}

// Returns the whole "KEY=value" piece up to the next space, or an empty string if the key is
// absent, so a missing setting fails the comparison with a readable message.
std::string setting_line(const std::string& cfg, const std::string& key) {
    size_t at = cfg.find(key + "=");
    if (at == std::string::npos) return "";
    return cfg.substr(at, cfg.find(' ', at) - at);
}

TEST(ScreensE2E, TheSetupScreenFromTheTitle) {
    BlipRun run = run_blip(game_run(TO_SETUP + "textshot setup.txt\n"));
    EXPECT_EQ(run.status, 124) << run.err;
    std::string shot = dir_file(run, "setup.txt");
    std::vector<std::string> lines = textshot_lines(shot);
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[0], padded(std::string(30, ' ') + "B L I P   S E T U P"));
    // The columns checked below follow from this row: the label starts at column 7, and the three
    // choices start at columns 30, 43 and 56, each ten characters wide.
    EXPECT_EQ(lines[4], padded("--->  Video Resolution:      320x200x16   640x480x16   800x600x16"));
    EXPECT_EQ(lines[9], padded("      Sun Status:            Absent   Present"));
    EXPECT_EQ(lines[17], padded("Select which video mode you want.  Lower resolutions run faster."));
    // textshot_attr takes column then row, both counted from 1, while lines counts from 0: row 5
    // here is lines[4].
    for (int c = 1; c <= 4; ++c) EXPECT_EQ(textshot_attr(shot, c, 5), 15) << "the marker";
    EXPECT_EQ(textshot_attr(shot, 5, 5), 10) << "the label";
    EXPECT_EQ(textshot_attr(shot, 30, 5), 11) << "320x200x16";
    EXPECT_EQ(textshot_attr(shot, 43, 5), 31) << "640x480x16, the default";
    // Column 52 is the last character of 640x480x16 (43 + 9), so the highlight has to cover the
    // choice to its end.
    EXPECT_EQ(textshot_attr(shot, 52, 5), 31);
    EXPECT_EQ(textshot_attr(shot, 56, 5), 11) << "800x600x16";
    // In the rows below, 31 is again the attribute of the chosen value, so these checks pin the
    // default settings by where the highlight sits.
    EXPECT_EQ(textshot_attr(shot, 30, 6), 31) << "player 1 Asteroids";
    EXPECT_EQ(textshot_attr(shot, 41, 7), 31) << "player 2 Pitchfork";
    EXPECT_EQ(textshot_attr(shot, 39, 11), 31) << "gravity 20: Wimpy";
    EXPECT_EQ(textshot_attr(shot, 48, 12), 31) << "sign Positive";
    EXPECT_EQ(textshot_attr(shot, 38, 14), 31) << "edge Bounce";
    EXPECT_EQ(textshot_attr(shot, 39, 15), 31) << "3 flares";
    EXPECT_EQ(textshot_attr(shot, 1, 18), 14);
    EXPECT_EQ(textshot_attr(shot, 1, 20), 9);
}

TEST(ScreensE2E, EscOnTheSetupScreenChangesNothing) {
    // The reference is the settings file of a run that only quits. Comparing whole files catches a
    // change to any setting, not just to the ones edited here.
    BlipRun plain = run_blip(game_run(QUIT_FROM_TITLE));
    BlipRun run = run_blip(game_run(TO_SETUP + "press right\npress down\npress left\npress end\npress right\n"
                                               "press esc\nwait 10\ntextshot back.txt\n" + QUIT_FROM_TITLE));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(dir_file(run, "blip.cfg"), dir_file(plain, "blip.cfg"));
}

TEST(ScreensE2E, ANewResolutionTakesTheNextMatchIntoIt) {
    // The marker starts on the resolution row with 640x480 chosen, so one Left selects 320x200.
    // Enter accepts it and Space then starts the match that is photographed.
    BlipRun run = run_blip(game_run(TO_SETUP + "press left\npress enter\nwait 40\npress space\nwait 30\n"
                                               "screenshot match.png\n"));
    EXPECT_EQ(run.status, 124) << run.err;
    EXPECT_EQ(png_size(dir_file(run, "match.png")), std::make_pair(320, 200));
    EXPECT_EQ(setting_line(dir_file(run, "blip.cfg"), "VIDMODE"), "VIDMODE=1");
}

TEST(ScreensE2E, F10AcceptsAndFiveFlaresAreZeroAtTheNextStart) {
    // End moves to the last row, the flares, which start at 3; two presses of Right make 5.
    BlipRun first = run_blip(game_run(TO_SETUP + "press end\npress right\npress right\npress f10\nwait 10\n"));
    std::string cfg = dir_file(first, "blip.cfg");
    EXPECT_EQ(setting_line(cfg, "SUNSHOTS"), "SUNSHOTS=5");
    BlipSetup again = game_run("wait 100\n");
    // The second run starts from the first one's saved file and its script only waits, so the
    // change from 5 to 0 comes from starting up and not from a key.
    again.files.push_back({"blip.cfg", cfg});
    BlipRun second = run_blip(again);
    EXPECT_EQ(setting_line(dir_file(second, "blip.cfg"), "SUNSHOTS"), "SUNSHOTS=0");
}

TEST(ScreensE2E, SetupDuringAMatch) {
    // Down goes from the resolution row to player 1's row, Left changes that choice and Enter
    // saves it, which has to show up as ONE=2 even with a match under way.
    BlipRun run = run_blip(game_run("wait 200\npress space\nwait 80\npress f2\nwait 10\ntextshot setup.txt\n"
                                    "press down\npress left\npress enter\nwait 10\n"));
    std::vector<std::string> lines = textshot_lines(dir_file(run, "setup.txt"));
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[0].substr(30, 19), "B L I P   S E T U P");
    EXPECT_EQ(setting_line(dir_file(run, "blip.cfg"), "ONE"), "ONE=2");
}

TEST(ScreensE2E, HelpFromTheTitleAndBackToTheSamePicture) {
    BlipRun run = run_blip(game_run("wait 195\nscreenshot before.png\n" + TO_HELP +
                                    "textshot help.txt\npress esc\nwait 30\nscreenshot after.png\n"));
    EXPECT_EQ(run.status, 124) << run.err;
    std::string shot = dir_file(run, "help.txt");
    std::vector<std::string> lines = textshot_lines(shot);
    std::vector<std::string> readme = readme_lines();
    ASSERT_EQ(lines.size(), 25u);
    ASSERT_GE(readme.size(), 24u);
    // The viewer gives 24 rows to the text and keeps row 25 for its key line.
    for (int r = 0; r < 24; ++r) EXPECT_EQ(lines[size_t(r)], padded(readme[size_t(r)])) << "row " << r + 1;
    EXPECT_EQ(lines[24], padded("Cursor Up/Down, ESC to Exit, P to Print (File: readme.txt)"));
    EXPECT_EQ(textshot_attr(shot, 1, 1), 0x1E);
    // Column 80 lies beyond the text, so this shows that the blank rest of a row is coloured too.
    EXPECT_EQ(textshot_attr(shot, 80, 24), 0x1E);
    EXPECT_EQ(textshot_attr(shot, 1, 25), 0x2F);
    EXPECT_EQ(textshot_attr(shot, 80, 25), 0x2F);
    std::string before = dir_file(run, "before.png"), after = dir_file(run, "after.png");
    EXPECT_EQ(png_size(after), std::make_pair(320, 200));
    // The PNG files are compared byte for byte. EXPECT_TRUE keeps a failure from printing the
    // binary contents of both.
    EXPECT_TRUE(before == after) << "the title's picture and colours are back";
}

TEST(ScreensE2E, TheHelpTextReadsToItsEnd) {
    BlipRun run = run_blip(game_run(TO_HELP + "press end\nwait 5\ntextshot end.txt\n"));
    std::vector<std::string> lines = textshot_lines(dir_file(run, "end.txt"));
    std::vector<std::string> readme = readme_lines();
    ASSERT_EQ(lines.size(), 25u);
    // The last 24 lines must fill the text rows: with 100 lines, row 0 shows readme[76] and row 23
    // shows readme[99].
    for (size_t r = 0; r < 24; ++r) EXPECT_EQ(lines[r], padded(readme[readme.size() - 24 + r])) << r;
    // padded would cut a longer line on both sides of a comparison, so the length limit of 79 is
    // checked on its own.
    for (const std::string& l : readme) EXPECT_LT(l.size(), 80u) << l;
}

TEST(ScreensE2E, PrintingTheHelpText) {
    // P only opens the box, and Enter starts the printing, so the box is shot between the two
    // keys.
    BlipRun run = run_blip(game_run(TO_HELP + "press p\nwait 5\ntextshot box.txt\npress enter\nwait 5\n"));
    std::string expected = "*** filevue printout ***\n\r";
    // Each printed line ends in line feed and then carriage return, in that order, and its tabs
    // have already been widened to spaces.
    for (const std::string& l : readme_lines()) expected += l + "\n\r";
    expected += "\f";
    EXPECT_EQ(dir_file(run, "lpt1.txt"), expected);
    std::string box = dir_file(run, "box.txt");
    EXPECT_EQ(textshot_lines(box)[10].substr(20, 40), "   Ready printer and press [Enter],     ");
    EXPECT_EQ(textshot_attr(box, 21, 10), 0x4F);
}

TEST(ScreensE2E, AMissingHelpFileIsReportedAndTheTitleComesBack) {
    BlipSetup s = game_run("wait 195\nscreenshot before.png\n" + TO_HELP +
                           "textshot missing.txt\npress space\nwait 30\nscreenshot after.png\n");
    s.data = false;
    s.files.clear();
    // The folder is filled by hand with the game's regular files, leaving out readme.txt, the file
    // under test, and blip, the program itself.
    for (const auto& e : std::filesystem::directory_iterator(BLIP_GAME_DIR)) {
        std::string name = e.path().filename().string();
        if (e.is_regular_file() && name != "readme.txt" && name != "blip")
            s.files.push_back({name, read_file(e.path().string())});
    }
    BlipRun run = run_blip(s);
    EXPECT_EQ(run.status, 124) << run.err;
    std::string shot = dir_file(run, "missing.txt");
    std::vector<std::string> lines = textshot_lines(shot);
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[0].substr(0, 36), "filevue: file 'readme.txt' not found");
    EXPECT_EQ(lines[1].substr(0, 16), "Press any key...");
    EXPECT_EQ(textshot_attr(shot, 1, 1), 0x4E);
    EXPECT_EQ(textshot_attr(shot, 1, 2), 0x4E);
    // Leaving the error message must restore the title exactly, as leaving the help text does.
    EXPECT_TRUE(dir_file(run, "before.png") == dir_file(run, "after.png"));
}

TEST(ScreensE2E, HelpDuringAMatch) {
    BlipRun run = run_blip(game_run("wait 200\npress space\nwait 80\npress f1\nwait 10\ntextshot help.txt\n"
                                    "press esc\nwait 40\nscreenshot title.png\n"));
    std::vector<std::string> lines = textshot_lines(dir_file(run, "help.txt"));
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[0], padded(readme_lines()[0]));
    // A match at the default setting runs in 640x480, so a 320x200 picture shows that Esc led to
    // the title and not back into the match.
    EXPECT_EQ(png_size(dir_file(run, "title.png")), std::make_pair(320, 200));
}

TEST(ScreensE2E, DebugFileGetsTheGraphicsLines) {
    BlipSetup s = game_run(QUIT_FROM_TITLE);
    s.env.push_back("_DEBUG=5");
    BlipRun run = run_blip(s);
    EXPECT_EQ(run.status, 0) << run.err;
    std::string out = dir_file(run, "debug.out");
    // Has to be an ASSERT, because out[0] is read next.
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], '\f');
    for (const char* line : {"graphics plane 0:", "graphics plane 1:", "graphics plane 2:", "graphics plane 3:"})
        EXPECT_NE(out.find(line), std::string::npos) << line;
    // These are inclusive limits: 0 to 639 across and 0 to 479 down for 640x480.
    EXPECT_NE(out.find("\r\n0,639,0,479\r\n"), std::string::npos);
    EXPECT_EQ(out.find("\n\n"), std::string::npos);
    // The label has 17 characters, the value 4 and the carriage return 1, which puts the line feed
    // at offset 22. As this is the first line feed in the file, no complete line may come before
    // it.
    EXPECT_EQ(out.find('\n') - out.find("graphics plane 0:"), 22u) << "graphics plane 0:XXXX then CR LF";
}

TEST(ScreensE2E, DebugToASerialTerminalOnCom2) {
    BlipSetup s = game_run(QUIT_FROM_TITLE);
    s.env.push_back("_DEBUG=4,2,9600");
    BlipRun run = run_blip(s);
    EXPECT_EQ(run.status, 0) << run.err;
    std::string term = dir_file(run, "com2.txt");
    // rfind with position 0 can only match at the start, so this tests that the output begins with
    // the terminal setup.
    EXPECT_EQ(term.rfind("\033[2J\033[0;37;40m\033[?7hgraphics plane 0:", 0), 0u);
    size_t line = term.find("graphics plane 0:");
    // Offset 21 skips the 17-character label and its 4-character value. Lines on the terminal are
    // separated by cursor moves instead of CR LF, and two moves of 6 bytes make 12.
    EXPECT_EQ(term.substr(line + 21, 12), "\033[1;1H\033[2;1H");
    // The four plane lines take rows 1 to 4, so the limits stand on row 5 and the cursor goes on
    // to row 6.
    EXPECT_NE(term.find("0,639,0,479\033[5;1H\033[6;1H"), std::string::npos);
    EXPECT_FALSE(file_exists(run.dir + "/com1.txt"));
    EXPECT_FALSE(file_exists(run.dir + "/debug.out"));
}

TEST(ScreensE2E, NoDebugSettingLeavesNoDebugFiles) {
    BlipRun run = run_blip(game_run(QUIT_FROM_TITLE));
    EXPECT_EQ(run.status, 0) << run.err;
    // Includes the printer file, which must not appear either unless something is printed.
    for (const char* f : {"debug.out", "com1.txt", "com2.txt", "lpt1.txt"}) EXPECT_FALSE(file_exists(run.dir + "/" + f)) << f;
}

}  // namespace
