// Recording a run and playing it again, headless: the replay sees what the
// run saw (the same pictures at the same ticks, the same digests), leaves
// every folder as it was, and refuses recordings it cannot play before the
// program starts.
#include "platform/run/recording.h"
#include "tests/e2e.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace {

// A folder of the test's own, removed when the test ends however it ends.
struct TempDir {
    // Stays empty when mkdtemp fails; the destructor then removes nothing, so a test that needs
    // the folder has to check for an empty path first.
    std::string path;
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string t = std::string(base && *base ? base : "/tmp") + "/blip-replay-test-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so it needs a writable copy with its own
        // terminating zero.
        std::vector<char> v(t.begin(), t.end());
        v.push_back(0);
        if (mkdtemp(v.data())) path = v.data();
    }
    ~TempDir() {
        // FTW_DEPTH hands over a folder's contents before the folder itself, which remove could
        // not delete while it still held files. FTW_PHYS keeps the walk from following symbolic
        // links out of the tree.
        if (!path.empty()) nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }
    static int remove_entry(const char* p, const struct stat*, int, FTW*) { return ::remove(p); }
};

// Every file in a folder with its contents.
std::map<std::string, std::string> folder(const std::string& dir) {
    // Keyed by name, so two snapshots compared with == differ when a file was added, removed or
    // changed. A folder that cannot be opened gives an empty map.
    std::map<std::string, std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") files[name] = read_file(dir + "/" + name);
        }
        closedir(d);
    }
    return files;
}

// The script of a replay that looks at the same moments: the recording's
// script with its input taken out and the ticks of press, click and type
// kept as waits; shots go to out.
std::string looking_script(const std::string& script, const std::string& out) {
    std::istringstream in(script);
    std::string result;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string cmd, arg;
        words >> cmd;
        std::getline(words, arg);
        // Takes off only the one space that separates command and argument; further spaces belong
        // to the text and count towards the wait that replaces a type line.
        if (!arg.empty() && arg[0] == ' ') arg.erase(0, 1);
        // Each replaced line must last as long as the original or the later shots would slip: one
        // tick for a press or click, one per character for type, so "type hi" becomes "wait 2".
        // Lines such as "down 4" match no branch and vanish without a wait.
        if (cmd == "press" || cmd == "click") result += "wait 1\n";
        else if (cmd == "type") result += "wait " + std::to_string(arg.size()) + "\n";
        else if (cmd == "screenshot" || cmd == "textshot" || cmd == "digest") result += cmd + " " + out + "/" + arg + "\n";
        else if (cmd == "wait") result += line + "\n";
    }
    return result;
}

struct Recorded {
    BlipRun run;
    std::string bytes;  // the recording
};

// Runs the script with recording on and reads the finished file back from the run's folder. The
// run's status is left for the caller to check, since several tests expect one other than 0.
Recorded record(const std::string& script, std::vector<std::string> env = {}, std::vector<std::string> args = {}) {
    BlipSetup s;
    s.script = script;
    s.args = std::move(args);
    s.env = std::move(env);
    s.env.push_back("BLIP_RECORD=run.rec");
    Recorded r;
    r.run = run_blip(s);
    r.bytes = read_file(r.run.dir + "/run.rec");
    return r;
}

// The default script waits a single tick, yet callers expect the output and status of the whole
// recorded run: how long a replay lasts comes from the recording, not from the script. Arguments
// are not passed either, for the same reason.
BlipRun replay(const std::string& bytes, const std::string& script = "wait 1\n", std::vector<std::string> env = {},
               std::vector<std::pair<std::string, std::string>> files = {}) {
    BlipSetup s;
    s.script = script;
    s.env = std::move(env);
    s.env.push_back("BLIP_REPLAY=run.rec");
    // The caller's files go in beside the recording; this is how a test puts an altered data file
    // in the replay's folder.
    s.files = std::move(files);
    s.files.push_back({"run.rec", bytes});
    return run_blip(s);
}

// What a replay's folder holds before it runs: the data files, the script,
// the recording (run_blip's folder without what the program writes).
void expect_folder_untouched(const BlipRun& r) {
    // Compares names only: a file under a new name, such as blip.cfg, fails the test, while the
    // contents of the expected files are not looked at.
    for (const auto& [name, content] : folder(r.dir)) {
        bool own = name == "run.rec" || name == "script.txt" || name.find(".lcr") != std::string::npos ||
                   name.find(".db") != std::string::npos || name == "readme.txt";
        EXPECT_TRUE(own) << "the replay left " << name << " in its folder";
    }
}

