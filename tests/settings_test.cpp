// blip.cfg: what each kind of line does to the settings, the file written
// back, the unknown-option prompt, damaged files, and a file that must not
// or cannot be replaced.
#include "game/settings.h"
#include "input/hooks.h"
#include "input/keyboard.h"
#include "input/timing.h"
#include "platform/dos.h"
#include "tests/machine_fixture.h"
#include "tests/settings_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// The exact bytes expected when no setting differs from defaults(), so the two must change
// together. Each line pads its value until the semicolon stands in column 16, and GRAVSIGN keeps a
// blank where a minus sign would go.
const std::string DEFAULT_FILE =
    "GRAVITY=20     ; 0 to 100 approximately\r\n"
    "GRAVSIGN= 1    ; -1, 0, or 1, for gravity direction\r\n"
    "DAMPING=950    ; 0 to 1000, 1000 = no damping\r\n"
    "SUNON=1        ; 0=off, 1=on\r\n"
    "SUNDIAM=10     ; min distance of approach (affects gravity gradient)\r\n"
    "SUNSIZE=30     ; length of rays of sun\r\n"
    "SUNSHOTS=3     ; how many shots can the sun fire?\r\n"
    "EDGE=2         ; 1=wrap, 2=bounce, 3=stop, 4=graze\r\n"
    "SHOTWARP=10    ; how much more gravity affects shots than ships\r\n"
    "VIDMODE=2      ; video mode (1=320x200, 2=640x480, 3=800x600)\r\n"
    "BGCOLOR=0      ; background color 0=BLACK, 1=BLUE, 8=DARKGRAY, etc.\r\n"
    "HYPER=0        ; hyperspace enabled (0=no, 1=yes)\r\n"
    "ONE=1          ; player 1 shiptype (1=asteroids, 2=pitchfork)\r\n"
    "TWO=2          ; player 2 shiptype (1=asteroids, 2=pitchfork)\r\n";

// The asked line stands between the two halves: the head ends with the opening quote, the tail
// starts with the closing one. Joined around FOO=1 they give the complete output of one question.
const char PROMPT_HEAD[] = "Unknown option in BP.INI file:\n\n'";
const char PROMPT_TAIL[] = "'\n\nPress any key, ESC to exit...\n";

using field = int16_t game_settings::*;
// Ties a key as it is spelled in the file to the member it sets, so that the tests can loop over
// the settings and name the one that differs.
struct named_field {
    const char* name;
    field f;
};
// Holds the sixteen-bit values that have a line in the file. gravity_f, damping_f and grav_level
// have no line there and need checks of their own.
const named_field FIELDS[] = {
    {"GRAVITY", &game_settings::gravity}, {"GRAVSIGN", &game_settings::gravsign}, {"DAMPING", &game_settings::damping},
    {"SUNON", &game_settings::sunon},     {"SUNDIAM", &game_settings::sundiam},   {"SUNSIZE", &game_settings::sunsize},
    {"SUNSHOTS", &game_settings::sunshots}, {"EDGE", &game_settings::edge},      {"SHOTWARP", &game_settings::shotwarp},
    {"VIDMODE", &game_settings::vidmode}, {"BGCOLOR", &game_settings::bgcolor},   {"HYPER", &game_settings::hyper},
    {"ONE", &game_settings::one},         {"TWO", &game_settings::two},
};

// Fields not named here stay zero through the empty braces, the derived ones among them, so a test
// works out its expected gravity_f and damping_f from gravity and damping instead of taking them
// from here.
game_settings defaults() {
    game_settings s{};
    s.sunon = 1, s.sunsize = 30, s.sundiam = 10, s.sunshots = 3, s.gravsign = 1, s.gravity = 20, s.damping = 950;
    s.edge = 2, s.shotwarp = 10, s.vidmode = 2, s.bgcolor = 0, s.hyper = 0, s.one = 1, s.two = 2;
    return s;
}

