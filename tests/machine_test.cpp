// The machine's own parts: scripts, the DOS library's files and numbers,
// conventional memory, the interrupt controllers, the BIOS teletype.
#include "platform/conio.h"
#include "platform/core/machine.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "platform/devices/kbc.h"
#include "platform/devices/pic.h"
#include "platform/hosts/script.h"
#include "platform/hosts/shots.h"
#include "tests/e2e.h"
#include "tests/machine_fixture.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>
#include <unistd.h>

namespace {

// Exercises the simulated machine inside the test process, from script parsing and DOS file calls
// to memory, interrupts, key repeat and the text screen. The machine's state is global, so tests
// that depend on it power it on first, while the parsing and number tests call their functions
// directly. Time is virtual: it moves on when a test spins or steps the machine, and pending
// interrupts reach their handlers meanwhile. Results are read back through the machine's own
// calls, its memory, host files or a text screenshot.
TEST(Script, CommandsBecomeSteps) {
    std::vector<ScriptStep> steps;
    std::string error;
    ASSERT_TRUE(script_parse("# comment\n\nwait 5\npress up\ndown kp1\nup 0x1c\ntype Hi\nscreenshot a b.png\n", steps, error))
        << error;
    // The comment and the blank line give no step. The wait is step 0, the press is steps 1 to 3
    // (down, wait, up), the single key commands are 4 and 5, the typed text takes 6 to 13 and the
    // screenshot is 14.
    ASSERT_EQ(steps.size(), 15u);
    EXPECT_EQ(steps[0].kind, ScriptStep::WAIT);
    EXPECT_EQ(steps[0].ticks, 5u);
    EXPECT_EQ(steps[1].kind, ScriptStep::KEY_DOWN);
    EXPECT_EQ(steps[1].scan, 0x48);
    EXPECT_TRUE(steps[1].e0);
    EXPECT_EQ(steps[2].kind, ScriptStep::WAIT);
    EXPECT_EQ(steps[3].kind, ScriptStep::KEY_UP);
    EXPECT_EQ(steps[4].scan, 0x4F);
    EXPECT_FALSE(steps[4].e0);
    EXPECT_EQ(steps[5].scan, 0x1C);
    EXPECT_EQ(steps[6].scan, 0x2A) << "an upper-case letter is typed with Shift";
    EXPECT_EQ(steps[7].scan, 0x23);
    EXPECT_EQ(steps[14].kind, ScriptStep::SCREENSHOT);
    // The path is the rest of the line, so a space in it does not end the name.
    EXPECT_EQ(steps[14].path, "a b.png");
}

TEST(Script, MalformedLinesAreNamed) {
    const char* bad[] = {"wait\n", "wait x\n", "press nokey\n", "jump 3\n", "mouse 1\n", "button middle down\n",
                         "screenshot\n", "type \x01\n", "down a b\n"};
    for (const char* text : bad) {
        std::vector<ScriptStep> steps;
        std::string error;
        // A valid first line puts the bad one second, so the error must carry a counted line
        // number, not a constant 1.
        std::string script = std::string("wait 1\n") + text;
        EXPECT_FALSE(script_parse(script, steps, error)) << text;
        EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    }
}

TEST(Script, KeyNames) {
    struct {
        const char* name;
        uint8_t scan;
        bool e0;
    } cases[] = {{"esc", 0x01, false}, {"1", 0x02, false}, {"0", 0x0B, false}, {"q", 0x10, false}, {"m", 0x32, false},
                 {"f10", 0x44, false}, {"enter", 0x1C, false}, {"kpenter", 0x1C, true}, {"pgdn", 0x51, true},
                 {"kp9", 0x49, false}, {"scrolllock", 0x46, false}, {"ESC", 0x01, false}, {"0x7f", 0x7F, false}};
    for (auto& c : cases) {
        uint8_t scan = 0;
        bool e0 = false;
        ASSERT_TRUE(script_key(c.name, scan, e0)) << c.name;
        EXPECT_EQ(scan, c.scan) << c.name;
        EXPECT_EQ(e0, c.e0) << c.name;
    }
    uint8_t scan;
    bool e0;
    // A raw code may go up to 0x7F, as the table's last entry shows. In set 1, bit 7 marks a key's
    // release, so 0x80 is no key of its own.
    EXPECT_FALSE(script_key("0x80", scan, e0));
    EXPECT_FALSE(script_key("f11", scan, e0));
}

// The keypad keys in the order of their digits send their own set-1 codes
// without a prefix; the grey keys of the same names carry E0 (a game binds
// either, and they must not be mixed up).
TEST(Script, KeypadNamesGiveTheKeypadCodesWithoutPrefix) {
    const uint8_t keypad[9] = {0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    const char* grey[9] = {"end", "down", "pgdn", "left", nullptr, "right", "home", "up", "pgup"};
    for (int i = 0; i < 9; ++i) {
        std::string name = "kp" + std::to_string(i + 1);
        uint8_t scan = 0;
        // Starts true so that the call has to clear it; the grey key below then has to set it
        // again.
        bool e0 = true;
        ASSERT_TRUE(script_key(name, scan, e0)) << name;
        EXPECT_EQ(scan, keypad[i]) << name;
        EXPECT_FALSE(e0) << name;
        // The middle key, 5, has no grey twin in the table.
        if (!grey[i]) continue;
        ASSERT_TRUE(script_key(grey[i], scan, e0)) << grey[i];
        EXPECT_EQ(scan, keypad[i]) << grey[i];
        EXPECT_TRUE(e0) << grey[i];
    }
}

class Dos : public ::testing::Test {
protected:
    void SetUp() override {
        machine_test_power_on();
        // A fatal failure in SetUp keeps the test body from running, so no test works with paths
        // built from an empty folder name.
        ASSERT_FALSE(tmp_.path().empty());
        dir_ = tmp_.path();
        path_ = dir_ + "/f.txt";
    }
    TempDir tmp_{"blip-dos-"};
    std::string dir_, path_;
};

TEST_F(Dos, TextModeWritesCrLfAndReadsItBack) {
    DFILE* f = dos_fopen(path_.c_str(), "wt");
    ASSERT_NE(f, nullptr);
    dos_fputs("one\ntwo\n", f);
    dos_fclose(f);
    // The file is read back raw, which shows the CR LF pairs that the text-mode reads below turn
    // into single line feeds.
    EXPECT_EQ(read_file(path_), "one\r\ntwo\r\n");
    f = dos_fopen(path_.c_str(), "rt");
    char line[16];
    ASSERT_NE(dos_fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "one\n");
    ASSERT_NE(dos_fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "two\n");
    EXPECT_EQ(dos_fgets(line, sizeof line, f), nullptr);
    dos_fclose(f);
}

TEST_F(Dos, TextModeReadsBareLineFeedsAndStopsAtCtrlZ) {
    // The literal is split after \x1a because c is a hex digit and would otherwise become part of
    // the escape. Ctrl-Z ends the text, so the third read gets nothing although "c" follows.
    write_file(path_, std::string("a\nb\r\n\x1a" "c\n"));
    DFILE* f = dos_fopen(path_.c_str(), "rt");
    char line[16];
    dos_fgets(line, sizeof line, f);
    EXPECT_STREQ(line, "a\n");
    dos_fgets(line, sizeof line, f);
    EXPECT_STREQ(line, "b\n");
    EXPECT_EQ(dos_fgets(line, sizeof line, f), nullptr);
    dos_fclose(f);
}

TEST_F(Dos, LongLinesComeInPiecesAndBinaryModeIsUntouched) {
    write_file(path_, std::string(300, 'x') + "\r\n");
    DFILE* f = dos_fopen(path_.c_str(), "rb");
    char buf[512];
    // 300 letters plus CR and LF make 302 bytes; binary mode keeps both.
    EXPECT_EQ(dos_fread(buf, 1, 512, f), 302u);
    dos_fclose(f);
    f = dos_fopen(path_.c_str(), "rt");
    ASSERT_NE(dos_fgets(buf, 255, f), nullptr);
    // A size of 255 leaves room for 254 characters and the terminating zero; the rest of the line
    // stays for later reads.
    EXPECT_EQ(std::string(buf).size(), 254u);
    dos_fclose(f);
}

TEST_F(Dos, NamesAreFoundWhateverTheirCase) {
    // Stored in upper case and opened in lower case, so the match has to hold even where the
    // host's own file names are case-sensitive.
    write_file(dir_ + "/README.TXT", "hi");
    DFILE* f = dos_fopen((dir_ + "/readme.txt").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    dos_fclose(f);
    EXPECT_EQ(dos_fopen((dir_ + "/nothing.txt").c_str(), "rb"), nullptr);
    EXPECT_EQ(dos_fopen(dir_.c_str(), "rb"), nullptr) << "a folder is not a file";
}

TEST_F(Dos, TemporaryFilesAreNewAndUnique) {
    char a[64], b[64];
    DFILE* fa = dos_tmpfile_create(a, sizeof a);
    DFILE* fb = dos_tmpfile_create(b, sizeof b);
    ASSERT_NE(fa, nullptr);
    ASSERT_NE(fb, nullptr);
    EXPECT_STRNE(a, b);
    dos_fclose(fa);
    dos_fclose(fb);
    // The files outlive their close, so they are removed by name, and the zero results also show
    // that the returned paths were the real ones.
    EXPECT_EQ(dos_remove(a), 0);
    EXPECT_EQ(dos_remove(b), 0);
    char tiny[4];
    EXPECT_EQ(dos_tmpfile_create(tiny, sizeof tiny), nullptr) << "a path that does not fit is refused";
}

TEST(DosLibrary, RandIsTheDosGenerator) {
    dos_srand(1);
    // The exact numbers matter: code that seeds the generator gets the same run of values only
    // while this sequence holds.
    EXPECT_EQ(dos_rand(), 346);
    EXPECT_EQ(dos_rand(), 130);
    EXPECT_EQ(dos_rand(), 10982);
    dos_srand(1);
    EXPECT_EQ(dos_rand(), 346) << "a seed gives its sequence again";
    for (int i = 0; i < 1000; ++i) {
        int r = dos_rand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
    }
}

TEST(DosLibrary, AtoiIsSixteenBit) {
    // Digits beyond 16 bits wrap instead of saturating: 65531 - 65536 = -5. For 99999999999 the
    // low 16 bits are 59391, which reads as -6145. Text without a leading number gives 0.
    struct {
        const char* text;
        int16_t value;
    } cases[] = {{"20", 20}, {"  -5", -5}, {"+7x", 7}, {"abc", 0}, {"", 0}, {"-", 0},
                 {"65531", -5}, {"99999999999", int16_t(uint16_t(99999999999ull % 65536))}, {"1543", 1543}};
    for (auto& c : cases) EXPECT_EQ(dos_atoi(c.text), c.value) << c.text;
}

TEST(Memory, ConventionalMemoryHasItsBudget) {
    MachineConfig cfg;
    cfg.mem_kb = 100;
    machine_test_power_on(cfg);
    EXPECT_EQ(mem_total_free(), 100u * 1024);
    void* a = mem_alloc(60000);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(mem_phys(a) % 16, 0u);
    // Of 102400 bytes at most 42400 remain, so a second block of 60000 cannot fit.
    EXPECT_EQ(mem_alloc(60000), nullptr) << "out of conventional memory";
    void* b = mem_alloc(1000);
    ASSERT_NE(b, nullptr);
    mem_free(a);
    // The first block is usable again while b is still allocated; the full total returns once b is
    // freed too.
    EXPECT_GE(mem_largest(), 60000u);
    mem_free(b);
    EXPECT_EQ(mem_total_free(), 100u * 1024) << "free blocks merge again";
    // cfg lives on the host's stack, outside the machine's memory, so it has no physical address
    // and gives the all-ones value.
    EXPECT_EQ(mem_phys(&cfg), 0xFFFFFFFFu);
}

TEST(Pic, EndOfInterruptLetsTheNextOneThrough) {
    machine_test_power_on();
    pic_raise(1);
    EXPECT_EQ(pic_pending(), 1);
    EXPECT_EQ(pic_acknowledge(1), 0x09);
    pic_raise(1);
    EXPECT_EQ(pic_pending(), -1) << "in service";
    port_out8(0x20, 0x20);
    EXPECT_EQ(pic_pending(), 1);
    pic_acknowledge(1);
    port_out8(0x20, 0x20);
    port_out8(0x21, 0xFF);  // every line masked
    pic_raise(1);
    EXPECT_EQ(pic_pending(), -1) << "masked";
    port_out8(0xA1, 0xDF);  // open line 13 on the slave
    port_out8(0x21, 0xFB);  // and the cascade
    pic_raise(13);
    EXPECT_EQ(pic_pending(), 13);
    EXPECT_EQ(pic_acknowledge(13), 0x75);
    // An interrupt from the slave is in service on both controllers, so each needs its own
    // end-of-interrupt before both registers read 0.
    port_out8(0xA0, 0x20);
    port_out8(0x20, 0x20);
    EXPECT_EQ(pic_in_service(0), 0);
    EXPECT_EQ(pic_in_service(1), 0);
}

// A held key repeats like a PC keyboard's: the first repeat exactly 500 ms
// after the key went down, then every 1 / 10.9 s. The bytes are taken by a
// handler on INT 09h while the program sits in long delay loops, so each
// arrives at its own machine time.
struct KeyByte {
    uint8_t byte;
    uint64_t at;
};
std::vector<KeyByte> key_bytes;
void key_isr() {
    uint64_t at = clock_now_ns();
    key_bytes.push_back(KeyByte{port_in8(0x60), at});
    port_out8(0x20, 0x20);
}

TEST(Typematic, TheFirstRepeatComesExactly500MsAfterTheMake) {
    for (bool e0 : {false, true}) {
        SCOPED_TRACE(e0 ? "a grey key" : "a plain key");
        machine_test_power_on();
        key_bytes.clear();
        int_setvect(0x09, key_isr);
        uint64_t down = clock_now_ns();
        kbc_key(0x1E, e0, true);
        // 650 ms lies between the second repeat, at about 591.7 ms, and the third, at about 683.5
        // ms, so exactly two repeats fall within the hold.
        for (int i = 0; i < 65; ++i) cpu_spin(20000);  // 10 ms loops, 650 ms in all
        kbc_key(0x1E, e0, false);
        // No delay loop follows the release, so the machine is stepped to let the break code
        // through, which is two bytes for the grey key.
        machine_step(COST_CALL_NS);
        machine_step(COST_CALL_NS);
        // Make, first repeat at 500 ms, second 91.7 ms later, break; each
        // with its E0 prefix first for the grey key.
        size_t per = e0 ? 2 : 1;
        // Fatal on a wrong count, since the checks below index all four groups.
        ASSERT_EQ(key_bytes.size(), 4 * per);
        for (size_t k = 0; k < 4; ++k) {
            if (e0) {
                EXPECT_EQ(key_bytes[k * 2].byte, 0xE0);
            }
            // The last byte of each group is the key code itself; the break code is the make code
            // with bit 7 set, 0x1E + 0x80 = 0x9E.
            EXPECT_EQ(key_bytes[k * per + per - 1].byte, k == 3 ? 0x9E : 0x1E) << k;
        }
        uint64_t make = key_bytes[0].at, first = key_bytes[per].at, second = key_bytes[2 * per].at;
        EXPECT_LE(make - down, STEP_SLICE_NS) << "the make code at once";
        // The repeat may not come early, but may be seen up to one slice late, as the machine
        // delivers events between slices.
        EXPECT_GE(first - down, 500000000u);
        EXPECT_LE(first - down, 500000000u + STEP_SLICE_NS);
        // 1 / 10.9 s is 91743119 ns. Either repeat may be seen late by up to a slice, so the gap
        // may err both ways.
        EXPECT_GE(second - first, 91743119u - STEP_SLICE_NS);
        EXPECT_LE(second - first, 91743119u + STEP_SLICE_NS);
    }
}

TEST(Clock, TicksBecomeNanosecondsWithoutOverflow) {
    EXPECT_EQ(ns_per_ticks(1), 54925401u);
    // A tick is 65536 / 1193182 s. Multiplying 300000 * 65536 * 10^9 outright gives about 1.97 *
    // 10^19, more than 64 bits hold, while 300000 times the rounded tick would lose 46267 ns.
    EXPECT_EQ(ns_per_ticks(300000), 16477620346267u) << "about 4.6 hours";
    EXPECT_NEAR(double(ns_per_ticks(TICKS_PER_DAY)), 86400e9, 1e9) << "a whole day";
    EXPECT_EQ(ns_per_ticks(100000000), 5492540115422458u) << "the longest wait a script takes";
}

TEST(Memory, AHugeRequestFailsAndLeavesTheBlocksAlone) {
    MachineConfig cfg;
    cfg.mem_kb = 100;
    machine_test_power_on(cfg);
    EXPECT_EQ(mem_alloc(0xFFFFFFFFu), nullptr);
    // Rounding this size up to a paragraph in 32 bits, 0xFFFFFFF1 + 15, would wrap to 0 and make
    // the request look tiny.
    EXPECT_EQ(mem_alloc(0xFFFFFFF1u), nullptr);
    EXPECT_EQ(mem_calloc(1, 0xFFFFFFFFu), nullptr);
    EXPECT_EQ(mem_total_free(), 100u * 1024);
    void* a = mem_alloc(1000);
    void* b = mem_alloc(1000);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
}

TEST(Memory, FillingUpToTheEndOfTheSpaceStopsThere) {
    machine_test_power_on();
    // FFFF:0000 is 16 bytes short of one megabyte, so most of the 0x1000 bytes asked for lie past
    // the end.
    far_fill(far_make(0xFFFF, 0x0000), 0xAB, 0x1000);
    EXPECT_EQ(mem_base()[MEM_SIZE - 1], 0xAB);
    // One zeroed byte more than is filled, so that byte 1000 shows an ordinary fill ending exactly
    // at its count.
    auto* block = static_cast<uint8_t*>(mem_calloc(1001, 1));
    ASSERT_NE(block, nullptr);
    far_fill(mem_far(block), 0x5A, 1000);
    EXPECT_EQ(block[999], 0x5A);
    EXPECT_EQ(block[1000], 0x00);
}

TEST(Memory, AddressesPastOneMegabyteWrapRound) {
    machine_test_power_on();
    // 0xFFFF * 16 + 0x10 is 0x100000, which wraps to 0. FFFF:FFFF is 0x10FFEF and wraps to 0xFFEF,
    // while FFFF:000F is still the last byte below the limit.
    EXPECT_EQ(mem_ptr(0xFFFF, 0x0010), mem_base());
    EXPECT_EQ(mem_ptr(far_make(0xFFFF, 0xFFFF)), mem_base() + 0xFFEF);
    EXPECT_EQ(mem_ptr(0xFFFF, 0x000F), mem_base() + 0xFFFFF);
}

// Empty because the vector test needs just two distinct handler addresses and raises neither
// interrupt.
void isr_a() {}
void isr_b() {}

TEST(Vectors, AHandlerSetTwiceReadsBackTheSameAddress) {
    machine_test_power_on();
    int_setvect(0x62, isr_b);  // so that isr_a's address is not the first of its segment
    int_setvect(0x60, isr_a);
    // Many segment and offset pairs name one linear address, such as 1000:0010 and 1001:0000, so a
    // handler must keep the same pair whichever vector it is set on and however often.
    far_addr first = int_getvect(0x60);
    int_setvect(0x61, isr_a);
    int_setvect(0x60, isr_a);
    EXPECT_EQ(int_getvect(0x60), first) << "segment and offset, not only the linear address";
    EXPECT_EQ(int_getvect(0x61), first);
}

TEST(LongText, FormattedOutputIsNotCutShort) {
    machine_test_power_on();
    std::string long_text(5000, 'x');
    // The marker at the end makes a lost tail visible; 5003 characters then go to standard output
    // and to a file, and a shorter text to the console.
    long_text += "END";

    ::testing::internal::CaptureStdout();
    dos_printf("%s", long_text.c_str());
    // Flushed before the capture is read, so that text still held in a buffer is not missed.
    dos_fflush_stdout();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), long_text);

    TempDir tmp("blip-long-");
    ASSERT_FALSE(tmp.path().empty());
    std::string path = tmp.path() + "/long.txt";
    DFILE* f = dos_fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dos_fprintf(f, "%s", long_text.c_str()), int(long_text.size()));
    dos_fclose(f);
    EXPECT_EQ(read_file(path), long_text);