bool matched(const BlipRun& r) { return r.err.find("replay matched at tick ") != std::string::npos; }

// The whole game once: logo, title, setup changes, a match in which player 1
// scores, help, the exit dialog, and the exit screen.
std::string whole_game() {
    // The shot names here are repeated in the list of the test that compares them; a shot added in
    // one place has to be added in the other.
    std::string s = "wait 200\nscreenshot title0.png\n"
                    "press f2\nwait 10\ntextshot setup.txt\npress down\npress left\npress enter\nwait 20\n"
                    "screenshot title1.png\npress space\nwait 26\n"
                    "down 2\nwait 8\nup 2\ndown 3\nwait 3\nup 3\n";
    // Eight strokes of the same key, two ticks each, so 16 ticks pass before the hit.png shot.
    for (int i = 0; i < 8; ++i) s += "down 4\nwait 1\nup 4\nwait 1\n";
    s += "screenshot hit.png\nwait 60\nscreenshot title2.png\n"
         "press f1\nwait 10\ntextshot help.txt\npress esc\nwait 30\n"
         "press esc\nwait 3\nscreenshot dialog.png\npress y\nwait 15\ntextshot exit.txt\ndigest end.txt\n"
         "press space\nwait 5\n";
    return s;
}

TEST(ReplayE2E, AReplayShowsTheSamePicturesAtTheSameTicksAndEndsTheSame) {
    std::string script = whole_game();
    Recorded rec = record(script);
    ASSERT_EQ(rec.run.status, 0) << rec.run.err;
    ASSERT_FALSE(rec.bytes.empty());
    // Taken before the replay runs and compared again at the end, to show that replaying leaves
    // the recorded run's folder alone.
    std::map<std::string, std::string> recorded_folder = folder(rec.run.dir);

    // The replay's shots go to a folder apart from its own, because expect_folder_untouched would
    // count them as files left behind.
    TempDir out;
    ASSERT_FALSE(out.path.empty());
    BlipRun r = replay(rec.bytes, looking_script(script, out.path));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(matched(r)) << r.err;
    for (const char* shot : {"title0.png", "setup.txt", "title1.png", "hit.png", "title2.png", "help.txt", "dialog.png",
                             "exit.txt", "end.txt"}) {
        // Both runs use the same file names, so a shot is compared with its namesake. The check
        // for an empty file comes first because two empty results would pass as equal.
        std::string a = read_file(rec.run.dir + "/" + shot), b = read_file(out.path + "/" + shot);
        EXPECT_FALSE(a.empty()) << shot;
        EXPECT_TRUE(a == b) << shot << " differs in the replay";
    }
    EXPECT_EQ(r.out, rec.run.out) << "the program's output";
    expect_folder_untouched(r);
    EXPECT_TRUE(folder(rec.run.dir) == recorded_folder) << "the recording's folder is as it was";
}

TEST(ReplayE2E, DigestsAreTheSameForTheSameRunAndDifferForOneKey) {
    // Makes one full run per call, with the keys placed after 231 ticks of common lead-in, and
    // returns the digest file's text.
    auto digest_of = [](const std::string& keys) {
        BlipSetup s;
        s.script = "wait 200\npress space\nwait 30\n" + keys + "wait 20\ndigest d.txt\n";
        BlipRun r = run_blip(s);
        return read_file(r.dir + "/d.txt");
    };
    // The first two runs are identical and must agree. The last puts "wait 1" where the others
    // have a press, which takes one tick too, so its digest is taken at the same tick and only the
    // key is missing.
    std::string a = digest_of("press 4\n"), b = digest_of("press 4\n"), c = digest_of("press 3\n"),
                d = digest_of("wait 1\n");
    // 32 hex digits and a newline. This has to stop the test on failure, since the loop below
    // indexes the first 32 characters.
    ASSERT_EQ(a.size(), 33u) << a;
    // The casts matter: isxdigit and isupper are undefined for a negative char.
    for (size_t i = 0; i < 32; ++i) EXPECT_TRUE(std::isxdigit(uint8_t(a[i])) && !std::isupper(uint8_t(a[i]))) << a;
    EXPECT_EQ(a.back(), '\n');
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c) << "another key";
    EXPECT_NE(a, d) << "no key";
}

