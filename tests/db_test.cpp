// Resource databases: the index and its errors, placement in expanded and
// conventional memory by priority, decoding, locking, and the game's own
// sound-effect database.
#include "diag/abort.h"
#include "input/brk.h"
#include "memory/db.h"
#include "memory/emm.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "tests/machine_fixture.h"
#include "tests/settings_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;
// Expanded memory is handed out in units of this size, so a file of 40000 bytes takes 3 pages and
// an entry at offset 16382 with 3 bytes crosses from the first page into the second.
constexpr uint32_t PAGE = 16384;
constexpr uint32_t SFX_FLAGS = DB_ATNUM | DB_TRYEMM | DB_TOSIGNED;  // 2053

// Writes in binary mode so the data arrives byte for byte. A failed assertion returns from this
// helper only, and the calling test carries on.
void write_bytes(const std::string& path, const bytes& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

// EXPECT_EXIT compares its pattern with the child's standard error, so the child points descriptor
// 1 there first. Called inside the death statement, it leaves the parent's output alone.
void messages_to_stderr() { dup2(2, 1); }

// Fixture for one database on one emulated machine. A test may choose the memory with power_on(),
// writes the index and data with files(), loads them into db and looks at the bytes through
// read(). Power_on() has to come before db_load, because it clears db and the expanded-memory
// state.
class Db : public WorkFolder, public ::testing::Test {
protected:
    db_record db{};

    void SetUp() override { power_on(256); }
    // Starts a new machine; the default of 256 pages is 4 MB of expanded memory, and 0 gives a
    // machine without the driver. Tests that loop over machines call it again before each load,
    // since loading into a record already loaded is fatal.
    void power_on(uint32_t ems_pages, uint32_t mem_kb = 560) {
        MachineConfig cfg;
        cfg.ems_pages = ems_pages;
        cfg.mem_kb = mem_kb;
        machine_test_power_on(cfg);
        // The expanded-memory globals outlive a machine. They are cleared before emm_initialize()
        // so that handles and status from the previous machine do not carry over to the new one.
        emm_state = emm_state_t{};
        std::memset(emm_handles, 0, sizeof emm_handles);
        brk_depth = 0;
        emm_initialize();
        // The record is overwritten, not unloaded: whatever it pointed to belonged to the machine
        // just replaced.
        db = db_record{};
    }
    // The pair of files: an index with a header and the data.
    void files(const std::string& lines, const bytes& data, const std::string& name = "t") {
        // The header is 15 characters and then 0x1A, early enough to be skipped. Each index line
        // then has seven fields: name, @-number, offset in the data, a length, the coding (0
        // plain, 1 delta), a second length, and options.
        write_file(path + "/" + name + ".dbk", "test database\r\n\x1A" + lines);
        write_bytes(path + "/" + name + ".dbo", data);
    }
    // The bytes of entry n, through a lock.
    bytes read(int16_t n) {
        uint32_t len = 0;
        // The bytes are copied out before the unlock, because unlocking restores the earlier page
        // mapping and the pointer may then show other pages. A failed lock gives an empty vector,
        // and the unlock that follows does nothing.
        uint8_t* p = db_lock(&db, n, &len, 0);
        bytes b = p ? bytes(p, p + len) : bytes{};
        db_unlock(&db);
        return b;
    }
    // Counts the table slots that no index line filled; state 0 marks such a slot.
    int empty_entries() const {
        int n = 0;
        for (uint16_t i = 0; i < db.entry_count; ++i) n += db.entries[i].state == 0;
        return n;
    }
};

// A pattern that shows where every byte came from.
bytes pattern(size_t n, uint32_t seed) {
    bytes b(n);
    // Without the i / 251 term the pattern would repeat every 256 bytes, and so be the same in
    // every 16384-byte page. With it, bytes one page apart differ by 65 or 66, so data read from
    // the wrong page shows.
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t((i * 7 + seed * 13 + i / 251) & 0xFF);
    return b;
}

TEST_F(Db, HighestAtNumberSizesTheTableAndOrderDoesNotMatter) {
    // Line k describes the 10 bytes at k * 10, whatever its number: entry 40 has bytes 0 to 9 and
    // entry 3 has bytes 10 to 19. The highest number, 40, gives slots 0 to 40, and 41 less the 12
    // used leaves 29 empty.
    const int nums[] = {40, 3, 17, 0, 22, 9, 31, 5, 12, 38, 26, 1};
    std::string lines;
    for (int k = 0; k < 12; ++k)
        lines += "e" + std::to_string(nums[k]) + ",@" + std::to_string(nums[k]) + "," + std::to_string(k * 10) +
                 ",10,0,10,x\r\n";
    files(lines, pattern(120, 1));
    ASSERT_EQ(db_load(&db, "t", DB_ATNUM | DB_TRYEMM), 0);
    EXPECT_EQ(db.entry_count, 41);
    EXPECT_EQ(empty_entries(), 29);
    bytes all = pattern(120, 1);
    for (int k = 0; k < 12; ++k) {
        EXPECT_TRUE(db_exists(&db, int16_t(nums[k]))) << nums[k];
        EXPECT_EQ(read(int16_t(nums[k])), bytes(all.begin() + k * 10, all.begin() + k * 10 + 10)) << nums[k];
    }
    EXPECT_FALSE(db_exists(&db, 2));
    EXPECT_FALSE(db_exists(&db, 41));
    EXPECT_FALSE(db_exists(&db, -1));
}

TEST_F(Db, OptionsGivePriorities) {
    // The priority is the number after an i in the options, found even behind other characters as
    // in "+i200 z". Options without an i, or no options, give 0.
    files("a,@1,0,1,0,1,x\nb,@2,0,1,0,1,i3\nc,@3,0,1,0,1,+i200 z\nd,@4,0,1,0,1,\n", bytes(4, 0));
    ASSERT_EQ(db_load(&db, "t", DB_ATNUM | DB_USEEMM), 0);
    EXPECT_EQ(db.entries[1].priority, 0);
    EXPECT_EQ(db.entries[2].priority, 3);
    EXPECT_EQ(db.entries[3].priority, 200);
    EXPECT_EQ(db.entries[4].priority, 0);
}

TEST_F(Db, HeaderIsSkippedOnlyWhenItEndsEarly) {
    // The first 0x1A comes after 80 bytes: no header, the first line is an entry.
    write_file(path + "/h.dbk", "a,@1,0,2,0,2,x\n" + std::string(80, '\n') + "\x1A\nb,@2,2,2,0,2,x\n");
    write_bytes(path + "/h.dbo", {1, 2, 3, 4});
    // The extension in the name is dropped, and the load opens h.dbk and h.dbo.
    ASSERT_EQ(db_load(&db, "h.anything", DB_ATNUM | DB_TRYEMM), 0);
    EXPECT_EQ(read(1), (bytes{1, 2}));
    EXPECT_EQ(read(2), (bytes{3, 4})) << "blank lines and a line starting with 0x1A are skipped";
}

TEST_F(Db, NamesForDiagnostics) {
    files("shot,@1,0,1,0,1,x\nlost,@3,0,1,7,1,x\n", bytes(1, 0));
    // Before the load the record's flags are still zero, so names cannot be looked up by number.
    EXPECT_STREQ(db_name(&db, 1), "<no atnum>");
    ASSERT_EQ(db_load(&db, "t", DB_ATNUM | DB_TRYEMM | DB_KEEPNAMES), 0);
    EXPECT_STREQ(db_name(&db, 1), "shot");
    EXPECT_STREQ(db_name(&db, 0), "<unused>");
    // Number 3 still counted when the table was sized to 4 slots, though its line was dropped.
    // That is why 3 is unused while 4, one past the end, is a bad number.
    EXPECT_STREQ(db_name(&db, 3), "<unused>") << "an unknown type drops the entry";
    EXPECT_FALSE(db_exists(&db, 3));
    EXPECT_STREQ(db_name(&db, 4), "<bad atnum>");
    // A fresh record for each further load, because db is already loaded and loading it again
    // would end the program.
    db_record longname{};
    files(std::string(120, 'n') + ",@1,0,1,0,1,x\n", bytes(1, 0), "l");
    ASSERT_EQ(db_load(&longname, "l", DB_ATNUM | DB_TRYEMM | DB_KEEPNAMES), 0);
    EXPECT_EQ(std::string(db_name(&longname, 1)), std::string(99, 'n')) << "names are cut at 99 characters";
    db_record plain{};
    files("shot,@1,0,1,0,1,x\n", bytes(1, 0), "u");
    ASSERT_EQ(db_load(&plain, "u", DB_ATNUM | DB_TRYEMM), 0);
    EXPECT_STREQ(db_name(&plain, 1), "<undef>");
}

// One failing load: the index text and flags that go in, the exit code and message that come out.
// The message is matched as a regular expression, so special characters in it would need escaping.
struct LoadError {
    const char* what;
    std::string lines;
    uint32_t flags;
    int code;
    std::string message;
};

TEST_F(Db, BrokenIndexesAndFlagsStopTheLoad) {
    const uint32_t ok = DB_ATNUM | DB_TRYEMM;
    // Two values follow from the input. The number -3 is printed as an unsigned 32-bit value,
    // 4294967296 - 3 = 4294967293. The number 32767 asks for a table of 32768 entries, more than
    // the machine's conventional memory can give, so that case ends with the memory error, code
    // 10, and not with 140.
    const LoadError cases[] = {
        {"six fields", "a,@1,0,1,0,1,x\nshort,@2,0,1,0,1\n", ok, 140, "DB error\nclue:'short'"},
        {"no comma", "a,@1,0,1,0,1,x\njust a line\n", ok, 140, "DB error\nclue:'just a line'"},
        {"no @", "a,1,0,1,0,1,x\n", ok, 140, "DB error\nclue:'no @'"},
        {"dupe", "a,@7,0,1,0,1,x\nb,@7,0,1,0,1,x\n", ok, 140, "DB error\nclue:'dupe @-num'\nclue:7"},
        {"negative @-number", "a,@-3,0,1,0,1,x\n", ok, 140, "DB error\nclue:'negative @-num'\nclue:4294967293"},
        {"entry table too big", "a,@32767,0,1,0,1,x\n", ok, 10,
         "insufficient conventional ram available\nclue:'dbp->entries'"},
        {"without ATNUM", "a,@1,0,1,0,1,x\n", DB_TRYEMM, 140, "DB error\nclue:'must be ATNUM'"},
        {"without USEEMM", "a,@1,0,1,0,1,x\n", DB_ATNUM, 140, "DB error\nclue:'must be USEEMM'"},
    };
    for (const LoadError& c : cases) {
        files(c.lines, bytes(4, 0));
        // The load runs in a child process, so db stays unloaded in the parent and the next case
        // can use it again without a new power_on().
        EXPECT_EXIT(
            {
                messages_to_stderr();
                db_load(&db, "t", c.flags);
            },
            ::testing::ExitedWithCode(c.code), c.message)
            << c.what;
    }
}

TEST_F(Db, MissingFilesAndASecondLoadAreFatal) {
    EXPECT_EXIT(
        {
            messages_to_stderr();
            db_load(&db, "nothere.x", DB_ATNUM | DB_TRYEMM);
        },
        ::testing::ExitedWithCode(30), "file not found\nclue:'db_load: missing file\\(s\\): 'nothere.dbo' or 'nothere.dbk''");
    files("a,@1,0,1,0,1,x\n", bytes(1, 0));
    ASSERT_EQ(db_load(&db, "t", DB_ATNUM | DB_TRYEMM), 0);
    // The first load happened outside the death statement, so the child begins with a loaded
    // record and only its own call can end it.
    EXPECT_EXIT(
        {
            messages_to_stderr();
            db_load(&db, "t", DB_ATNUM | DB_TRYEMM);
        },
        ::testing::ExitedWithCode(105), "generic err\nclue:'db_load: db already loaded! \\(t\\)'");
}

// At the end of the program: which of the database's files are still open.
void report_open_files() {
    std::string open;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // The error code keeps read_symlink from throwing when a descriptor has gone since it was
        // listed. Its target is then empty and is passed over.
        std::string target = std::filesystem::read_symlink(e.path(), ec).string();
        // More than 4 characters means at least 5, so size() - 5 cannot wrap below zero. The last
        // 5 characters are the whole name "t.dbk" or "t.dbo".
        if (target.size() > 4 && (target.ends_with(".dbk") || target.ends_with(".dbo"))) open += " " + target.substr(target.size() - 5);
    }
    std::fprintf(stderr, "open:%s.\n", open.c_str());
}

