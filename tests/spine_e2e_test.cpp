// The program's spine seen from outside: the usage line, the missing-logo
// message, the exit routine's messages and clues, the exit screen, and the
// headless machine's own rules (power-off, malformed scripts, determinism).
#include "tests/e2e.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The game with its data files, driven by the script.
BlipSetup game(const std::string& script) {
    // The data field keeps its default here; tests that need the game without its files build
    // their own BlipSetup and set data to false.
    BlipSetup s;
    s.script = script;
    return s;
}

TEST(Usage, AnyArgumentPrintsTheUsageLineAndStartsNothing) {
    // The first element spells out its type so the plain braces after it can become the same
    // vector. The last case is one empty string, which still counts as an argument.
    for (std::vector<std::string> args : {std::vector<std::string>{"-x"}, {"a", "b"}, {""}}) {
        BlipSetup s;
        s.script = "wait 10\n";
        s.args = args;
        s.data = false;
        BlipRun r = run_blip(s);
        EXPECT_EQ(r.status, 1);
        // The output opens with the program's full path on a line of its own, so the expected text
        // is built from the game folder.
        std::string program = std::string(BLIP_GAME_DIR) + "/blip";
        EXPECT_EQ(r.out, program + "\nBLIP - no usage options. Edit BLIP.CFG for more information\n");
        EXPECT_FALSE(file_exists(r.dir + "/blip.cfg")) << "nothing is read or written";
        EXPECT_FALSE(file_exists(r.dir + "/config.ini"));
    }
}

TEST(MissingLogo, TheMessageWaitsForAKeyAndEndsWithStatus1) {
    BlipSetup s;
    s.data = false;
    // The shot comes before the key, while the message is still up. The final wait leaves time to
    // end with status 1; a script that runs out first would give 124.
    s.script = "wait 5\ntextshot shot.txt\npress space\nwait 5\n";
    BlipRun r = run_blip(s);
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> lines = textshot_lines(read_file(r.dir + "/shot.txt"));
    ASSERT_EQ(lines.size(), 25u);
    // The vector counts from 0, so this is screen row 3. The lines are 80 columns wide, and substr
    // cuts each one to the length of the expected text.
    EXPECT_EQ(lines[2].substr(0, 43), "Problem!  Unable to access file 'vant.lcr'.");
    EXPECT_EQ(lines[4].substr(0, 72), "Hint:  be sure to use the EXTRACT feature of WinZip first to extract all");
    EXPECT_NE(r.out.find("Thank you!! (Press Any Key)\n"), std::string::npos);
    EXPECT_FALSE(file_exists(r.dir + "/blip.cfg"));
}

TEST(MissingLogo, WithoutAKeyTheMachinePowersOff) {
    BlipSetup s;
    s.data = false;
    s.script = "wait 20\n";
    BlipRun r = run_blip(s);
    // 124 is the status of a machine that ran out of script, which tells this end apart from the
    // program's own 1 after a key.
    EXPECT_EQ(r.status, 124);
    EXPECT_EQ(r.err, "power off\n");
}

struct AbortCase {
    int code;
    const char* message;
};

class AbortMessages : public ::testing::TestWithParam<AbortCase> {};

TEST_P(AbortMessages, MessageCluesAndStatus) {
    const AbortCase& c = GetParam();
    BlipSetup s;
    s.program = BLIP_PROBE;
    s.data = false;
    s.script = "wait 2\n";
    // The number clue is printed as unsigned 32 bits: -2 comes out as 4294967296 - 2 = 4294967294.
    // The text clue is printed in quotes, the number without.
    s.env = {"PROBE_CLUE=the clue", "PROBE_CLUENUM=-2", "PROBE_MODE=19"};
    s.args = {std::to_string(c.code)};
    BlipRun r = run_blip(s);
    EXPECT_EQ(r.status, c.code);
    EXPECT_EQ(r.out, std::string(c.message) + "\nclue:'the clue'\nclue:4294967294");
}

