// config.ini: defaults, which files are taken and which discarded, records
// carried through byte for byte, the writer at exit, and files that must not
// or cannot be replaced.
#include "config/kcfg.h"
#include "input/hooks.h"
#include "input/keyboard.h"
#include "input/timing.h"
#include "platform/dos.h"
#include "tests/machine_fixture.h"
#include "tests/settings_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Checks how the 698-byte configuration image travels between config.ini and the global
// kcfg_image. The tests put a file in a work folder, let kcfg_init fill the image from it or from
// the defaults, change words where needed, call kcfg_write, and compare the bytes that come out.
// One table of record positions drives the building of valid files, the header checks and the
// blanking of headers before a comparison. The last test does the same through a run of the whole
// program, where start-up sets the key words and the exit writes the file.
struct head {
    const char* tag;
    int offset;
    uint16_t length;
};
// A length counts the record's own six header bytes, a four-byte tag and this word, so each inner
// record ends where the next begins: 6 + 12 = 18, 18 + 16 = 34, and finally 632 + 66 = 698. The
// outer KCFG header gives the size of the whole image.
const head HEADS[] = {
    {"KCFG", 0, 698}, {"VDEO", 6, 12},   {"SOUN", 18, 16},   {"KEY1", 34, 18}, {"KEY2", 52, 18},
    {"MOUS", 70, 22}, {"DIRS", 92, 406}, {"FLAG", 498, 134}, {"JOYS", 632, 66},
};

// Low byte first: BAh 02h reads as 02BAh, which is 698. The casts to uint8_t matter where char is
// signed, since a byte such as AAh would otherwise widen to a negative number.
uint16_t word(const std::string& b, int at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }
void set_word(std::string& b, int at, uint16_t v) {
    b[at] = char(v);
    b[at + 1] = char(v >> 8);
}

// The size is passed because the image holds zero bytes, and the result is a copy that later calls
// cannot change.
std::string image() { return std::string(reinterpret_cast<const char*>(kcfg_image), KCFG_SIZE); }

// A valid file as another program of the family might leave it: every header,
// and something in every payload.
std::string valid_file() {
    std::string b(698, 0);
    // As 7 is odd, the pattern repeats only after 256 bytes, so a payload moved by a few bytes
    // does not compare equal.
    for (size_t i = 0; i < b.size(); ++i) b[i] = char(i * 7 + 3);
    for (const head& h : HEADS) {
        std::memcpy(&b[h.offset], h.tag, 4);
        set_word(b, h.offset + 4, h.length);
    }
    set_word(b, KCFG_SOUN_FLAGS, 1);  // a run with ordinary sound
    std::string dirs = "C:\\GAMES\\BLIP;D:\\SAVES";
    // 98 is the first payload byte of DIRS, 92 + 6. The terminating zero is copied too, and the
    // pattern stays in the bytes behind it, so these must also pass through unchanged.
    std::memcpy(&b[98], dirs.c_str(), dirs.size() + 1);
    return b;
}

// The size check stops the indexing below from running past a short string. A failed ASSERT leaves
// only this function, so a caller that indexes the string itself needs its own check.
void expect_headers(const std::string& b) {
    ASSERT_EQ(b.size(), 698u);
    for (const head& h : HEADS) {
        EXPECT_EQ(b.substr(h.offset, 4), h.tag);
        EXPECT_EQ(word(b, h.offset + 4), h.length) << h.tag;
    }
}

int polls;
void count_poll() { ++polls; }

class KcfgFile : public ::testing::Test {
protected:
    void SetUp() override {
        machine_test_power_on();
        hooks_reset();
        pending_key = -1;
        // A byte that kcfg_init failed to set would show up as EEh instead of the expected zero.
        std::memset(kcfg_image, 0xEE, KCFG_SIZE);
        ASSERT_FALSE(folder.path.empty());
    }
    void TearDown() override { hooks_reset(); }
    WorkFolder folder;
};