    con_clrscr();
    // 2000 letters fill the 80 by 25 screen exactly, so END needs a new row, and the scroll puts
    // it at the start of the last one, index 24.
    con_cprintf("%s", std::string(2000, 'y').append("END").c_str());
    EXPECT_EQ(textshot_lines(shot_text_string())[24].substr(0, 3), "END") << "the screen scrolled for the last of it";
}

TEST(Teletype, StandardOutputReachesTheTextScreen) {
    machine_test_power_on();
    // Set before the clear, which fills the cells with the current attribute; the printed text
    // then has to leave it in place.
    con_textattr(0x1F);
    con_clrscr();
    dos_printf("hi\tthere\n");
    std::vector<std::string> lines = textshot_lines(shot_text_string());
    // The tab moves from column 2 to the next multiple of 8, counted from 0, hence six spaces
    // after "hi".
    EXPECT_EQ(lines[0].substr(0, 14), "hi      there ");
    EXPECT_EQ(textshot_attr(shot_text_string(), 1, 1), 0x1F) << "the teletype keeps the cell's attribute";
    EXPECT_EQ(con_wherey(), 2);
    // On standard output a line feed also returns to the first column, unlike the direct console
    // output tested next.
    EXPECT_EQ(con_wherex(), 1);
}

TEST(Teletype, ConsoleLineFeedKeepsTheColumn) {
    machine_test_power_on();
    con_clrscr();
    con_gotoxy(5, 3);
    con_cprintf("ab\ncd");
    // From column 5, "ab" ends at 7; the bare line feed moves down to row 4 but stays there, and
    // "cd" ends at 9.
    EXPECT_EQ(con_wherex(), 9);
    EXPECT_EQ(con_wherey(), 4);
}

}  // namespace