// With one of the pair missing, the other is closed before the program ends.
TEST_F(Db, AMissingFileLeavesTheOtherClosed) {
    for (const char* missing : {"t.dbo", "t.dbk"}) {
        SCOPED_TRACE(missing);
        files("a,@1,0,1,0,1,x\n", bytes(1, 0));
        // files() writes the pair on every pass, so exactly one of the two is absent when the load
        // starts.
        ASSERT_EQ(std::remove((path + "/" + missing).c_str()), 0);
        // The report is registered before the load, so it runs while the fatal error is ending the
        // program. The pattern needs the full stop directly after "open:", which happens only when
        // no database file was listed.
        EXPECT_EXIT(
            {
                messages_to_stderr();
                dos_atexit(report_open_files);
                db_load(&db, "t", DB_ATNUM | DB_TRYEMM);
            },
            ::testing::ExitedWithCode(30), "open:\\.");
    }
}

// Placement should go 3, 2, 1: the 900 bytes with priority 5 come first, then of the two with
// priority 2 the one of 50 bytes before the one of 100. This is the reverse of the order in the
// index.
const char* ORDER_LINES = "small,@1,0,100,0,100,i2\nsmaller,@2,100,50,0,50,i2\nbig,@3,150,900,0,900,i5\n";

TEST_F(Db, HighestPriorityFirstThenSmallestInExpandedMemory) {
    power_on(1);  // one page: the whole file (20000 bytes) does not fit
    bytes data = pattern(20000, 3);
    files(ORDER_LINES, data);
    ASSERT_EQ(db_load(&db, "t", DB_ATNUM | DB_TRYEMM), 0);
    EXPECT_EQ(db.emm_pages, 1);
    // The entries are packed in the order they were placed, so each offset is the sum of the sizes
    // before it: 0, then 900, then 900 + 50 = 950.
    EXPECT_EQ(db.entries[3].offset, 0u);
    EXPECT_EQ(db.entries[2].offset, 900u);
    EXPECT_EQ(db.entries[1].offset, 950u);
    EXPECT_EQ(read(1), bytes(data.begin(), data.begin() + 100));
    EXPECT_EQ(read(3), bytes(data.begin() + 150, data.begin() + 1050));
}