// The search goes on one character after the start of a hit, so overlapping hits count as well.
int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Answers every key wait with a space (the prompt's "any key").
void answer_space() {
    // A key that is still waiting is left in place; the space goes in when the slot is empty (-1).
    if (pending_key == -1) pending_key = ' ';
}

// Puts the program's global state (settings, pending_key, the hooks) into a known condition around
// each test. File names are relative: the folder member has already made its new folder the
// working directory when SetUp runs.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        machine_test_power_on();
        hooks_reset();
        pending_key = -1;
        // The pattern makes every sixteen-bit field 0x5555 = 21845, which no case expects, so a
        // field that settings_read forgets to set shows up.
        std::memset(&settings, 0x55, sizeof settings);  // nothing left over from an earlier test
        // Comes after hooks_reset, so that the test starts with this hook. Without it a question
        // would find no key to go on with.
        hook_add(answer_space);
        // The path is empty when the folder could not be made or entered. Going on would read and
        // replace a blip.cfg in whatever directory the tests were started from.
        ASSERT_FALSE(folder.path.empty());
    }
    void TearDown() override { hooks_reset(); }

    // settings_read with its standard output.
    std::string read_settings() {
        ::testing::internal::CaptureStdout();
        settings_read();
        // Has to come before the capture ends, or text still held in the program's own output
        // buffer would be missing from the result.
        dos_fflush_stdout();
        return ::testing::internal::GetCapturedStdout();
    }

    // Built anew with the fixture object for each test and removed after TearDown, so no file
    // passes from one test to the next.
    WorkFolder folder;
};

// One row of the table: what the file holds, and what must come of it in the settings, on standard
// output and in the file written back.
struct ReadCase {
    const char* name;
    std::string input;
    bool no_file;  // no blip.cfg at all
    // Fields left out are expected at their defaults. An empty list asks for more: the file must
    // then equal DEFAULT_FILE to the byte.
    std::vector<std::pair<const char*, int16_t>> changed;  // fields that differ from the defaults
    // In the order of the questions and as they are shown, which is in capitals: "a=b" is listed
    // as "A=B".
    std::vector<std::string> prompted;                     // lines the player is asked about
    // Lines that must occur somewhere in the file; it may hold others that are not listed here.
    std::vector<std::string> written;                      // lines of the file written back
};

// An array and not a pointer, so that sizeof counts past the inner NULs. FOO=9 and BAR=1 both
// contain "=" but stand behind a NUL, so neither may raise a question.
const char NUL_LINES[] = "SUNON=0\0FOO=9\n\0BAR=1\n";

