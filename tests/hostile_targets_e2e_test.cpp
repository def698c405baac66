// Every file the run and the headless host write (a recording, screenshot,
// textshot, audio capture, digest) meets whatever a player or someone else
// left at its name: a link to a file outside, a dangling link, a folder, a
// FIFO, a device, a read-only folder, a full disk. Nothing outside changes,
// an old file of that name stays whole, nothing is left beside it, and a
// message says why.
#include "platform/run/recording.h"
#include "tests/e2e.h"
#include "tests/small_disk.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <thread>

namespace {

const std::string OLD = "an older file of the player's";

// How each writer is asked to write target, and how its refusal reads.
struct Writer {
    const char* name;
    void (*ask)(BlipSetup& s, const std::string& target);
    int status;          // the run's status when the file cannot be written
    const char* prefix;  // what stands before "cannot write TARGET: why" on standard error
};

const Writer WRITERS[] = {
    {"recording", [](BlipSetup& s, const std::string& t) { s.env = {"BLIP_RECORD=" + t}, s.script = "wait 40\n"; }, 2,
     "blip: BLIP_RECORD: "},
    {"screenshot", [](BlipSetup& s, const std::string& t) { s.script = "wait 1\nscreenshot " + t + "\n"; }, 124,
     "blip: script line 2: "},
    {"textshot", [](BlipSetup& s, const std::string& t) { s.script = "wait 1\ntextshot " + t + "\n"; }, 124,
     "blip: script line 2: "},
    {"audio", [](BlipSetup& s, const std::string& t) { s.script = "audio " + t + "\nwait 40\n"; }, 124,
     "blip: script line 1: "},
    {"digest", [](BlipSetup& s, const std::string& t) { s.script = "wait 1\ndigest " + t + "\n"; }, 124,
     "blip: script line 2: "},
};

// What lies at the target's name before the run.
struct Target {
    const char* name;
    const char* why;  // after "cannot write TARGET: "
};

const Target TARGETS[] = {
    {"a link to a file outside", "not a regular file (a link)"},
    {"a dangling link", "not a regular file (a link)"},
    {"a folder", "not a regular file (a folder)"},
    {"a FIFO", "not a regular file (a FIFO)"},
    {"a device", "not a regular file (a device)"},
    {"in a read-only folder", nullptr},  // Permission denied, or a read-only file system for root
    {"on a full disk", "No space left on device"},
};

TEST(HostileTargets, NothingOutsideChangesAndTheOldFileStaysWhole) {
    for (const Writer& w : WRITERS) {
        for (const Target& t : TARGETS) {
            SCOPED_TRACE(std::string(w.name) + ", " + t.name);
            std::string root = e2e_folder(false), outside = root + "/outside", place = root + "/place";
            ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
            write_file(outside + "/victim", "someone's notes");
            ASSERT_EQ(mkdir(place.c_str(), 0755), 0);
            std::string target = place + "/file";
            std::string kind = t.name;
            SmallDisk disk(root + "/disk");
            bool old_file = false;  // an older regular file is at target
            if (kind == "a link to a file outside") {
                ASSERT_EQ(symlink((outside + "/victim").c_str(), target.c_str()), 0);
            } else if (kind == "a dangling link") {
                ASSERT_EQ(symlink((outside + "/none").c_str(), target.c_str()), 0);
            } else if (kind == "a folder") {
                ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
            } else if (kind == "a FIFO") {
                ASSERT_EQ(mkfifo(target.c_str(), 0644), 0);
            } else if (kind == "a device") {
                // Made here, with the numbers of the null device: never the system's own.
                if (mknod(target.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) continue;
            } else if (kind == "in a read-only folder") {
                old_file = true;
                if (geteuid() == 0) {  // root writes into any folder: a read-only filesystem then
                    if (!disk.mounted) continue;
                    place = disk.path, target = place + "/file";
                    write_file(target, OLD);
                    ASSERT_TRUE(disk.read_only());
                } else {
                    write_file(target, OLD);
                    ASSERT_EQ(chmod(place.c_str(), 0555), 0);
                }
            } else if (kind == "on a full disk") {
                if (!disk.mounted) continue;
                old_file = true;
                place = disk.path, target = place + "/file";
                write_file(target, OLD);
                disk.fill();
            }
            std::set<std::string> before = folder_names(place);

            BlipSetup s;
            w.ask(s, target);
            BlipRun r = run_blip(s);

            EXPECT_EQ(r.status, w.status) << r.err;
            std::string message = std::string(w.prefix) + "cannot write " + target + ": ";
            size_t at = r.err.find(message);
            ASSERT_NE(at, std::string::npos) << r.err;
            if (t.why) {
                EXPECT_EQ(r.err.compare(at + message.size(), std::strlen(t.why), t.why), 0) << r.err;
            } else {
                std::string why = r.err.substr(at + message.size(), 40);
                EXPECT_TRUE(why.rfind("Permission denied", 0) == 0 || why.rfind("Read-only file system", 0) == 0) << r.err;
            }
            EXPECT_EQ(read_file(outside + "/victim"), "someone's notes");
            EXPECT_EQ(folder_names(outside), (std::set<std::string>{"victim"}));
            EXPECT_EQ(folder_names(place), before) << "nothing is left beside the target";
            struct stat st;
            ASSERT_EQ(lstat(target.c_str(), &st), 0);
            bool kept = old_file ? read_file(target) == OLD
                        : kind.find("link") != std::string::npos ? S_ISLNK(st.st_mode)
                        : kind == "a folder"                     ? S_ISDIR(st.st_mode) && folder_names(target).empty()
                        : kind == "a FIFO"                       ? S_ISFIFO(st.st_mode)
                                                                 : S_ISCHR(st.st_mode);
            EXPECT_TRUE(kept) << "what was at the name is still there, as it was";
            if (kind == "in a read-only folder" && geteuid() != 0) chmod(place.c_str(), 0755);
        }
    }
}

// An older file in a writable folder is replaced whole, with its permission
// bits, and nothing else is left beside it.
TEST(HostileTargets, AnOlderRegularFileIsReplacedWhole) {
    for (const Writer& w : WRITERS) {
        SCOPED_TRACE(w.name);
        std::string place = e2e_folder(false), target = place + "/file";
        write_file(target, OLD);
        ASSERT_EQ(chmod(target.c_str(), 0640), 0);
        BlipSetup s;
        w.ask(s, target);
        BlipRun r = run_blip(s);
        EXPECT_EQ(r.status, w.name == std::string("recording") ? 124 : w.status) << r.err;
        EXPECT_EQ(r.err.find("cannot write"), std::string::npos) << r.err;
        std::string now = read_file(target);
        EXPECT_NE(now, OLD);
        EXPECT_FALSE(now.empty());
        struct stat st;
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        EXPECT_EQ(folder_names(place), (std::set<std::string>{"file"}));
    }
}

// Two runs recording to one file at once each write a file of their own
// beside it; the one that ends last is there, whole, and nothing else is.
TEST(HostileTargets, TwoRunsRecordingToOneFileDoNotShareATemporaryFile) {
    std::string place = e2e_folder(false), target = place + "/both.rec";
    BlipRun runs[2];
    std::thread other([&] {
        BlipSetup s;
        s.env = {"BLIP_RECORD=" + target}, s.script = "wait 2000\n";
        runs[0] = run_blip(s);
    });
    BlipSetup s;
    s.env = {"BLIP_RECORD=" + target}, s.script = "wait 2100\n";
    runs[1] = run_blip(s);
    other.join();
    for (const BlipRun& r : runs) EXPECT_EQ(r.status, 124) << r.err;
    std::string bytes = read_file(target), error;
    Recording rec;
    ASSERT_TRUE(recording_parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), rec, error)) << error;
    EXPECT_TRUE(rec.ended);
    EXPECT_EQ(folder_names(place), (std::set<std::string>{"both.rec"}));
}

}  // namespace