TEST_F(Db, HighestPriorityFirstThenSmallestInConventionalMemory) {
    power_on(0);
    files(ORDER_LINES, pattern(1050, 4));
    ASSERT_EQ(db_load(&db, "t", DB_ATNUM | DB_TRYEMM), 0);
    EXPECT_EQ(db.flags & DB_USEEMM, 0u) << "cleared without expanded memory";
    ASSERT_TRUE(db.entries[1].data && db.entries[2].data && db.entries[3].data);
    // Successive allocations get rising addresses here, so comparing the pointers shows which
    // entry was placed first.
    EXPECT_LT(db.entries[3].data, db.entries[2].data);
    EXPECT_LT(db.entries[2].data, db.entries[1].data);
}

TEST_F(Db, ConventionalMemoryKeeps64000BytesFree) {
    power_on(0);
    files("big,@1,0,900,0,900,i5\nsmall,@2,900,100,0,100,i2\nsmaller,@3,1000,50,0,50,i2\n", pattern(1050, 5));
    // Leave exactly room for the entry table and 64000 + 200 bytes (and, in
    // sanitizer builds, the guard paragraphs of the spacer, the table and the
    // two entries that fit).
    uint32_t table = (4 * uint32_t(sizeof(db_entry)) + 15) / 16 * 16;
    // After the table is allocated, 64200 bytes are free. The 900 bytes of priority 5 are tried
    // first and refused. The others, rounded up to 16-byte paragraphs, take 64 + 112 = 176 of the
    // spare 200, so a refusal must not end the pass.
    void* spacer = mem_alloc(mem_total_free() - table - 64000 - 200 - 4 * MEM_GUARD_BYTES);
    ASSERT_TRUE(spacer);
    ASSERT_EQ(db_load(&db, "t", DB_ATNUM | DB_TRYEMM), 0);
    EXPECT_FALSE(db_exists(&db, 1)) << "900 bytes would leave less than 64000";
    EXPECT_TRUE(db_exists(&db, 2));
    EXPECT_TRUE(db_exists(&db, 3));
    EXPECT_GE(mem_total_free(), 64000u);
}