// A key matches by the start of the line, so ONEX=2 sets ONE. Numbers keep their low sixteen bits:
// 99999999999 is 0x174876E7FF, leaving 0xE7FF, which is -6145 in the field and 59391 in the file.
// SUNSHOTS keeps 4, while 5 and -2 become 0. In the long lines "HYPER=1" and 247 x's make 254
// characters, so what follows is read as a new line.
const ReadCase READ_CASES[] = {
    {"NoFile", "", true, {}, {}, {}},
    {"EmptyFile", "", false, {}, {}, {}},
    {"LowerCase", "gravity=75\n", false, {{"GRAVITY", 75}}, {}, {"GRAVITY=75     ; 0 to 100 approximately\r\n"}},
    {"KeyPrefixOnly", "ONEX=2\nTWOTWO=1\n", false, {{"ONE", 2}, {"TWO", 1}}, {}, {}},
    {"GravsignAfterGravity", "GRAVSIGN=-1\n", false, {{"GRAVSIGN", -1}}, {},
     {"GRAVSIGN=-1    ; -1, 0, or 1, for gravity direction\r\n"}},
    {"LeadingBlanksMatchNoKey", "  GRAVITY=50\n", false, {}, {"  GRAVITY=50"}, {}},
    {"Sunshots5", "SUNSHOTS=5\n", false, {{"SUNSHOTS", 0}}, {}, {}},
    {"SunshotsNegative", "SUNSHOTS=-2\n", false, {{"SUNSHOTS", 0}}, {}, {}},
    {"Sunshots4", "SUNSHOTS=4\n", false, {{"SUNSHOTS", 4}}, {}, {}},
    {"NegativeWrittenUnsigned", "GRAVITY=-5\nHYPER=-1\n", false, {{"GRAVITY", -5}, {"HYPER", -1}}, {},
     {"GRAVITY=65531  ; 0 to 100 approximately\r\n", "HYPER=65535    ; hyperspace enabled (0=no, 1=yes)\r\n"}},
    {"CommentDropped", "; my settings\nEDGE=3\n", false, {{"EDGE", 3}}, {}, {}},
    {"CommentWithEqualsAsks", "; see the readme, a=b\n", false, {}, {"; SEE THE README, A=B"}, {}},
    {"UnknownOptionDropped", "FOO=1\nVIDMODE=1\n", false, {{"VIDMODE", 1}}, {"FOO=1"}, {}},
    {"CommentAfterValue", "damping=1000 ; no damping\nSUNON=0;off\n", false, {{"DAMPING", 1000}, {"SUNON", 0}}, {}, {}},
    {"SixteenBitWrap", "GRAVITY=99999999999\n", false, {{"GRAVITY", int16_t(0xE7FF)}}, {},
     {"GRAVITY=59391  ; 0 to 100 approximately\r\n"}},
    {"SignWithoutDigits", "EDGE=-\n", false, {{"EDGE", 0}}, {}, {}},
    {"BlanksBeforeValue", "VIDMODE=  3\nBGCOLOR=\t+4\n", false, {{"VIDMODE", 3}, {"BGCOLOR", 4}}, {}, {}},
    {"CrLfAndBareLfAlike", "SUNSIZE=12\r\nSUNDIAM=7\nSHOTWARP=3", false,
     {{"SUNSIZE", 12}, {"SUNDIAM", 7}, {"SHOTWARP", 3}}, {}, {}},
    {"LastOneWins", "ONE=2\nONE=1\nTWO=1\n", false, {{"TWO", 1}}, {}, {}},
    {"NulEndsTheLine", std::string(NUL_LINES, sizeof NUL_LINES - 1), false, {{"SUNON", 0}}, {}, {}},
    {"CtrlZEndsTheFile", "EDGE=4\n\x1a" "EDGE=1\n", false, {{"EDGE", 4}}, {}, {}},
    // 254 characters, then the rest of the line as a line of its own.
    {"LongLineInPieces", "HYPER=1" + std::string(247, 'x') + "BGCOLOR=5\n", false, {{"HYPER", 1}, {"BGCOLOR", 5}}, {}, {}},
    {"LongPieceAsked", "HYPER=1" + std::string(247, 'x') + "SIZE=5\n", false, {{"HYPER", 1}}, {"SIZE=5"}, {}},
};

// Adds the table row to the existing fixture, so these cases run with the same reset state, key
// answers and folder as the single tests below.
class SettingsRead : public SettingsFile, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(SettingsRead, SettingsAndTheFileWrittenBack) {
    const ReadCase& c = GetParam();
    if (!c.no_file) write_file("blip.cfg", c.input);
    std::string out = read_settings();

    // Starts from the defaults and overwrites the listed fields, so the loop after it also catches
    // a setting that changed though its line was not in the input.
    game_settings want = defaults();
    for (auto& [name, value] : c.changed)
        for (const named_field& nf : FIELDS)
            if (std::strcmp(nf.name, name) == 0) want.*nf.f = value;
    for (const named_field& nf : FIELDS) EXPECT_EQ(settings.*nf.f, want.*nf.f) << nf.name;
    // The factors follow the signed value, not the unsigned one in the file: GRAVITY=-5 gives -5.0
    // although 65531 is written. Damping counts in thousandths, so 950 gives 0.95.
    EXPECT_EQ(settings.gravity_f, double(want.gravity));
    EXPECT_EQ(settings.damping_f, double(want.damping) / 1000.0);