TEST(ReplayE2E, AReplayThatGoesAnotherWayIsCaughtAtTheFirstCheckpoint) {
    Recorded rec = record("wait 200\npress space\nwait 40\npress 4\nwait 60\n");
    // 124 is the status of a run that is still going when its script ends, as this one is.
    ASSERT_EQ(rec.run.status, 124);
    // The recording again, its "4" (scan 05h) turned into a "3": the replay
    // runs on the same times but to another state.
    std::string other = rec.bytes;
    Recording parsed;
    std::string error;
    ASSERT_TRUE(recording_parse(reinterpret_cast<const uint8_t*>(other.data()), other.size(), parsed, error)) << error;
    std::string out = recording_header_bytes(parsed.header);
    std::string records;
    // last and ord start at 0 and the same two variables are handed to every recording_put_event
    // call, so the events have to be written in their recorded order.
    uint64_t last = 0;
    uint32_t ord = 0;
    uint32_t count = 0;
    for (RecordedEvent e : parsed.events) {
        // e is a copy, so the parsed recording stays as it was. Changing both the press and the
        // release keeps the key strokes paired.
        if (e.kind == RecordedEvent::KEY && e.scan == 0x05) e.scan = 0x04;
        // Only a DATA event refers to an entry in parsed.data; for the other kinds its index is
        // not used and no data is passed.
        recording_put_event(records, last, ord, e, e.kind == RecordedEvent::DATA ? &parsed.data[e.data] : nullptr);
        ++count;
    }
    // However many blocks the original had, the events are written back as a single one, whose
    // count must equal the number of records put in.
    out += recording_block_bytes(0, 0, count, records);
    BlipRun r = replay(out);
    // Status 3 means the replay started and then went another way; a recording refused before the
    // start gives 2.
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("replay diverged at tick "), std::string::npos) << r.err;
    // The first checkpoint after the key (tick 241, a second later at most).
    size_t at = r.err.find("replay diverged at tick ");
    if (at != std::string::npos) {
        // 24 is the length of "replay diverged at tick ", so the number is read from right behind
        // it.
        long tick = std::strtol(r.err.c_str() + at + 24, nullptr, 10);
        // The key falls at tick 241: 200 of waiting, 1 for the press of space, 40 more of waiting.
        // Checkpoints are a second apart, about 18.2 ticks, so the next one comes within 19 ticks,
        // at 260 at the latest.
        EXPECT_GT(tick, 241);
        EXPECT_LE(tick, 241 + 19);
    }
    expect_folder_untouched(r);
}

// ---- how a run ends ----------------------------------------------------------------

// The game under a headless script that never ends by itself, in a folder of
// its own; signal is sent once the recording has a few seconds of machine time.
struct Killed {
    int status = -1;
    std::string bytes, err;
};

// Starts the program directly instead of through run_blip, because the signal has to go to the
// process while it is running. dir must outlive the call's use of it; the caller owns and removes
// it.
Killed record_and_signal(int sig, const TempDir& dir) {
    Killed k;
    {
        BlipSetup probe;  // a folder with the data files, made the usual way
        // The short run serves only for its folder: the data files are copied from it and anything
        // the run itself wrote is left behind.
        probe.script = "wait 1\n";
        BlipRun prepared = run_blip(probe);
        for (const auto& [name, content] : folder(prepared.dir))
            if (name.find(".lcr") != std::string::npos || name.find(".db") != std::string::npos || name == "readme.txt")
                write_file(dir.path + "/" + name, content);
    }
    write_file(dir.path + "/script.txt", "wait 200\npress space\nwait 30\ndown 3\nwait 100000000\n");
    pid_t pid = fork();
    if (pid == 0) {
        // The child leaves only through exec or _exit. _exit runs no exit handlers and flushes no
        // stdio buffers copied from the test process, and 99 and 98 tell a failed chdir from a
        // failed exec in the status.
        if (chdir(dir.path.c_str()) != 0) _exit(99);
        int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err, 2);
        // Settings inherited from whoever runs the tests could change the machine, chain to a
        // program or turn the run into a replay, so they are cleared before the run's own are set.
        for (const char* v : {"BLIP_REPLAY", "BLIP_MEM", "BLIP_EMS", "BLIP_SB", "BLASTER", "AB_CHDIR", "AB_CHAIN"}) unsetenv(v);
        setenv("BLIP_SCRIPT", "script.txt", 1);
        setenv("BLIP_CLOCK", "10:00:00", 1);
        setenv("BLIP_RECORD", "run.rec", 1);
        // Used after the chdir, so BLIP_GAME_DIR has to be an absolute path; a relative one would
        // be looked up inside the temporary folder.
        std::string program = std::string(BLIP_GAME_DIR) + "/blip";
        execl(program.c_str(), program.c_str(), nullptr);
        _exit(98);
    }
    // Wait for a recording with some seconds in it (the header alone is ~100 bytes).
    for (int i = 0; i < 400; ++i) {
        // Polls up to 400 times at 25 ms, about 10 seconds. After that the signal is sent anyway,
        // and the caller's checks on the recording show what was missing.
        struct stat st;
        if (stat((dir.path + "/run.rec").c_str(), &st) == 0 && st.st_size > 400) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    kill(pid, sig);
    int status = 0;
    // Reaping the child before reading the files makes sure that it writes no more to them.
    waitpid(pid, &status, 0);
    // Follows the shell's convention, with death by a signal shown as 128 plus its number:
    // SIGKILL, 9, gives 137.
    k.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    k.bytes = read_file(dir.path + "/run.rec");
    k.err = read_file(dir.path + "/err.txt");
    return k;
}

