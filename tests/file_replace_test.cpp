// The safe way files are written (platform/core/file_replace.h), where the
// end-to-end tables cannot reach: what happens between the open and the
// rename, and a file that goes on growing after it took its place.
#include "platform/core/file_replace.h"
#include "tests/e2e.h"
#include "tests/settings_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The target does not exist at the open, so the open succeeds; each case then puts something else
// under that name before the close. The close has to notice it, fail, and remove its own new file.
TEST(FileReplace, WhatTakesTheNameBeforeTheRenameIsLeftAlone) {
    struct Case {
        const char* name;
        void (*plant)(const std::string& target, const std::string& outside);
    } cases[] = {
        {"a link", [](const std::string& t, const std::string& o) { ASSERT_EQ(symlink(o.c_str(), t.c_str()), 0); }},
        {"a folder", [](const std::string& t, const std::string&) { ASSERT_EQ(mkdir(t.c_str(), 0755), 0); }},
        {"a FIFO", [](const std::string& t, const std::string&) { ASSERT_EQ(mkfifo(t.c_str(), 0644), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The notes live in a second folder, so that the listing of dir shows only what stands at
        // the target and what the replacement might have left beside it.
        std::string dir = e2e_folder(false), target = dir + "/f", outside = e2e_folder(false) + "/notes";
        write_file(outside, "notes");
        FileReplace r;
        std::string error;
        ASSERT_TRUE(file_replace_open(r, target, error)) << error;
        file_replace_write(r, "new", 3);
        c.plant(target, outside);
        EXPECT_FALSE(file_replace_close(r, error));
        // The case's name is also the wording expected in the message, so renaming a case changes
        // what the test demands.
        EXPECT_EQ(error, "cannot write " + target + ": not a regular file (" + c.name + ")");
        EXPECT_EQ(r.f, nullptr);
        // Had the bytes gone through the planted link, they would have landed in this file.
        EXPECT_EQ(read_file(outside), "notes");
        EXPECT_EQ(folder_names(dir), (std::set<std::string>{"f"})) << "the new file is gone";
    }
}

// A recording takes its place early and goes on growing there.
TEST(FileReplace, APlacedFileGrowsInPlace) {
    std::string dir = e2e_folder(false), target = dir + "/run.rec";
    write_file(target, "older");
    // Mode 0600 differs from what a new file gets under a usual umask, so finding it at the end
    // shows that the mode was carried over from the old file.
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    FileReplace r;
    std::string error;
    ASSERT_TRUE(file_replace_open(r, target, error)) << error;
    file_replace_write(r, "head", 4);
    // The flush hands over the bytes written so far but leaves the name with the old file; only
    // the place call swaps them. Writes after that go to the same open file, now under the
    // target's name, which is why the final content is both parts joined.
    ASSERT_TRUE(file_replace_flush(r, error)) << error;
    EXPECT_EQ(read_file(target), "older") << "not placed yet";
    ASSERT_TRUE(file_replace_place(r, error)) << error;
    EXPECT_EQ(read_file(target), "head");
    file_replace_write(r, "+block", 6);
    ASSERT_TRUE(file_replace_close(r, error)) << error;
    EXPECT_EQ(read_file(target), "head+block");
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the player's permission bits stay";
    EXPECT_EQ(folder_names(dir), (std::set<std::string>{"run.rec"}));
}

TEST(FileReplace, AnAbandonedFileLeavesTheOldOneWhole) {
    std::string dir = e2e_folder(false), target = dir + "/host.ini";
    write_file(target, "scaling = smooth\n");
    FileReplace r;
    std::string error;
    ASSERT_TRUE(file_replace_open(r, target, error)) << error;
    file_replace_write(r, "half", 4);
    file_replace_abandon(r);
    // Four bytes were already written when the replacement was given up, yet neither they nor
    // their file may show.
    EXPECT_EQ(read_file(target), "scaling = smooth\n");
    EXPECT_EQ(folder_names(dir), (std::set<std::string>{"host.ini"}));
}

// Where the player could not write, or the disk is full: refused or failed
// with why, the old file whole, nothing left beside it. Run in a child that
// has no special rights, or that cannot make a file longer than 16 bytes.
TEST(FileReplace, ARefusalOrAFailureSaysWhyAndKeepsTheOldFile) {
    // A read-only file in a writable folder could still be replaced by a rename, which asks only
    // for rights on the folder, so the first case needs the file's own mode to be respected. The
    // second denies making a new file. In the third, 100 bytes meet a limit of 16, and the
    // system's words for that limit are "File too large".
    struct Case {
        const char* name;
        mode_t file_mode, folder_mode;
        bool full;
        const char* why;
    } cases[] = {
        {"a read-only file", 0444, 0777, false, "Permission denied"},
        {"a read-only folder", 0666, 0555, false, "Permission denied"},
        {"a full disk", 0666, 0777, true, "File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkFolder folder;
        ASSERT_FALSE(folder.path.empty());
        std::string target = folder.path + "/f";
        // The old content is written before either mode is tightened, since the tighter modes
        // could refuse this write as well.
        write_file(target, "kept");
        ASSERT_EQ(chmod(target.c_str(), c.file_mode), 0);
        ASSERT_EQ(chmod(folder.path.c_str(), c.folder_mode), 0);
        // This runs in a child process, whose strings and test failures do not come back to the
        // parent, so the result is packed into the exit status: 0 for a refusal with the expected
        // words, 1 if the write succeeded, 2 for other words.
        auto attempt = [&] {
            std::string error, bytes(100, 'x');
            if (file_replace_whole(target, bytes, error)) return 1;
            return error == "cannot write " + target + ": " + c.why ? 0 : 2;
        };
        int status = c.full ? run_on_full_disk(16, attempt) : run_unprivileged(attempt);
        EXPECT_EQ(status, 0);
        // Write permission returns to the folder so that its entries can be deleted afterwards.
        ASSERT_EQ(chmod(folder.path.c_str(), 0777), 0);
        EXPECT_EQ(read_file(target), "kept");
        EXPECT_EQ(folder_names(folder.path), (std::set<std::string>{"f"}));
    }
}

// The printer's and serial ports' files are appended to, and only as
// regular files.
TEST(FileReplace, AppendingTakesOnlyARegularFile) {
    std::string dir = e2e_folder(false), outside = e2e_folder(false) + "/notes";
    write_file(outside, "notes");
    // Each plant returns 0 on success. The dangling link points at a name that does not exist, so
    // an open that followed it would create that file. A FIFO without a reader blocks an ordinary
    // open for writing, so there a wrong answer could show as a hang.
    struct Case {
        const char* name;
        int (*plant)(const std::string& path, const std::string& outside);
        const char* why;  // null: appended to
    } cases[] = {
        {"a file of its own", [](const std::string& p, const std::string&) { return write_file(p, "old "), 0; }, nullptr},
        {"no file yet", [](const std::string&, const std::string&) { return 0; }, nullptr},
        {"a link", [](const std::string& p, const std::string& o) { return symlink(o.c_str(), p.c_str()); }, "(a link)"},
        {"a dangling link", [](const std::string& p, const std::string& o) { return symlink((o + "-none").c_str(), p.c_str()); },
         "(a link)"},
        {"a folder", [](const std::string& p, const std::string&) { return mkdir(p.c_str(), 0755); }, "(a folder)"},
        {"a FIFO no one reads", [](const std::string& p, const std::string&) { return mkfifo(p.c_str(), 0644); }, "(a FIFO)"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder, so the counter gives each its own name, lpt1.txt to
        // lpt6.txt.
        std::string path = dir + "/lpt" + std::to_string(++n) + ".txt", error;
        ASSERT_EQ(c.plant(path, outside), 0);
        std::FILE* f = file_append_open(path, error);
        if (!c.why) {
            std::string before = file_exists(path) ? read_file(path) : "";
            ASSERT_NE(f, nullptr) << error;
            std::fputs("printed", f);
            // The text may sit in the stream's buffer until the close, so the file is read back
            // only afterwards: "old printed" in the first case, "printed" in the second.
            EXPECT_EQ(std::fclose(f), 0);
            EXPECT_EQ(read_file(path), before + "printed");
        } else {
            EXPECT_EQ(f, nullptr);
            EXPECT_EQ(error, "cannot write " + path + ": not a regular file " + c.why);
        }
    }
    EXPECT_EQ(read_file(outside), "notes");
    EXPECT_FALSE(file_exists(outside + "-none"));
}

}  // namespace