TEST_F(Db, ConventionalEntriesAreAtMost65500Bytes) {
    power_on(0);
    // Both entries start at offset 0, since entries may share data. The one that is a byte too
    // long has the higher priority, so it is refused for its size and not for want of room.
    files("huge,@1,0,65501,0,65501,i9\nfits,@2,0,65500,0,65500,x\n", pattern(65501, 6));
    ASSERT_EQ(db_load(&db, "t", DB_ATNUM | DB_TRYEMM), 0);
    EXPECT_FALSE(db_exists(&db, 1));
    EXPECT_TRUE(db_exists(&db, 2));
}

TEST_F(Db, WhatFitsNowhereIsLeftOut) {
    power_on(1, 100);  // one page and 100 KB
    // Entry 1 takes 10000 of the page's 16384 bytes and entry 2 no longer fits there, so it goes
    // to conventional memory. From 102400 bytes at most, 10000 and then 30000 would leave 62400,
    // so entry 3 is dropped. Entry 4 has the lowest priority but leaves more than 80000 and is
    // kept.
    files("a,@1,0,10000,0,10000,i3\nb,@2,10000,10000,0,10000,i2\nc,@3,20000,30000,0,30000,i1\n"
          "d,@4,0,10000,0,10000,x\n",
          pattern(50000, 7));
    ASSERT_EQ(db_load(&db, "t", DB_ATNUM | DB_TRYEMM), 0);
    EXPECT_TRUE(db_exists(&db, 1)) << "expanded memory";
    // A null data pointer on an existing entry means that it lives in expanded memory.
    EXPECT_TRUE(db.entries[1].data == nullptr);
    EXPECT_TRUE(db_exists(&db, 2)) << "conventional memory";
    EXPECT_TRUE(db.entries[2].data != nullptr);
    EXPECT_FALSE(db_exists(&db, 3)) << "30000 would leave less than 64000";
    EXPECT_TRUE(db_exists(&db, 4));
    bytes data = pattern(50000, 7);
    EXPECT_EQ(read(2), bytes(data.begin() + 10000, data.begin() + 20000));
}