TEST(ReplayE2E, EveryWayARunEndsLeavesARecordingThatPlays) {
    // status is expected twice, from the recorded run and from its replay.
    struct Ending {
        const char* name;
        std::string script;
        std::vector<std::string> args;
        int status;
    };
    const Ending endings[] = {
        {"a normal end", "wait 220\npress esc\nwait 3\npress y\nwait 15\npress space\nwait 5\n", {}, 0},
        {"power off at the end of the script", "wait 200\npress space\nwait 30\npress 4\nwait 10\n", {}, 124},
        {"the program's usage line", "wait 1\n", {"x"}, 1},
    };
    for (const Ending& e : endings) {
        Recorded rec = record(e.script, {}, e.args);
        ASSERT_EQ(rec.run.status, e.status) << e.name << ": " << rec.run.err;
        // The arguments are given to the recording only. In the usage line case the replay must
        // take "x" from the recording to end with status 1 and print the same text.
        BlipRun r = replay(rec.bytes);
        EXPECT_EQ(r.status, e.status) << e.name << ": " << r.err;
        EXPECT_TRUE(matched(r)) << e.name << ": " << r.err;
        EXPECT_EQ(r.out, rec.run.out) << e.name;
    }
}

TEST(ReplayE2E, ARunStoppedBySigintEndsItsRecordingAndReplaysToTheSameEnd) {
    TempDir dir;
    Killed k = record_and_signal(SIGINT, dir);
    // 130 is 128 plus SIGINT's number 2. The status alone does not show an orderly finish; the
    // replay matching to the end below does.
    EXPECT_EQ(k.status, 130) << k.err;
    BlipRun r = replay(k.bytes);
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_TRUE(matched(r)) << r.err;
}

TEST(ReplayE2E, AKilledRunLeavesARecordingWhosePrefixPlaysAndWhoseTearIsReported) {
    TempDir dir;
    Killed k = record_and_signal(SIGKILL, dir);
    EXPECT_EQ(k.status, 128 + SIGKILL);
    ASSERT_FALSE(k.bytes.empty()) << "the recording took its place within a second of machine time";
    // A cut inside the last block, as a kill in the middle of a write leaves it.
    for (const std::string& bytes : {k.bytes, k.bytes.substr(0, k.bytes.size() - 7)}) {
        BlipRun r = replay(bytes);
        // Without an end record there is no recorded status to return, so a replay that matches as
        // far as the recording goes ends with 0.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("ends without its end"), std::string::npos) << r.err;
        // The byte where its whole blocks end, never 0.
        Recording parsed;
        std::string error;
        // Parsing succeeds on a torn recording as well; good_bytes then tells how far its whole
        // blocks reach.
        ASSERT_TRUE(recording_parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), parsed, error)) << error;
        EXPECT_GT(parsed.good_bytes, 100u);
        // The colon closes the number, so that torn at byte 512 cannot pass for torn at byte 5120.
        EXPECT_NE(r.err.find("torn at byte " + std::to_string(parsed.good_bytes) + ":"), std::string::npos) << r.err;
        EXPECT_TRUE(matched(r)) << r.err;
        expect_folder_untouched(r);
    }
}

// ---- what a recording holds and what a replay does with it ---------------------------