TEST_F(KcfgFile, DefaultsWithoutAFile) {
    kcfg_init();
    std::string b = image();
    expect_headers(b);
    // Scan codes of the left, right, up and down arrows, Alt and Ctrl.
    const uint16_t key1[6] = {0x4B, 0x4D, 0x48, 0x50, 0x38, 0x1D};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(kcfg_key(KCFG_KEY1, i), key1[i]) << i;
        EXPECT_EQ(kcfg_key(KCFG_KEY2, i), 0) << i;
    }
    EXPECT_EQ(kcfg_word(KCFG_SOUN_FLAGS), 1);
    EXPECT_EQ(kcfg_word(KCFG_FLAG60), 1);
    EXPECT_EQ(kcfg_word(KCFG_FLAG61), 0);
    // Everything else is zero.
    std::string zero = b;
    // Blanks everything checked above, so that one comparison with zeros covers the rest. KEY2 is
    // not blanked, as its defaults are zeros.
    for (const head& h : HEADS) std::memset(&zero[h.offset], 0, 6);
    std::memset(&zero[KCFG_KEY1], 0, 12);
    set_word(zero, KCFG_SOUN_FLAGS, 0);
    set_word(zero, KCFG_FLAG60, 0);
    EXPECT_EQ(zero, std::string(698, 0));
    EXPECT_TRUE(folder.names().empty()) << "reading creates nothing";
}

TEST_F(KcfgFile, OnlyTheFirstInitRegistersTheWriter) {
    kcfg_init();
    int after_first = dos_atexit_count();
    kcfg_init();
    EXPECT_EQ(dos_atexit_count(), after_first);
}

struct FileCase {
    const char* name;
    size_t size;
    bool valid_header;
    uint16_t length_word;
    bool taken;  // the image holds the file's bytes (up to 698), zeros after
};

// The sizes 697, 698 and 699 lie around the image's own size. The length word must be 698 even in
// a 40-byte file: it states the size of the image, not that of the file on disk. A right signature
// with a wrong length is discarded, and so is the reverse.
const FileCase FILE_CASES[] = {
    {"Empty", 0, false, 0, false},
    {"ShortValid40", 40, true, 698, true},
    {"Valid697", 697, true, 698, true},
    {"Valid698", 698, true, 698, true},
    {"BadLengthWord", 698, true, 700, false},
    {"ForeignSignature", 698, false, 698, false},
    {"Longer699", 699, true, 698, true},
    {"Huge100000", 100000, true, 698, true},
    {"Text40", 40, false, 0, false},
};

class KcfgRead : public KcfgFile, public ::testing::WithParamInterface<FileCase> {};

TEST_P(KcfgRead, TakenOrDiscardedThenWrittenBack) {
    const FileCase& c = GetParam();
    std::string full = valid_file();
    std::string file;
    if (std::string(c.name) == "Text40") {
        file = "[video]\nmode=vga\n[sound]\nblaster=A220 I5\n";
        // The text is 41 bytes long, so this cuts off its last newline.
        file.resize(40, '\n');
    } else {
        for (size_t i = 0; file.size() < c.size; ++i) file += char(i < 698 ? full[i] : char(i * 13));
        if (c.size >= 6) set_word(file, 4, c.length_word);
        // Differs from the true signature in the last letter only, so a comparison of fewer than
        // four bytes would let it through.
        if (!c.valid_header && c.size >= 4) std::memcpy(&file[0], "KCFH", 4);
    }
    write_file("config.ini", file);

    kcfg_init();
    std::string b = image();
    if (c.taken) {
        // A longer file loses what follows byte 698, and a shorter one is padded: 40 bytes are
        // followed by 658 zeros.
        std::string want = file.substr(0, 698);
        want.resize(698, 0);
        EXPECT_EQ(b, want);
    } else {
        // This overwrites the image, so b had to be copied before it.
        kcfg_defaults();
        EXPECT_EQ(b, image()) << "discarded entirely: the defaults";
    }

    kcfg_set_word(KCFG_KEY1, 0x02);  // as start-up does
    kcfg_write();
    std::string written = read_file("config.ini");
    expect_headers(written);
    EXPECT_EQ(word(written, KCFG_KEY1), 0x02);
    std::string unstamped = written, had = b;
    // The headers are left out on both sides because the image may lack them: after the 40-byte
    // file the KEY2 header at 52 is zeros in the image, but complete in the written file.
    for (const head& h : HEADS) {
        std::memset(&unstamped[h.offset], 0, 6);
        std::memset(&had[h.offset], 0, 6);
    }
    set_word(had, KCFG_KEY1, 0x02);
    EXPECT_EQ(unstamped, had) << "the image goes out whole, with only its headers filled in";
    EXPECT_EQ(folder.names(), std::set<std::string>{"config.ini"});
}

