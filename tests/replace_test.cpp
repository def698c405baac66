// config.ini and blip.cfg are replaced whole through a new file beside them:
// whatever lies in the folder under the names a new file could take is never
// followed, the player's permission bits and spelling of the name stay, and
// what a killed run left is cleaned up.
#include "config/kcfg.h"
#include "game/settings.h"
#include "input/hooks.h"
#include "input/keyboard.h"
#include "input/timing.h"
#include "platform/dos/dos_machine.h"
#include "platform/dos.h"
#include "tests/machine_fixture.h"
#include "tests/settings_fixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>

namespace {

uint16_t word(const std::string& b, int at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

// The two files the program replaces, each with a file a player could have
// and the run that rewrites it with something else.
struct Writer {
    const char* name;
    std::string (*old_file)();
    void (*write)();
    bool (*is_new)(const std::string& content);
};

std::string old_config() {
    kcfg_defaults();
    return std::string(reinterpret_cast<const char*>(kcfg_image), KCFG_SIZE);
}

void write_config() {
    kcfg_init();
    kcfg_set_word(KCFG_KEY2, 0x4F);
    kcfg_write();
}

bool new_config(const std::string& b) { return b.size() == KCFG_SIZE && b.substr(0, 4) == "KCFG" && word(b, KCFG_KEY2) == 0x4F; }

std::string old_settings() { return "gravity=33\n"; }
bool new_settings(const std::string& b) {
    return b.rfind("GRAVITY=33     ; 0 to 100 approximately\r\n", 0) == 0 && b.size() > 600;
}

const Writer WRITERS[] = {
    {"config.ini", old_config, write_config, new_config},
    {"blip.cfg", old_settings, settings_read, new_settings},
};

class Replace : public ::testing::Test {
protected:
    void SetUp() override {
        machine_test_power_on();
        hooks_reset();
        pending_key = -1;
        ASSERT_FALSE(folder.path.empty());
    }
    void TearDown() override { hooks_reset(); }

    void expect_new(const Writer& w, const std::string& name) {
        struct stat st;
        ASSERT_EQ(lstat(name.c_str(), &st), 0) << name;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
        EXPECT_TRUE(w.is_new(read_file(name))) << name << " was not rewritten";
    }

    WorkFolder folder;
};

// Links, a pipe and files at the old fixed name and at names of the new
// file's pattern: the links' targets are untouched, the new file goes in
// place, and only what a killed run could have left of ours is removed.
TEST_F(Replace, NamesInTheWayAreNeverFollowed) {
    for (const Writer& w : WRITERS) {
        for (bool ordinary_tmp : {false, true}) {
            SCOPED_TRACE(std::string(w.name) + (ordinary_tmp ? ", plain .tmp file" : ", .tmp link"));
            std::string n = w.name;
            ASSERT_EQ(mkdir("elsewhere", 0755), 0);
            write_file("elsewhere/a", "outside a");
            write_file("elsewhere/b", "outside b");
            write_file(n, w.old_file());
            if (ordinary_tmp) write_file(n + ".tmp", "someone's");
            else ASSERT_EQ(symlink("elsewhere/a", (n + ".tmp").c_str()), 0);
            ASSERT_EQ(symlink("elsewhere/b", (n + ".blip-AAAAAA").c_str()), 0);
            ASSERT_EQ(symlink("elsewhere/none", (n + ".blip-zz9Zz9").c_str()), 0);
            ASSERT_EQ(symlink("/dev/full", (n + ".blip-Dev0ff").c_str()), 0);
            ASSERT_EQ(mkfifo((n + ".blip-000000").c_str(), 0644), 0);
            write_file(n + ".blip-Leftov", "half a file");
            ASSERT_EQ(mkdir((n + ".blip-folder").c_str(), 0755), 0);
            write_file(n + ".blip-long123", "not of the pattern");

            w.write();

            expect_new(w, n);
            EXPECT_EQ(read_file("elsewhere/a"), "outside a");
            EXPECT_EQ(read_file("elsewhere/b"), "outside b");
            EXPECT_FALSE(file_exists("elsewhere/none"));
            struct stat st;
            ASSERT_EQ(lstat((n + ".tmp").c_str(), &st), 0) << "the old fixed name is not ours to remove";
            EXPECT_EQ(S_ISLNK(st.st_mode), !ordinary_tmp);
            if (ordinary_tmp) {
                EXPECT_EQ(read_file(n + ".tmp"), "someone's");
            }
            EXPECT_EQ(folder.names(),
                      (std::set<std::string>{n, n + ".tmp", n + ".blip-folder", n + ".blip-long123", "elsewhere"}));
            std::filesystem::remove_all(folder.path + "/elsewhere");
            for (const std::string& left : folder.names()) std::filesystem::remove_all(folder.path + "/" + left);
        }
    }
}

// Links appear at the very names the new file is about to take, after the
// clean-up has run (as if someone raced the program): each is refused, never
// followed, and the next name is tried.
const char* racing_name;
int names_tried;
void plant_at_each_name(uint8_t* bytes, size_t n) {
    std::memset(bytes, names_tried, n);  // "AAAAAA", then "BBBBBB", ...
    std::string name = std::string(racing_name) + ".blip-" + std::string(n, char('A' + names_tried));
    const char* target = names_tried == 0 ? "elsewhere/a" : names_tried == 1 ? "elsewhere/none" : nullptr;
    if (target && symlink(target, name.c_str()) != 0) ADD_FAILURE() << "cannot plant " << name;
    ++names_tried;
}

TEST_F(Replace, ALinkRacedInAtTheNewNameIsNotFollowed) {
    for (const Writer& w : WRITERS) {
        SCOPED_TRACE(w.name);
        ASSERT_EQ(mkdir("elsewhere", 0755), 0);
        write_file("elsewhere/a", "outside a");
        write_file(w.name, w.old_file());
        racing_name = w.name;
        names_tried = 0;
        dos_fresh_source = plant_at_each_name;
        w.write();
        dos_fresh_source = nullptr;
        EXPECT_EQ(names_tried, 3);
        expect_new(w, w.name);
        EXPECT_EQ(read_file("elsewhere/a"), "outside a");
        EXPECT_FALSE(file_exists("elsewhere/none"));
        std::string n = w.name;
        EXPECT_EQ(folder.names(), (std::set<std::string>{n, n + ".blip-AAAAAA", n + ".blip-BBBBBB", "elsewhere"}));
        for (const std::string& left : folder.names()) std::filesystem::remove_all(folder.path + "/" + left);
    }
}

// Two runs in one folder: the new file another run is still writing is
// locked and stays.
TEST_F(Replace, TheNewFileOfARunStillWritingStays) {
    for (const Writer& w : WRITERS) {
        SCOPED_TRACE(w.name);
        std::string other = std::string(w.name) + ".blip-Other1";
        write_file(w.name, w.old_file());
        write_file(other, "being written");
        int fd = open(other.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(flock(fd, LOCK_EX), 0);
        w.write();
        close(fd);
        expect_new(w, w.name);
        EXPECT_EQ(read_file(other), "being written");
        EXPECT_EQ(folder.names(), (std::set<std::string>{w.name, other}));
        w.write();
        EXPECT_EQ(folder.names(), std::set<std::string>{w.name}) << "unlocked, it is a leftover";
        unlink(w.name);
    }
}

TEST_F(Replace, PermissionBitsAreKept) {
    for (const Writer& w : WRITERS) {
        for (mode_t mode : {0600, 0640, 0604, 0664, 0755}) {
            SCOPED_TRACE(std::string(w.name) + " mode " + std::to_string(mode));
            write_file(w.name, w.old_file());
            ASSERT_EQ(chmod(w.name, mode), 0);
            w.write();
            expect_new(w, w.name);
            struct stat st;
            ASSERT_EQ(stat(w.name, &st), 0);
            EXPECT_EQ(st.st_mode & 07777, mode);
            unlink(w.name);
        }
    }
}

// A file made new gets what fopen would give it: 0666 less the umask.
TEST_F(Replace, ANewFileTakesTheUmask) {
    for (const Writer& w : WRITERS) {
        for (mode_t mask : {022, 077, 002}) {
            SCOPED_TRACE(std::string(w.name) + " umask " + std::to_string(mask));
            mode_t old = umask(mask);
            w.write();
            umask(old);
            struct stat st;
            ASSERT_EQ(lstat(w.name, &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
            unlink(w.name);
        }
    }
}

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string capitalised(std::string s) {
    for (size_t i = 0; i < s.size(); ++i)
        if (i == 0 || s[i - 1] == '.') s[i] = char(std::toupper(static_cast<unsigned char>(s[i])));
    return s;
}

// DOS names have no case: the file a read finds is the one rewritten, and
// no second file appears beside it.
TEST_F(Replace, AFileInAnotherCaseIsRewrittenInPlace) {
    for (const Writer& w : WRITERS) {
        for (const std::string& name : {upper(w.name), capitalised(w.name)}) {
            SCOPED_TRACE(name);
            write_file(name, w.old_file());
            ASSERT_EQ(chmod(name.c_str(), 0640), 0);
            w.write();
            expect_new(w, name);
            EXPECT_EQ(folder.names(), std::set<std::string>{name});
            struct stat st;
            ASSERT_EQ(stat(name.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0640u);
            unlink(name.c_str());
        }
        SCOPED_TRACE(std::string(w.name) + " in both cases");
        write_file(w.name, w.old_file());
        write_file(upper(w.name), "the other one");
        w.write();
        expect_new(w, w.name);
        EXPECT_EQ(read_file(upper(w.name)), "the other one") << "the exact name wins, as a read finds it";
        EXPECT_EQ(folder.names(), (std::set<std::string>{w.name, upper(w.name)}));
        unlink(w.name);
        unlink(upper(w.name).c_str());
    }
}

// A run killed half way through writing leaves the old file as it was and
// its new file beside it; the next run's write removes that.
TEST_F(Replace, AKilledRunLeavesTheOldFileAndItsLeftoverGoes) {
    for (const Writer& w : WRITERS) {
        SCOPED_TRACE(w.name);
        std::string old = w.old_file();
        write_file(w.name, old);
        pid_t pid = fork();
        if (pid == 0) {
            DFILE* f = dos_freplace(w.name, "wb");
            if (!f) _exit(1);
            dos_fputs("half of it", f);
            dos_fflush(f);
            raise(SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(read_file(w.name), old);
        EXPECT_EQ(folder.names().size(), 2u);
        EXPECT_TRUE(has_unfinished_file(folder.path));
        w.write();
        expect_new(w, w.name);
        EXPECT_EQ(folder.names(), std::set<std::string>{w.name});
        unlink(w.name);
    }
}

// A replacement given up (closed without committing) leaves the old file.
TEST_F(Replace, AReplacementClosedUncommittedChangesNothing) {
    write_file("config.ini", "old");
    DFILE* f = dos_freplace("config.ini", "wb");
    ASSERT_NE(f, nullptr);
    dos_fputs("new", f);
    dos_fclose(f);
    EXPECT_EQ(read_file("config.ini"), "old");
    EXPECT_EQ(folder.names(), std::set<std::string>{"config.ini"});
}

}  // namespace