TEST_F(Db, UseEmmOnlyWithoutExpandedMemoryLoadsNothing) {
    power_on(0);
    files("a,@1,0,1,0,1,x\n", bytes(1, 0));
    // DB_USEEMM alone does not fall back to conventional memory as DB_TRYEMM does. The load
    // returns 1, and the record stays unloaded, so lookups and locks find nothing.
    EXPECT_EQ(db_load(&db, "t", DB_ATNUM | DB_USEEMM), 1);
    EXPECT_FALSE(db.loaded);
    EXPECT_FALSE(db_exists(&db, 1));
    EXPECT_EQ(db_lock(&db, 1, nullptr, 0), nullptr);
}

TEST_F(Db, WholeFileAllocationRefusedLeavesTheRecordNotLoaded) {
    power_on(128);
    for (int i = 0; i < 63; ++i) {  // every handle the driver has
        Regs r;
        // Function 43h of the expanded-memory driver allocates the BX pages under a new handle.
        // After 63 of them, 65 of the 128 pages are still free, so the load fails for want of a
        // handle and not of memory.
        r.ax = 0x4300;
        r.bx = 1;
        int_call(0x67, r);
    }
    files("a,@1,0,1,0,1,x\n", bytes(1, 0));
    // The return value is 0 although nothing was loaded, so a caller has to look at db.loaded or
    // db_exists() to know.
    EXPECT_EQ(db_load(&db, "t", DB_ATNUM | DB_TRYEMM), 0);
    EXPECT_FALSE(db.loaded);
    EXPECT_FALSE(db_exists(&db, 1));
}

TEST_F(Db, NoHandleForThePriorityPassStopsAtTheFirstMapping) {
    power_on(100);
    for (int i = 0; i < 63; ++i) {  // every handle, leaving 37 pages free
        Regs r;
        r.ax = 0x4300;
        r.bx = 1;
        int_call(0x67, r);
    }
    // The data needs 38 pages and 37 are free, so the whole-file way is ruled out before a handle
    // is asked for. The priority pass then has no handle, and the -1 it holds appears as 65535 in
    // the message.
    files("a,@1,0,1,0,1,x\n", bytes(38 * PAGE, 0));
    EXPECT_EXIT(
        {
            messages_to_stderr();
            db_load(&db, "t", DB_ATNUM | DB_TRYEMM);
        },
        ::testing::ExitedWithCode(130), "EMS error\nclue:'hdl not ours: 65535'");
}