// gtest accepts only letters, digits and underscores in these names, and they must be unique.
INSTANTIATE_TEST_SUITE_P(Table, KcfgRead, ::testing::ValuesIn(FILE_CASES),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(KcfgFile, UntouchedRecordsPassThroughByteForByte) {
    std::string file = valid_file();
    write_file("config.ini", file);
    kcfg_init();
    kcfg_write();
    EXPECT_EQ(read_file("config.ini"), file);
}

TEST_F(KcfgFile, ShortValidFileKeepsItsFirstRecords) {
    // 40 is 34 + 6, so the file ends just after the KEY1 header and holds none of its key words.
    std::string file = valid_file().substr(0, 40);
    write_file("config.ini", file);
    kcfg_init();
    EXPECT_EQ(image().substr(0, 40), file);
    EXPECT_EQ(image().substr(40), std::string(698 - 40, 0)) << "no KEY1 defaults either";
}

// Twelve polls first, one after the file is opened, one after it is written.
TEST_F(KcfgFile, TheWriterRunsThePollHooks) {
    kcfg_defaults();
    hook_add(count_poll);
    polls = 0;
    kcfg_write();
    EXPECT_EQ(polls, 15);
}

// ---- a file that must not or cannot be replaced ----------------------------------------

TEST_F(KcfgFile, ReadOnlyFolderKeepsTheOldFile) {
    std::string file = valid_file();
    write_file("config.ini", file);
    // Without write permission on the folder no file can be created, renamed or removed in it,
    // though config.ini itself stays writable. The code under test runs unprivileged because root
    // passes over permission bits.
    chmod(folder.path.c_str(), 0555);
    int status = run_unprivileged([] {
        kcfg_init();
        // Without a changed word the written file would equal the old one, and the comparison
        // below could not tell whether it had been replaced.
        kcfg_set_word(KCFG_KEY2, 0x4F);
        kcfg_write();
        return 0;
    });
    chmod(folder.path.c_str(), 0777);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file("config.ini"), file);
    EXPECT_EQ(folder.names(), std::set<std::string>{"config.ini"});
}