TEST(ReplayE2E, ARecordingHoldsOnlyTheVariablesTheProgramReads) {
    Recorded rec = record("wait 1\n", {"SECRET_TOKEN=hunter2-do-not-record", "KBDXT=1"});
    // The variable's value and its name are searched for separately, so a leak of either one
    // fails. KBDXT=1 shows that recording the environment works at all.
    EXPECT_EQ(rec.bytes.find("hunter2"), std::string::npos);
    EXPECT_EQ(rec.bytes.find("SECRET_TOKEN"), std::string::npos);
    EXPECT_NE(rec.bytes.find("KBDXT=1"), std::string::npos);
}

TEST(ReplayE2E, AChainAndAFolderChangeInTheRecordingAreNeverActedOn) {
    TempDir elsewhere;
    std::string chain = elsewhere.path + "/chain.sh", marker = elsewhere.path + "/chained";
    write_file(chain, "#!/bin/sh\necho chained > " + marker + "\n");
    chmod(chain.c_str(), 0755);
    std::string script = "wait 220\npress esc\nwait 3\npress y\nwait 15\npress space\nwait 5\n";
    Recorded rec = record(script, {"AB_CHAIN=" + chain, "AB_CHDIR=" + elsewhere.path});
    ASSERT_EQ(rec.run.status, 0) << rec.run.err;
    // Without this the later check that no marker appeared would prove nothing, as a chain that
    // never worked would pass it too.
    ASSERT_TRUE(file_exists(marker)) << "the recorded run chained";
    ::remove(marker.c_str());
    // Taken after the marker is removed, so the folder holds just chain.sh when the replay begins.
    std::map<std::string, std::string> before = folder(elsewhere.path);

    BlipRun r = replay(rec.bytes);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(matched(r)) << r.err;
    EXPECT_NE(r.err.find("AB_CHDIR and AB_CHAIN"), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(marker)) << "nothing was run";
    EXPECT_TRUE(folder(elsewhere.path) == before) << "nothing was written where AB_CHDIR points";
    expect_folder_untouched(r);
}

TEST(ReplayE2E, AReplayScriptMayOnlyWaitAndLook) {
    Recorded rec = record("wait 10\n");
    for (const char* line : {"press space", "down 4", "up 4", "type hi", "mouse 10 10", "click left", "button left down"}) {
        BlipRun r = replay(rec.bytes, std::string("wait 5\n") + line + "\n");
        EXPECT_EQ(r.status, 2) << line;
        EXPECT_NE(r.err.find("line 2"), std::string::npos) << line << ": " << r.err;
        EXPECT_NE(r.err.find("may only wait"), std::string::npos) << line << ": " << r.err;
        EXPECT_EQ(r.out, "") << "the program never started";
        expect_folder_untouched(r);
    }
}

TEST(ReplayE2E, RecordingsThatCannotPlayAreRefusedBeforeTheProgramStarts) {
    Recorded rec = record("wait 200\npress space\nwait 30\n");
    ASSERT_EQ(rec.run.status, 124);
    std::string newer = rec.bytes;
    // Byte 8 holds the format version. Only that byte changes, so the rest of the recording is
    // still a good one and the version alone decides the refusal.
    newer[8] = char(RECORDING_VERSION + 1);
    std::string older = rec.bytes;
    older[8] = 1;
    std::string vant = read_file(rec.run.dir + "/vant.lcr");
    std::string other_vant = vant;
    // Flips bits in one byte in the middle and keeps the length, so the file's size alone cannot
    // give the difference away.
    other_vant[other_vant.size() / 2] ^= 0x55;
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::pair<std::string, std::string>> files;
        const char* message;
    };
    const Case cases[] = {
        {"wrong magic", "#!/bin/sh\necho hello\n", {}, "not a BLIP recording"},
        {"newer version", newer, {}, "made by a newer BLIP"},
        {"the first format", older, {}, "made by an older BLIP: format version 1, which this one no longer plays"},
        {"truncated header", rec.bytes.substr(0, 30), {}, "the header is cut short"},
        {"another logo", rec.bytes, {{"vant.lcr", other_vant}}, "vant.lcr differs"},
        {"empty", "", {}, "not a BLIP recording"},
    };
    for (const Case& c : cases) {
        // The altered logo is put in through c.files; the other cases leave that list empty and
        // get the usual data files.
        BlipRun r = replay(c.bytes, "wait 1\n", {}, c.files);
        EXPECT_EQ(r.status, 2) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.name;
        // The program writes blip.cfg in its folder, so the file's absence shows that it did not
        // run.
        EXPECT_FALSE(file_exists(r.dir + "/blip.cfg")) << c.name << ": the program never started";
    }
    // A data file that is missing is named too.
    BlipSetup s;
    s.script = "wait 1\n";
    // Leaves the data files out of the folder, which the replay helper has no parameter for; hence
    // the setup by hand.
    s.data = false;
    s.env = {"BLIP_REPLAY=run.rec"};
    s.files = {{"run.rec", rec.bytes}};
    BlipRun r = run_blip(s);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("not in this folder"), std::string::npos) << r.err;
}