TEST_F(Db, EntriesPastTheEndOfTheDataAreLeftOut) {
    power_on(0);
    // The data ends at byte 16. Entry 1 covers bytes 0 to 9, but entry 2 would need bytes 8 to 17,
    // so it alone is dropped.
    files("a,@1,0,10,0,10,x\nb,@2,8,10,0,10,x\n", pattern(16, 8));
    ASSERT_EQ(db_load(&db, "t", DB_ATNUM | DB_TRYEMM), 0);
    EXPECT_TRUE(db_exists(&db, 1));
    EXPECT_FALSE(db_exists(&db, 2));
}

// Both memories: conventional (no driver), the whole file in expanded
// memory, and entry by entry in expanded memory (the file is too big).
struct Where {
    const char* name;
    uint32_t ems_pages;
};
// The data in the test below is 70000 bytes, which needs 5 pages. With 256 pages the whole file
// fits; with 3 only the entries do, because together they are 40007 bytes.
const Where WHERE[] = {{"conventional", 0}, {"whole file", 256}, {"by priority", 3}};

TEST_F(Db, DeltaDecodingAndSignedSamplesInEveryMemory) {
    bytes data(70000, 0);
    const uint8_t delta[] = {0x10, 0x05, 0xFB};  // across the end of the first page
    // Decoded as running sums modulo 256: 0x10, then 0x10 + 0x05 = 0x15, then 0x15 + 0xFB = 0x110,
    // which is kept as 0x10. The sum has to carry on into the next page.
    std::memcpy(&data[16382], delta, 3);
    const uint8_t raw[] = {0x80, 0xFF, 0x00, 0x7F};
    std::memcpy(&data[100], raw, 4);
    // A long delta-coded entry over several pages: 0x20, then +1 each byte.
    data[20000] = 0x20;
    for (size_t i = 20001; i < 60000; ++i) data[i] = 1;
    const std::string lines = "d,@1,16382,3,1,3,x\nr,@2,100,4,0,4,x\nlong,@3,20000,40000,1,40000,x\n";
    for (const Where& w : WHERE) {
        for (bool to_signed : {false, true}) {
            power_on(w.ems_pages);
            files(lines, data);
            ASSERT_EQ(db_load(&db, "t", to_signed ? SFX_FLAGS : DB_ATNUM | DB_TRYEMM), 0) << w.name;
            // Turning unsigned samples into signed ones adds 0x80 modulo 256, so 0x80, the middle,
            // becomes 0. For delta data it applies to the finished sums: added to each difference,
            // it would build up from byte to byte.
            uint8_t add = to_signed ? 0x80 : 0;
            std::string what = std::string(w.name) + (to_signed ? ", signed" : "");
            EXPECT_EQ(read(1), (bytes{uint8_t(0x10 + add), uint8_t(0x15 + add), uint8_t(0x10 + add)})) << what;
            EXPECT_EQ(read(2), to_signed ? (bytes{0x00, 0x7F, 0x80, 0xFF}) : (bytes{0x80, 0xFF, 0x00, 0x7F})) << what;
            bytes lng = read(3);
            ASSERT_EQ(lng.size(), 40000u) << what;
            bool ok = true;
            // Stops at the first wrong byte, so a decoding error gives one failure and not
            // thousands.
            for (size_t i = 0; i < lng.size() && ok; ++i) ok = lng[i] == uint8_t(0x20 + i + add);
            EXPECT_TRUE(ok) << what;
        }
    }
}

TEST_F(Db, LockAcrossAPageEndMapsBothPagesContiguously) {
    bytes data = pattern(40000, 9);
    // Offset 16284 is 100 bytes before the end of the first page, so the entry has 100 bytes on
    // each side of the boundary. A caller reads it through one pointer, which works only if both
    // pages are mapped side by side.
    files("x,@1,16284,200,0,200,x\n", data);
    ASSERT_EQ(db_load(&db, "t", DB_ATNUM | DB_TRYEMM), 0);
    ASSERT_NE(db.emm_handle, -1);
    uint32_t len = 0;
    uint8_t* p = db_lock(&db, 1, &len, 0);
    ASSERT_EQ(p, emm_frame(0) + 16284);
    EXPECT_EQ(len, 200u);
    EXPECT_EQ(bytes(p, p + 200), bytes(data.begin() + 16284, data.begin() + 16484));
    EXPECT_EQ(db.lock_count, 1);
    db_unlock(&db);
    EXPECT_EQ(db.lock_count, 0);
    EXPECT_EQ(emm_state.last_status, 0) << "the restore found the saved map";
    // k inside the entry: the address of that byte.
    p = db_lock(&db, 1, &len, 150);
    ASSERT_TRUE(p);
    // Byte 150 of the entry is byte 16434 of the file, 50 bytes into the second page.
    EXPECT_EQ(*p, data[16284 + 150]);
    db_unlock(&db);
}