// Code 7 stands for a code with no text of its own, whose message carries the number instead. The
// lambda names each case after its code, such as code140, so a code may appear once in this list:
// GoogleTest refuses duplicate names.
INSTANTIATE_TEST_SUITE_P(
    Table, AbortMessages,
    ::testing::Values(AbortCase{5, "\nno init"}, AbortCase{10, "\ninsufficient conventional ram available"},
                      AbortCase{15, "\nno mouse"}, AbortCase{30, "\nfile not found"}, AbortCase{31, "\nno match"},
                      AbortCase{40, "\nfile err"}, AbortCase{50, "\nscrn err"}, AbortCase{100, "\nLBM err"},
                      AbortCase{105, "\ngeneric err"}, AbortCase{111, "\nsvcs bad op"},
                      AbortCase{112, "\nsvcs inval struct"}, AbortCase{113, "\nsvcs misc err"},
                      AbortCase{120, "\nAIL error"}, AbortCase{130, "\nEMS error"}, AbortCase{140, "\nDB error"},
                      AbortCase{150, "\nerror:  need to run a VESA-compliant SuperVGA driver first.\nPlease check your video card disks."},
                      AbortCase{7, "\nunkn abcode = 7"}),
    [](const auto& p) { return "code" + std::to_string(p.param.code); });

TEST(Abort, TextModeComesBackBeforeTheMessage) {
    BlipSetup s;
    s.program = BLIP_PROBE;
    s.data = false;
    s.script = "wait 2\n";
    s.env = {"PROBE_MODE=19", "VEXCOLOR=31", "VEXCURSOR=1543"};
    s.args = {"105"};
    s.script = "wait 1\n";
    BlipRun r = run_blip(s);
    EXPECT_EQ(r.status, 105);
    // With neither PROBE_CLUE nor PROBE_CLUENUM set, no clue lines follow, and the whole output
    // must be the message alone.
    EXPECT_EQ(r.out, "\ngeneric err");
}

TEST(Abort, VexColorGivesTheMessagesItsColours) {
    // 255 waits for ESC after its message: the text shot sees the screen.
    BlipSetup s;
    s.program = BLIP_PROBE;
    s.data = false;
    s.env = {"VEXCOLOR=31", "VEXCURSOR=abc"};
    s.args = {"255"};
    // The a key is pressed first to show that it does not end the wait: the shot after it must
    // still find the message, and esc then lets the program finish.
    s.script = "wait 2\npress a\ntextshot shot.txt\npress esc\nwait 2\n";
    BlipRun r = run_blip(s);
    EXPECT_EQ(r.status, 255);
    std::string shot = read_file(r.dir + "/shot.txt");
    EXPECT_EQ(textshot_lines(shot)[1].substr(0, 13), "log off (esc)");
    // Attributes are asked for by column and row counted from 1, so row 2 here is lines[1] above.
    // 31 is 1 * 16 + 15: background 1, foreground 15.
    EXPECT_EQ(textshot_attr(shot, 1, 2), 31) << "white on blue";
    // A cell far from the message has the colour too, so more than the printed text is painted.
    EXPECT_EQ(textshot_attr(shot, 70, 25), 31);

    // Values that are not numbers act as atoi makes them: 0.
    s.env = {"VEXCOLOR=", "VEXCURSOR=12abc"};
    // Only the environment is replaced; the same argument and script run again, so the shot
    // catches the same message in the other colour.
    r = run_blip(s);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(textshot_attr(read_file(r.dir + "/shot.txt"), 1, 2), 0);
}