    std::string expected_out;
    for (const std::string& line : c.prompted) expected_out += PROMPT_HEAD + line + PROMPT_TAIL;
    // Compares the whole output, so an extra question, a missing one or a different order fails
    // too.
    EXPECT_EQ(out, expected_out);

    std::string file = read_file("blip.cfg");
    // Together with the next count this rules out a bare LF: 14 of each means that every LF has
    // its CR.
    EXPECT_EQ(count(file, "\r\n"), 14);
    EXPECT_EQ(count(file, "\n"), 14) << "every line ends in CR LF";
    for (const std::string& line : c.written) EXPECT_NE(file.find(line), std::string::npos) << line;
    if (c.changed.empty()) {
        EXPECT_EQ(file, DEFAULT_FILE);
    }
    // Also shows that no temporary file stays behind after the replacement.
    EXPECT_EQ(folder.names(), std::set<std::string>{"blip.cfg"});

    // What was written reads back as the same settings, with nothing to ask.
    game_settings first = settings;
    // Holds for negative values as well: -5 was written as 65531, and that wraps to -5 again when
    // it is read into sixteen bits.
    EXPECT_EQ(read_settings(), "");
    for (const named_field& nf : FIELDS) EXPECT_EQ(settings.*nf.f, first.*nf.f) << nf.name;
    EXPECT_EQ(read_file("blip.cfg"), file);
}

