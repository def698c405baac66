// A shot or a recording that cannot be written says so, the same way for
// all three commands: "blip: script line N: cannot write FILE: why", once.
#include "tests/e2e.h"
#include "tests/small_disk.h"

#include <gtest/gtest.h>

namespace {

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct ShotCase {
    const char* name;
    std::string script;
    std::vector<std::string> messages;  // each on standard error exactly once
    bool before_power_off = true;       // reported as it happens, not when the machine stops
};

const std::string NO_FOLDER = "/no/such/folder/";

TEST(ShotErrors, EveryCommandThatCannotWriteSaysSo) {
    // A full disk: the last bytes of a small filesystem taken.
    SmallDisk disk(e2e_folder(false) + "/disk");
    if (disk.mounted) disk.fill();
    const std::string F = disk.path + "/f", FULL = "cannot write " + F + ": No space left on device";
    const ShotCase cases[] = {
        // At power-on the text screen is blank: a PNG small enough to sit in
        // the write buffer until the file is closed.
        {"small shots on a full disk", "screenshot " + F + "\ntextshot " + F + "\nwait 1\n",
         {"line 1: " + FULL, "line 2: " + FULL}},
        {"title screen on a full disk", "wait 250\nscreenshot " + F + "\n", {"line 2: " + FULL}},
        {"a short recording, failing as it is closed", "audio " + F + "\nwait 2\n", {"line 1: " + FULL}, false},
        {"a long recording, failing as it runs", "wait 20\naudio " + F + "\nwait 400\n", {"line 2: " + FULL}},
        {"a failed recording ended by the next", "audio " + F + "\nwait 300\naudio a.wav\nwait 50\n", {"line 1: " + FULL}},
        {"no such folder",
         "screenshot " + NO_FOLDER + "s.png\ntextshot " + NO_FOLDER + "t.txt\naudio " + NO_FOLDER + "a.wav\nwait 1\n",
         {"line 1: cannot write " + NO_FOLDER + "s.png: No such file or directory",
          "line 2: cannot write " + NO_FOLDER + "t.txt: No such file or directory",
          "line 3: cannot write " + NO_FOLDER + "a.wav: No such file or directory"}},
    };
    for (const ShotCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (!disk.mounted && c.script.find(F) != std::string::npos) continue;  // needs root
        BlipSetup s;
        s.script = c.script;
        BlipRun r = run_blip(s);
        EXPECT_EQ(r.status, 124) << r.err;
        for (const std::string& m : c.messages) {
            EXPECT_EQ(count(r.err, "blip: script " + m + "\n"), 1) << r.err;
            EXPECT_EQ(r.err.find(m) < r.err.find("power off"), c.before_power_off) << r.err;
        }
        EXPECT_EQ(count(r.err, "blip: script line"), int(c.messages.size())) << r.err;
        EXPECT_EQ(r.err.find("libpng"), std::string::npos) << r.err;
    }
}

// The recording after a failed one is whole: its sizes are in its header.
TEST(ShotErrors, TheRecordingAfterAFailedOneIsWhole) {
    SmallDisk disk(e2e_folder(false) + "/disk");
    if (!disk.mounted) GTEST_SKIP() << "needs a small filesystem of its own (root)";
    disk.fill();
    BlipSetup s;
    s.script = "audio " + disk.path + "/f\nwait 300\naudio a.wav\nwait 50\n";
    BlipRun r = run_blip(s);
    std::string wav = read_file(r.dir + "/a.wav");
    ASSERT_GE(wav.size(), 44u);
    auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(wav[at])) | uint32_t(uint8_t(wav[at + 1])) << 8 | uint32_t(uint8_t(wav[at + 2])) << 16 |
               uint32_t(uint8_t(wav[at + 3])) << 24;
    };
    EXPECT_GT(u32(40), 0u);
    EXPECT_EQ(wav.size(), 44 + u32(40) + (u32(40) & 1));
}

}  // namespace
