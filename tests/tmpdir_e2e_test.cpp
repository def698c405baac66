// Nothing of a run stays in the temporary folder: the screen saves a popup
// keeps in a file while little memory is left are removed when the machine
// powers off, however the program ends.
#include "tests/settings_fixture.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// A folder of its own for TMPDIR, removed when the test ends.
struct PrivateTmp {
    TempDir dir{"blip-tmpdir-"};
    const std::string& path = dir.path();
    std::set<std::string> names() const {
        std::set<std::string> n;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(path, ec)) n.insert(e.path().filename().string());
        return n;
    }
};

// 181 KB leaves too little memory to keep a screen save in memory: every
// popup's save goes to a file.
const char LOW[] = "BLIP_MEM=181";
const char WAIT_TITLE[] = "wait 250\n";
const char CTRL_C[] = "down lctrl\npress c\nup lctrl\nwait 30\n";

struct EndCase {
    const char* name;
    std::string script;  // after the title screen is up
    std::vector<std::string> env;
    int status;
    const char* out;  // something standard output shows
};

TEST(TemporaryFiles, NoneIsLeftHoweverTheGameEnds) {
    const EndCase cases[] = {
        {"abort in the help viewer", "press f1\nwait 50\n", {LOW}, 10, "clue:'fv: textstrs'"},
        {"script ends in the exit dialog", "press esc\nwait 20\n", {LOW}, 124, ""},
        {"DOS's Ctrl-C end in the exit dialog", std::string("press esc\nwait 10\n") + CTRL_C,
         {LOW, "BLIP_EMS=0", "BLIP_SB=none"}, 0, "^C"},
        {"Yes in the exit dialog", "press esc\nwait 10\npress y\nwait 20\npress space\nwait 20\n", {LOW}, 0, ""},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateTmp tmp;
        ASSERT_FALSE(tmp.path.empty());
        BlipSetup s = game_run(WAIT_TITLE + c.script);
        s.env = c.env;
        s.env.push_back("TMPDIR=" + tmp.path);
        BlipRun r = run_blip(s);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_EQ(tmp.names(), std::set<std::string>{});
        EXPECT_FALSE(has_unfinished_file(r.dir));
    }
}

// The exit routine's own ways out, with a temporary file the program never
// removed: a normal end, an abort code, and a chained program that replaces
// the machine's process.
TEST(TemporaryFiles, NoneIsLeftByAnyWayOutOfTheExitRoutine) {
    struct ProbeCase {
        const char* code;
        std::vector<std::string> env;
        const char* out;
    } cases[] = {
        {"0", {}, ""},
        {"105", {"PROBE_CLUE=case"}, "clue:'case'"},
        {"0", {"AB_CHAIN=/bin/echo"}, "\n"},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(std::string(c.code) + (c.env.empty() ? "" : " " + c.env[0]));
        PrivateTmp tmp;
        ASSERT_FALSE(tmp.path.empty());
        BlipSetup s;
        s.program = BLIP_PROBE;
        s.data = false;
        s.args = {c.code};
        s.script = "wait 10\npress space\nwait 10\n";
        s.env = c.env;
        s.env.push_back("PROBE_TMPFILE=1");
        s.env.push_back("TMPDIR=" + tmp.path);
        BlipRun r = run_blip(s);
        EXPECT_EQ(r.status, std::atoi(c.code)) << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_EQ(tmp.names(), std::set<std::string>{});
    }
}

}  // namespace