TEST_F(Db, LockAtTheEntrysLengthIsEmptyAndUnlocked) {
    files("x,@1,0,200,0,200,x\n", pattern(200, 10));
    ASSERT_EQ(db_load(&db, "t", DB_ATNUM | DB_TRYEMM), 0);
    // A value that no result here could have, to show that the refused lock writes the length as
    // well as returning null.
    uint32_t len = 99;
    // An offset equal to the length leaves no bytes. The lock is given up again inside the call,
    // so the caller has nothing to unlock.
    EXPECT_EQ(db_lock(&db, 1, &len, 200), nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(db.lock_count, 0);
    EXPECT_EQ(db_lock(&db, 7, &len, 0), nullptr) << "no such entry";
    EXPECT_EQ(db.lock_count, 0);
    EXPECT_NE(db_lock(&db, 1, &len, 0), nullptr);
    db_unlock(&db);
    db_unlock(&db);  // nothing held: nothing happens
}

TEST_F(Db, SecondLockIsFatal) {
    files("x,@1,0,200,0,200,x\n", pattern(200, 11));
    ASSERT_EQ(db_load(&db, "t", DB_ATNUM | DB_TRYEMM), 0);
    EXPECT_EXIT(
        {
            messages_to_stderr();
            db_lock(&db, 1, nullptr, 0);
            db_lock(&db, 1, nullptr, 0);
        },
        ::testing::ExitedWithCode(140), "DB error\nclue:'locked!'");
}

TEST_F(Db, ExpandedMemoryGoesBackAtExit) {
    files("x,@1,0,200,0,200,x\n", pattern(40000, 12));
    ASSERT_EQ(db_load(&db, "t", DB_ATNUM | DB_TRYEMM), 0);
    EXPECT_EQ(db.emm_pages, 3);
    db_lock(&db, 1, nullptr, 0);  // held at exit
    // The exit handler has to give back the 3 pages even though a lock is still held. Function 42h
    // then reports the free pages in BX, and all 256 must be there.
    dos_run_atexit();
    Regs r;
    r.ax = 0x4200;
    int_call(0x67, r);
    EXPECT_EQ(r.bx, 256);
}

// ---- the game's sound effects ------------------------------------------------------

TEST_F(Db, TheGamesSoundEffectsLoadInEitherMemory) {
    const std::string game = BLIP_GAME_DIR;
    for (const char* ext : {".dbk", ".dbo"}) write_file(path + "/bpsfx" + ext, read_file(game + "/bpsfx" + ext));
    for (uint32_t pages : {256u, 0u}) {
        power_on(pages);
        ASSERT_EQ(db_load(&db, "bpsfx", 2053), 0);
        for (int16_t n : {110, 111, 112, 120, 121, 130, 131, 140}) {
            ASSERT_TRUE(db_exists(&db, n)) << n << " with " << pages << " pages";
            bytes b = read(n);
            // One byte is one sample at 22222 per second, so 0.15 seconds is about 3333 bytes.
            double seconds = double(b.size()) / 22222;
            if (n == 110 || n == 111) {
                EXPECT_NEAR(seconds, 0.15, 0.03) << n;
            } else if (n == 120 || n == 121) {
                EXPECT_TRUE(seconds >= 0.8 && seconds <= 1.2) << n;
            } else if (n == 140) {
                EXPECT_LT(seconds, 0.1) << n;
            }
            // Signed now: each sound ends in silence, and is not silent throughout.
            EXPECT_EQ(b.back(), 0x00) << n;
            int loud = 0;
            // The byte is read as signed and widened to int before abs(), so -128 gives 128
            // without overflow.
            for (uint8_t s : b) loud = std::max(loud, std::abs(int(int8_t(s))));
            EXPECT_GT(loud, 60) << n;
        }
        EXPECT_FALSE(db_exists(&db, 132)) << "left for the substitution table";
        EXPECT_FALSE(db_exists(&db, 113));
    }
}

}  // namespace