// Names each test after its row. The test library takes letters, digits and underscores here and
// needs each name to be different.
INSTANTIATE_TEST_SUITE_P(Table, SettingsRead, ::testing::ValuesIn(READ_CASES),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Exact comparison of doubles works because 1000/1000, 0/1000 and 37 have exact values. The two
// ends of the damping range are covered.
TEST_F(SettingsFile, DerivedFactors) {
    write_file("blip.cfg", "DAMPING=1000\nGRAVITY=37\n");
    read_settings();
    EXPECT_EQ(settings.damping_f, 1.0);
    EXPECT_EQ(settings.gravity_f, 37.0);
    write_file("blip.cfg", "DAMPING=0\n");
    read_settings();
    EXPECT_EQ(settings.damping_f, 0.0);
}

// Whoever calls settings_defaults therefore has to bring the derived fields up to date separately,
// as the Setup fixture does with settings_derive.
TEST_F(SettingsFile, DefaultsLeaveTheDerivedFieldsAlone) {
    settings.grav_level = 3;
    settings.gravity_f = 1.5;
    settings_defaults();
    EXPECT_EQ(settings.grav_level, 3);
    EXPECT_EQ(settings.gravity_f, 1.5);
    EXPECT_EQ(settings.gravity, 20);
}

// Ten megabytes of noise: NUL bytes, thousands-of-characters lines, stray
// control codes. Every line with "=" and no key is asked about (and answered);
// the file comes out as the 14 lines, and reads back unchanged.
TEST_F(SettingsFile, TenMegabytesOfRandomBytes) {
    // A fixed seed gives the same bytes on every run and platform, so a failure can be repeated.
    std::mt19937 rng(1994);
    std::string noise(10u << 20, 0);
    for (char& ch : noise) {
        uint32_t r = rng();
        uint8_t b = uint8_t(r);
        if (b == 0x1A) b = 'Z';  // Ctrl-Z would end the file early
        // Chance line feeds would come about every 256 bytes and keep the lines short. They are
        // taken out so that the next step alone decides where lines end.
        if (b == '\n') b = 'N';
        // Uses higher bits than the byte itself, so the choice does not depend on its value. One
        // in 4000 of ten megabytes gives roughly 2600 lines.
        if ((r >> 8) % 4000 == 0) b = '\n';            // lines of a few thousand characters
        else if (b < 0x20 && (r >> 20) % 2) b = 0;      // many NUL bytes
        ch = char(b);
    }
    write_file("blip.cfg", noise);
    std::string out = read_settings();
    EXPECT_GT(count(out, PROMPT_HEAD), 100);
    // Each question that was begun was also printed to its end.
    EXPECT_EQ(count(out, PROMPT_HEAD), count(out, PROMPT_TAIL));
    std::string file = read_file("blip.cfg");
    EXPECT_EQ(count(file, "\r\n"), 14);
    EXPECT_EQ(file.substr(0, 8), "GRAVITY=");
    EXPECT_EQ(folder.names(), std::set<std::string>{"blip.cfg"});
    game_settings first = settings;
    EXPECT_EQ(read_settings(), "");
    for (const named_field& nf : FIELDS) EXPECT_EQ(settings.*nf.f, first.*nf.f) << nf.name;
}

// ---- a file that must not or cannot be replaced ----------------------------------------

const char PLAYERS_FILE[] = "gravity=33\n; my own notes\n";

TEST_F(SettingsFile, ReadOnlyFolderKeepsTheFileAndTheProgramRunsOn) {
    write_file("blip.cfg", PLAYERS_FILE);
    chmod(folder.path.c_str(), 0555);
    // The child works on its own copy of settings, so the value has to be checked inside it and
    // come back as the exit status. 1 means a different gravity, 97 that the rights could not be
    // dropped.
    int status = run_unprivileged([] {
        settings_read();
        return settings.gravity == 33 ? 0 : 1;
    });
    chmod(folder.path.c_str(), 0777);
    EXPECT_EQ(status, 0) << "settings_read returned with the file's values";
    EXPECT_EQ(read_file("blip.cfg"), PLAYERS_FILE);
    EXPECT_EQ(folder.names(), std::set<std::string>{"blip.cfg"});
}

TEST_F(SettingsFile, ReadOnlyFolderWithoutAFileCreatesNothing) {
    chmod(folder.path.c_str(), 0555);
    int status = run_unprivileged([] {
        settings_read();
        // 20 is the default, so the settings are usable although the file could not be created.
        return settings.gravity == 20 ? 0 : 1;
    });
    chmod(folder.path.c_str(), 0777);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(folder.names().empty());
}

TEST_F(SettingsFile, ReadOnlyFileIsNotReplaced) {
    write_file("blip.cfg", PLAYERS_FILE);
    // The folder stays writable. Renaming a new file over this one would need no right to the file
    // itself, so settings_read has to respect its mode.
    chmod("blip.cfg", 0444);
    int status = run_unprivileged([] {
        settings_read();
        return settings.gravity == 33 ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file("blip.cfg"), PLAYERS_FILE);
    struct stat st;
    ASSERT_EQ(stat("blip.cfg", &st), 0);
    // A new file with the same text would pass the comparison above; the unchanged mode speaks
    // against a replacement.
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_EQ(folder.names(), std::set<std::string>{"blip.cfg"});
}

// The disk fills up while the new file is written: the old one stays whole.
TEST_F(SettingsFile, AFailedWriteKeepsTheOldFile) {
    write_file("blip.cfg", PLAYERS_FILE);
    // 100 bytes hold little more than two of the 14 lines, so writing breaks off part of the way,
    // while the player's 26 bytes lie under the limit. Status 96 would mean that the limit could
    // not be set.
    int status = run_on_full_disk(100, [] {
        settings_read();
        return settings.gravity == 33 ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << "settings_read returned with the file's values";
    struct stat st;
    // lstat does not follow links, so a link put in the file's place would fail the next check.
    ASSERT_EQ(lstat("blip.cfg", &st), 0);
    ASSERT_TRUE(S_ISREG(st.st_mode)) << "the unfinished file took its place";
    EXPECT_EQ(read_file("blip.cfg"), PLAYERS_FILE);
    EXPECT_EQ(folder.names(), std::set<std::string>{"blip.cfg"}) << "the unfinished file is removed";
}

TEST_F(SettingsFile, AFolderInTheWayOfTheFileIsLeftAlone) {
    mkdir("blip.cfg", 0755);
    read_settings();
    // A folder has no lines to read, so the defaults apply, just as without a file.
    EXPECT_EQ(settings.gravity, 20);
    struct stat st;
    ASSERT_EQ(stat("blip.cfg", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(folder.names(), std::set<std::string>{"blip.cfg"});
}

// ---- the whole program -----------------------------------------------------------------

const char ODD_FILE[] = "gravity=40\nFOO=1\nedge=3\n";
const std::string FOO_PROMPT = std::string(PROMPT_HEAD) + "FOO=1" + PROMPT_TAIL;

TEST(SettingsGame, EscAtTheUnknownOptionEndsNormallyBeforeAnythingIsWritten) {
    // The first ESC answers the question; the space then leaves the exit screen.
    BlipSetup s = game_run("wait 30\npress esc\nwait 20\npress space\nwait 20\n");
    s.files.push_back({"blip.cfg", ODD_FILE});
    BlipRun r = run_blip(s);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, FOO_PROMPT);
    EXPECT_EQ(read_file(r.dir + "/blip.cfg"), ODD_FILE);
    EXPECT_FALSE(file_exists(r.dir + "/config.ini")) << "the machine configuration was not reached";
    EXPECT_FALSE(has_unfinished_file(r.dir));
}

TEST(SettingsGame, AnotherKeyGoesOnAndTheLineIsDropped) {
    BlipSetup s = game_run(std::string("wait 30\npress space\n") + QUIT_FROM_TITLE);
    s.files.push_back({"blip.cfg", ODD_FILE});
    BlipRun r = run_blip(s);
    EXPECT_EQ(r.status, 0) << r.err;
    // Only the start is compared, because the program runs on to the title here and may print
    // more.
    EXPECT_EQ(r.out.substr(0, FOO_PROMPT.size()), FOO_PROMPT);
    std::string file = read_file(r.dir + "/blip.cfg");
    EXPECT_EQ(file.find("FOO"), std::string::npos);
    const std::string first_line = "GRAVITY=40     ; 0 to 100 approximately\r\n";
    EXPECT_EQ(file.substr(0, first_line.size()), first_line);
    EXPECT_NE(file.find("EDGE=3         ; 1=wrap, 2=bounce, 3=stop, 4=graze\r\n"), std::string::npos);
    EXPECT_TRUE(file_exists(r.dir + "/config.ini"));
}

TEST(SettingsGame, NoFileIsCreatedWithTheDefaultsWhileTheLogoIsUp) {
    BlipRun r = run_blip(game_run("wait 40\n"));
    // The script presses no key that quits, so a normal end with status 0 is not expected.
    EXPECT_EQ(r.status, 124);
    EXPECT_EQ(read_file(r.dir + "/blip.cfg"), DEFAULT_FILE);
    EXPECT_EQ(r.out, "");
}

TEST(SettingsGame, RandomBytesAndEscAtTheFirstQuestion) {
    std::mt19937 rng(7);
    std::string noise(10u << 20, 0);
    for (char& ch : noise) {
        ch = char(rng() & 0xFF);
        // Ctrl-Z would end the file, perhaps before the first question. Turning it into "=" makes
        // a line worth asking about more likely instead.
        if (ch == 0x1A) ch = '=';
    }
    BlipSetup s = game_run("wait 30\npress esc\nwait 20\npress space\nwait 20\n");
    s.files.push_back({"blip.cfg", noise});
    BlipRun r = run_blip(s);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(r.out, PROMPT_HEAD), 1);
    // Compared inside EXPECT_TRUE so that a failure does not print ten megabytes twice.
    EXPECT_TRUE(read_file(r.dir + "/blip.cfg") == noise) << "blip.cfg was changed";
    EXPECT_FALSE(file_exists(r.dir + "/config.ini"));
}

}  // namespace