// Recordings made to keep a replay running, or to choose how it ends: each
// is refused before the program starts, at once, with status 2 and why.
TEST(ReplayE2E, RecordingsThatWouldRunOnOrChooseTheirEndAreRefusedAtOnce) {
    Recorded rec = record("wait 30\n");
    ASSERT_EQ(rec.run.status, 124);
    Recording parsed;
    std::string error;
    ASSERT_TRUE(recording_parse(reinterpret_cast<const uint8_t*>(rec.bytes.data()), rec.bytes.size(), parsed, error)) << error;
    // Wraps chosen events in a well-formed header and a single block with the right count, so that
    // the refusal is about the events and not about damaged bytes. d is passed along with each
    // event, so lists that use it hold DATA events only.
    auto with = [&](RecordingHeader h, std::vector<RecordedEvent> events, const RecordedData* d = nullptr) {
        std::string records;
        uint64_t last = 0;
        uint32_t ord = 0;
        for (const RecordedEvent& e : events) recording_put_event(records, last, ord, e, d);
        return recording_header_bytes(h) + recording_block_bytes(0, 0, uint32_t(events.size()), records);
    };
    auto ev = [](RecordedEvent::Kind kind, uint64_t at) {
        RecordedEvent e;
        e.kind = kind, e.at_ns = at, e.scan = 0x39, e.down = true;
        return e;
    };
    // Half a second in, within the second allowed after the checkpoint at 0, so the time check
    // passes and the status 77 is what gets refused.
    RecordedEvent end = ev(RecordedEvent::END, 500000000);
    end.outside = true, end.status = 77;
    RecordedEvent data = ev(RecordedEvent::DATA, 1000);
    const RecordedData& vant = parsed.data.at(0);
    // Each copy differs from the real header in one field. In the cases below it replaces the
    // original header in front of the recording's own blocks.
    RecordingHeader other_timing = parsed.header, other_layout = parsed.header;
    other_timing.machine_timing = MACHINE_TIMING_VERSION + 1;
    other_layout.poisoned_layout = !MEM_POISONING;
    // A good header, then a 12-byte head for the first block: the letter B and eleven FFh bytes.
    std::string damaged_head = recording_header_bytes(parsed.header) + "B" + std::string(11, char(0xFF));
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"one key at 10^15 ns", with(parsed.header, {ev(RecordedEvent::KEY, 1000000000000000ull)}),
         "more than a second after the checkpoint at 0 ns"},
        {"a gap of 2^62 ns", with(parsed.header, {ev(RecordedEvent::CHECKPOINT, 1000000000), ev(RecordedEvent::KEY, 1ull << 62)}),
         "more than a second after the checkpoint at 1000000000 ns"},
        {"an end from outside with a status of its choosing", with(parsed.header, {end}), "status 77, which no stop from outside gives"},
        {"a data file named twice", with(parsed.header, {data, data}, &vant), "named a second time"},
        {"a block head damaged in the middle", damaged_head, "a block's head is not valid"},
        {"another machine timing", recording_header_bytes(other_timing) + rec.bytes.substr(recording_header_bytes(parsed.header).size()),
         "made on another version of the machine"},
        {"the other memory layout", recording_header_bytes(other_layout) + rec.bytes.substr(recording_header_bytes(parsed.header).size()),
         "whose memory layout differs"},
    };
    for (const auto& c : cases) {
        // Timed because a refusal has to come without playing: 10^15 ns is over eleven days of
        // machine time and 2^62 ns about 146 years.
        auto began = std::chrono::steady_clock::now();
        BlipRun r = replay(c.bytes);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        EXPECT_EQ(r.status, 2) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        EXPECT_LT(seconds, 10.0) << c.name;
        EXPECT_EQ(r.out, "") << c.name << ": the program never started";
        expect_folder_untouched(r);
    }
    // A FIFO as the recording: refused, not waited on for a writer.
    BlipSetup s;
    s.script = "wait 1\n";
    s.env = {"BLIP_REPLAY=fifo.rec"};
    std::string dir = e2e_folder(true);
    // Opening a FIFO for reading normally blocks until a writer opens it, and here none ever does,
    // so a replay that simply opened it would hang. It lies outside the run's own folder, which is
    // why it is named by its full path.
    ASSERT_EQ(mkfifo((dir + "/fifo.rec").c_str(), 0600), 0);
    s.env = {"BLIP_REPLAY=" + dir + "/fifo.rec"};
    BlipRun r = run_blip(s);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("fifo.rec is not a regular file"), std::string::npos) << r.err;
    // Nor is a FIFO taken as the printer, which the program would wait on.
    s.env = {"BLIP_PRINTER=" + dir + "/fifo.rec"};
    // An ordinary run this time, as the new environment no longer asks for a replay. Opening a
    // FIFO for writing would wait for a reader in the same way.
    r = run_blip(s);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("is a FIFO or a socket"), std::string::npos) << r.err;
}