TEST_F(KcfgFile, ReadOnlyFileIsNotReplaced) {
    std::string file = valid_file();
    write_file("config.ini", file);
    // The folder stays writable here, so renaming a new file over this one would succeed: the
    // writer has to respect the file's own mode.
    chmod("config.ini", 0444);
    int status = run_unprivileged([] {
        kcfg_init();
        kcfg_set_word(KCFG_KEY2, 0x4F);
        kcfg_write();
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file("config.ini"), file);
    EXPECT_EQ(folder.names(), std::set<std::string>{"config.ini"});
}

// The disk fills up while the new file is written: the old one stays whole.
TEST_F(KcfgFile, AFailedWriteKeepsTheOldFile) {
    std::string file = valid_file();
    write_file("config.ini", file);
    int status = run_on_full_disk(100, [] {
        kcfg_init();
        kcfg_set_word(KCFG_KEY2, 0x4F);
        kcfg_write();
        return 0;
    });
    EXPECT_EQ(status, 0);
    struct stat st;
    // lstat does not follow a symbolic link, so a link left in the file's place fails the check
    // for a regular file.
    ASSERT_EQ(lstat("config.ini", &st), 0);
    ASSERT_TRUE(S_ISREG(st.st_mode)) << "the unfinished file took its place";
    EXPECT_EQ(read_file("config.ini"), file);
    EXPECT_EQ(folder.names(), std::set<std::string>{"config.ini"}) << "the unfinished file is removed";
}

// ---- the whole program: the start-up key bindings land in the file at exit --------------

struct RunCase {
    const char* name;
    std::string file;  // empty: no config.ini
    uint16_t up1, down1, up2, down2;  // the words start-up leaves alone
    bool dirs_kept;
};

// The size is right and the signature wrong, so the file is discarded for its content alone.
std::string foreign_file() { return std::string(698, 'x'); }
std::string odd_keys_file() {
    std::string b = valid_file();
    for (int i = 0; i < 12; i += 2) {
        // KEY1 and KEY2 get different values, neither of them a default, so swapped or reset
        // records would show.
        set_word(b, KCFG_KEY1 + i, 0xAAAA);
        set_word(b, KCFG_KEY2 + i, 0x5555);
    }
    return b;
}

TEST(KcfgGame, KeyWordsAfterARunWhateverTheFileHeld) {
    // With no file or a discarded one, up and down keep the defaults 48h and 50h. The short valid
    // file is taken as it is, with zeros after byte 40, so both words are 0 there.
    const RunCase cases[] = {
        {"none", "", 0x48, 0x50, 0, 0, false},
        {"foreign", foreign_file(), 0x48, 0x50, 0, 0, false},
        {"short valid", valid_file().substr(0, 40), 0, 0, 0, 0, false},
        {"odd keys", odd_keys_file(), 0xAAAA, 0xAAAA, 0x5555, 0x5555, true},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        BlipSetup s = game_run(QUIT_FROM_TITLE);
        if (!c.file.empty()) s.files.push_back({"config.ini", c.file});
        BlipRun r = run_blip(s);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string b = read_file(r.dir + "/config.ini");
        expect_headers(b);
        // expect_headers cannot end this loop's pass, and the checks below index up to the last
        // record.
        if (b.size() != 698) continue;
        // Start-up writes four of the six words. Words 2 and 3, up and down, still hold what the
        // file or the defaults gave.
        const uint16_t key1[6] = {0x02, 0x03, c.up1, c.down1, 0x04, 0x05};
        const uint16_t key2[6] = {0x4F, 0x50, c.up2, c.down2, 0x51, 0x1C};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(word(b, KCFG_KEY1 + 2 * i), key1[i]) << "KEY1 word " << i;
            EXPECT_EQ(word(b, KCFG_KEY2 + 2 * i), key2[i]) << "KEY2 word " << i;
        }
        EXPECT_EQ(word(b, KCFG_FLAG60), 1);
        EXPECT_EQ(word(b, KCFG_FLAG61), 2);
        if (c.dirs_kept) {
            EXPECT_EQ(b.substr(98, 400), c.file.substr(98, 400)) << "DIRS payload";
            EXPECT_EQ(b.substr(0, KCFG_KEY1), c.file.substr(0, KCFG_KEY1)) << "VDEO and SOUN";
            // The FLAG payload starts at 504 and flags 0 to 59 take 120 bytes, so the range ends
            // at 624. Flags 60 and 61 fill 624 to 627 and may change, and the next comparison
            // starts at 628.
            EXPECT_EQ(b.substr(70, 554), c.file.substr(70, 554)) << "MOUS, DIRS and flags 0..59";
            EXPECT_EQ(b.substr(628), c.file.substr(628)) << "flags 62, 63 and JOYS";
        } else if (c.file.size() == 40) {
            EXPECT_EQ(b.substr(0, 40), c.file) << "VDEO and SOUN kept";
        } else {
            EXPECT_EQ(word(b, KCFG_SOUN_FLAGS), 1);
        }
        EXPECT_FALSE(has_unfinished_file(r.dir));
    }
}

}  // namespace