TEST(ExitScreen, FrameTextsAndAttributes) {
    BlipSetup s;
    s.program = BLIP_PROBE;
    s.data = false;
    s.args = {"20"};
    s.script = "wait 10\ntextshot shot.txt\npress space\nwait 10\n";
    BlipRun r = run_blip(s);
    EXPECT_EQ(r.status, 0);
    std::string shot = read_file(r.dir + "/shot.txt");
    std::vector<std::string> lines = textshot_lines(shot);
    ASSERT_EQ(lines.size(), 25u);
    // One corner, 78 dashes and one corner make the 80 columns. The frame takes rows 1 to 24,
    // which leaves row 25 for the prompt.
    std::string rule = "+" + std::string(78, '-') + "+";
    EXPECT_EQ(lines[0], rule);
    EXPECT_EQ(lines[23], rule);
    for (int row = 2; row <= 23; ++row) {
        EXPECT_EQ(lines[size_t(row - 1)].front(), '|') << row;
        EXPECT_EQ(lines[size_t(row - 1)].back(), '|') << row;
    }
    EXPECT_EQ(lines[1].substr(2, 27), "Thank you for playing BLIP!");
    EXPECT_EQ(lines[24].substr(0, 21), "Press any key to exit");
    EXPECT_EQ(textshot_attr(shot, 2, 1), 7);  // (1, 1) shows the mouse driver's pointer, inverted
    EXPECT_EQ(textshot_attr(shot, 3, 2), 12);
    // The text starts at column 3 and BLIP follows 22 characters later, at column 25; the
    // exclamation mark at 29 is back to 12. 139 is 128 + 11: the blink bit plus light cyan.
    EXPECT_EQ(textshot_attr(shot, 25, 2), 139) << "BLIP blinks in light cyan";
    EXPECT_EQ(textshot_attr(shot, 29, 2), 12);
    EXPECT_EQ(textshot_attr(shot, 1, 25), 15);
    EXPECT_EQ(r.out, "") << "a normal end prints no message";
}

TEST(ExitScreen, AChainedProgramRunsAfterTheExitHandlers) {
    BlipSetup s;
    s.program = BLIP_PROBE;
    s.data = false;
    s.args = {"0"};
    s.files = {{"chained.sh", "#!/bin/sh\necho chained in $(pwd)\n"}};
    s.script = "wait 10\npress space\nwait 10\n";
    s.env = {"AB_CHAIN=./chained.sh", "AB_CHDIR=."};
    BlipRun first = run_blip(s);
    // The script file is not executable: the exec fails, and the end is still normal.
    EXPECT_EQ(first.status, 0);
    // Assigning env drops the earlier entries, so each run sees just the settings listed for it.
    s.env = {"AB_CHAIN=/bin/echo", "AB_CHDIR=/"};
    BlipRun r = run_blip(s);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\n") << "echo ran with no arguments after the program ended";
    s.env = {"AB_CHAIN=/no/such/program"};
    EXPECT_EQ(run_blip(s).status, 0);
}

TEST(Headless, AMalformedScriptStopsBeforeTheProgramStarts) {
    // The bad line is the second, after a valid wait, so the refusal shows that the script is
    // checked before its first line is acted on.
    BlipSetup s = game("wait 10\npress nosuchkey\n");
    BlipRun r = run_blip(s);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("line 2"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nosuchkey"), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(r.dir + "/blip.cfg"));
}

TEST(Headless, BadMachineSettingsAreRefused) {
    for (const char* env : {"BLIP_MEM=lots", "BLIP_CLOCK=25:00:00", "BLIP_SB=A220"}) {
        BlipSetup s = game("wait 1\n");
        s.env = {env};
        BlipRun r = run_blip(s);
        EXPECT_EQ(r.status, 2) << env;
        // The error must name the variable at fault: the text before the equals sign, such as
        // BLIP_CLOCK.
        EXPECT_NE(r.err.find(std::string(env).substr(0, std::string(env).find('='))), std::string::npos) << r.err;
    }
}

TEST(ExitScreen, ConfigIniStaysWhereItWasReadWhenAbChdirMovesOn) {
    TempDir tmp("blip-chdir-");
    ASSERT_FALSE(tmp.path().empty());
    const std::string& elsewhere = tmp.path();
    // ESC, Y in the exit dialog, then a key for the exit screen.
    BlipSetup s = game("wait 200\npress esc\nwait 10\npress y\nwait 10\npress space\nwait 10\n");
    s.env = {"AB_CHDIR=" + elsewhere};
    BlipRun r = run_blip(s);
    // A normal end matters here, because a power-off would skip the exit handler that writes
    // config.ini.
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(file_exists(r.dir + "/config.ini")) << "written before the directory changes";
    EXPECT_FALSE(file_exists(elsewhere + "/config.ini"));
}

TEST(Headless, AScriptThatIsAFolderIsRefused) {
    BlipSetup s = game("wait 1\n");
    // On Linux a folder can be opened for reading and fails only when read. Taken for an empty
    // script it would end in a power-off with 124, hence the two checks below.
    s.env = {"BLIP_SCRIPT=."};
    BlipRun r = run_blip(s);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.find("power off"), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(r.dir + "/blip.cfg")) << "the program never started";
}