// A recorded run that chained to another program ends its replay with
// status 0, as that run's machine did, whatever its end record says.
TEST(ReplayE2E, AChainedRunsReplayEndsWithTheRecordedRunsStatusNotOneTheFileChooses) {
    TempDir elsewhere;
    std::string chain = elsewhere.path + "/chain.sh";
    write_file(chain, "#!/bin/sh\nexit 0\n");
    chmod(chain.c_str(), 0755);
    Recorded rec = record("wait 220\npress esc\nwait 3\npress y\nwait 15\npress space\nwait 5\n", {"AB_CHAIN=" + chain});
    ASSERT_EQ(rec.run.status, 0) << rec.run.err;
    Recording parsed;
    std::string error;
    ASSERT_TRUE(recording_parse(reinterpret_cast<const uint8_t*>(rec.bytes.data()), rec.bytes.size(), parsed, error)) << error;
    // The end record must be the last event, or the loop below would not be changing the status
    // with which the recording closes.
    ASSERT_EQ(parsed.events.back().kind, RecordedEvent::END);
    std::string out = recording_header_bytes(parsed.header), records;
    uint64_t last = 0;
    uint32_t ord = 0;
    for (RecordedEvent e : parsed.events) {
        if (e.kind == RecordedEvent::END) e.status = 77;
        recording_put_event(records, last, ord, e, e.kind == RecordedEvent::DATA ? &parsed.data[e.data] : nullptr);
    }
    out += recording_block_bytes(0, 0, uint32_t(parsed.events.size()), records);
    // The unaltered recording must replay with 0, as a comparison for the altered one.
    EXPECT_EQ(replay(rec.bytes).status, 0);
    BlipRun r = replay(out);
    // The same 77 in an end from outside is refused before the start with status 2. Here the end
    // is the program's own, so it can only be compared once the replay gets there, and the
    // mismatch counts as a divergence.
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("replay diverged"), std::string::npos) << r.err;
}

TEST(ReplayE2E, AFailedStartLeavesAnExistingRecordingAsItWas) {
    for (const char* bad : {"BLIP_MEM=99999", "BLIP_SCRIPT=missing.txt"}) {
        BlipSetup s;
        s.script = "wait 1\n";
        s.env = {"BLIP_RECORD=run.rec", bad};
        // An old file under the recording's name shows whether a start that fails has already
        // opened or replaced it.
        s.files = {{"run.rec", "an older recording"}};
        BlipRun r = run_blip(s);
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_EQ(read_file(r.dir + "/run.rec"), "an older recording") << bad;
        // No partly written recording may stay behind either.
        EXPECT_FALSE(file_exists(r.dir + "/run.rec.part")) << bad;
    }
}

TEST(ReplayE2E, AMinuteOnTheTitleScreenTakesAFewHundredBytes) {
    // An idle minute: one checkpoint a second and nothing else.
    Recorded rec = record("wait 1092\n");
    // 1092 ticks at about 18.2 a second make 60 seconds, so some 60 checkpoints. The limit leaves
    // each about 33 bytes, even before the header is counted.
    EXPECT_LT(rec.bytes.size(), 2000u) << rec.bytes.size();
}

}  // namespace