TEST(Headless, EmptyAndCrLfScripts) {
    BlipRun empty = run_blip(game(""));
    EXPECT_EQ(empty.status, 124) << "nothing to do: the machine powers off at once";
    EXPECT_EQ(empty.err, "power off\n");
    // A carriage return left on a line would spoil key names such as esc. Status 0 needs all three
    // keys to work, through the dialog and the exit screen.
    BlipRun crlf = run_blip(game("wait 200\r\npress esc\r\nwait 10\r\npress y\r\nwait 10\r\npress space\r\nwait 10\r\n"));
    EXPECT_EQ(crlf.status, 0) << crlf.err;
}

TEST(Headless, TheSameScriptGivesTheSameFiles) {
    // The shots fall at ticks 30, 150 and 190, one each for the logo, the title and the match.
    std::string script = "wait 30\nscreenshot logo.png\nwait 120\nscreenshot title.png\npress space\nwait 40\nscreenshot match.png\n";
    BlipRun a = run_blip(game(script));
    BlipRun b = run_blip(game(script));
    EXPECT_EQ(a.status, 124);
    for (const char* f : {"logo.png", "title.png", "match.png", "blip.cfg"}) {
        // Presence is asserted first, so that two absent files cannot pass as equal.
        ASSERT_TRUE(file_exists(a.dir + "/" + f)) << f;
        EXPECT_EQ(read_file(a.dir + "/" + f), read_file(b.dir + "/" + f)) << f;
    }
    EXPECT_EQ(a.out, b.out);
}

// Each wait counts from when the one before it was due, not from the step
// that ran it (which can come a step later), so splitting a wait moves
// nothing: the digest after the split waits is the one after one wait.
TEST(Headless, WaitsLandOnTheTickGridHoweverTheyAreSplit) {
    auto waits = [](int n, int ticks) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "wait " + std::to_string(ticks) + "\n";
        return s;
    };
    BlipRun one = run_blip(game("wait 3200\ndigest d.txt\n"));
    ASSERT_TRUE(file_exists(one.dir + "/d.txt"));
    // Every split adds up to the same 3200 ticks, for instance 1600 * 2 or 1000 + 2200, so the
    // digests can be compared directly.
    const std::pair<const char*, std::string> splits[] = {
        {"3200 waits of 1", waits(3200, 1)},
        {"1600 waits of 2", waits(1600, 2)},
        {"1000, then 2200 waits of 1", "wait 1000\n" + waits(2200, 1)},
    };
    for (const auto& [name, script] : splits) {
        BlipRun r = run_blip(game(script + "digest d.txt\n"));
        EXPECT_EQ(read_file(r.dir + "/d.txt"), read_file(one.dir + "/d.txt")) << name;
    }
}

TEST(Headless, PowerOffSkipsTheExitHandlers) {
    BlipRun r = run_blip(game("wait 200\n"));
    EXPECT_EQ(r.status, 124);
    EXPECT_EQ(r.err, "power off\n");
    EXPECT_FALSE(file_exists(r.dir + "/config.ini")) << "config.ini is written by an exit handler";
}

}  // namespace
