// The debug console in each output mode, as _DEBUG selects it: silence,
// the file with its form feed and DOS line ends, the serial terminal on an
// 8250 programmed through its ports, and the screen modes' cells with
// wrapping, scrolling, tabs and the block cursor.
#include "diag/debug.h"
#include "platform/dos.h"
#include "tests/machine_fixture.h"
#include "tests/settings_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

// The full-block character of the PC's text-mode character set, which the console draws as its
// cursor. Screen rows still being written to therefore end in it.
constexpr uint8_t BLOCK = 219;

// Fixture for the console, whose state is one global. start() sets _DEBUG, powers on a machine and
// resets that state; the first output call then reads the setting and picks the mode. A test ends
// with dbg_exit() where the closing of a file or port, or the removal of the cursor, matters.
class DebugConsole : public ::testing::Test {
protected:
    // Later tests start the console afresh, silent, rather than in this test's mode.
    void TearDown() override {
        unsetenv("_DEBUG");
        dbg_state = dbg_state_initial;
    }

    // A machine whose environment has _DEBUG set to value (null: unset), and
    // the console as before its first call.
    void start(const char* value) {
        // The variable is set before the power-on because the machine takes its environment from
        // it then.
        if (value) setenv("_DEBUG", value, 1);
        else unsetenv("_DEBUG");
        machine_test_power_on();
        dbg_state = dbg_state_initial;
        // 4000 bytes are 80 x 25 cells of two bytes. The filler 0xEE is a value the console does
        // not write in these tests, so cells still holding it were left alone.
        std::memset(mem_ptr(0xB000, 0), 0xEE, 4000);
        std::memset(mem_ptr(0xB800, 0), 0xEE, 4000);
    }
    static std::string row(uint16_t seg, int r) {
        std::string s;
        // Rows count from 1. A row is 160 bytes, and the character is the even byte of each cell,
        // with its attribute behind it.
        for (int c = 0; c < 80; ++c) s += char(mem_ptr(seg, 0)[(r - 1) * 160 + c * 2]);
        return s;
    }
    // Pads or cuts to 80 characters, so a comparison with row() also checks that the rest of the
    // line is blank.
    static std::string text(const std::string& s) { return (s + std::string(80, ' ')).substr(0, 80); }

    WorkFolder folder;
};

TEST_F(DebugConsole, UnsetProducesNothingAndTouchesNoScreen) {
    start(nullptr);
    dbg_printf("graphics plane %u:%04X\n", 0u, 0x819u);
    dbg_putc('x');
    dbg_exit();
    // The first call marks the console as initialised even when it stays disabled.
    EXPECT_EQ(dbg_state.initialised, 1);
    EXPECT_EQ(dbg_state.enabled, 0);
    for (uint16_t seg : {uint16_t(0xB000), uint16_t(0xB800)})
        for (int i = 0; i < 4000; ++i) ASSERT_EQ(mem_ptr(seg, 0)[i], 0xEE) << std::hex << seg << ":" << i;
    EXPECT_TRUE(folder.names().empty());
}

TEST_F(DebugConsole, FileModeBeginsWithAFormFeedAndWritesDosLineEnds) {
    start("5");
    dbg_printf("graphics plane %u:%04X\n", 1u, 0x117Au);
    dbg_printf("%u,%u,%u,%u\n", 0u, 639u, 0u, 479u);
    dbg_exit();
    EXPECT_EQ(read_file("debug.out"), "\fgraphics plane 1:117A\r\n0,639,0,479\r\n");
    for (int i = 0; i < 4000; ++i) ASSERT_EQ(mem_ptr(0xB800, 0)[i], 0xEE) << "colour text memory at " << i;
}

TEST_F(DebugConsole, FileModeTakesTheNameAfterTheComma) {
    start("5,trace.log");
    dbg_printf("hi\n");
    dbg_exit();
    EXPECT_EQ(read_file("trace.log"), "\fhi\r\n");
    EXPECT_FALSE(file_exists("debug.out"));
}

TEST_F(DebugConsole, FileModeIsCreatedAtTheFirstCallAndStaysClosedAfterExit) {
    // The old file shows that the first output call truncates it. The line printed after
    // dbg_exit() shows that the closed file is not opened again.
    write_file("debug.out", "old contents");
    start("5");
    dbg_printf("one\n");
    dbg_exit();
    dbg_printf("too late\n");
    EXPECT_EQ(read_file("debug.out"), "\fone\r\n") << "truncated once; nothing after the exit handler";
}

// The divisor latch read back through the ports, with DLAB set for the read.
uint16_t divisor_of(uint16_t base) {
    uint8_t lcr = port_in8(uint16_t(base + 3));
    // With bit 7 of the line control register set, the first two ports give the divisor and not
    // the data and interrupt registers. The old value is written back so that the port goes on
    // sending as before.
    port_out8(uint16_t(base + 3), uint8_t(lcr | 0x80));
    uint16_t d = uint16_t(port_in8(base) | (port_in8(uint16_t(base + 1)) << 8));
    port_out8(uint16_t(base + 3), lcr);
    return d;
}

TEST_F(DebugConsole, SerialModeProgramsCom2AndDrivesAnAnsiTerminal) {
    start("4,2,9600");
    dbg_printf("abc\nde\n");
    EXPECT_EQ(dbg_state.mode, DBG_SERIAL);
    EXPECT_EQ(dbg_state.com_base, 0x2F8);
    // The divisor is 115200 / rate, here 115200 / 9600 = 12.
    EXPECT_EQ(divisor_of(0x2F8), 12);
    EXPECT_EQ(port_in8(0x2FB), 0x03) << "8 data bits, no parity, 1 stop bit";
    EXPECT_EQ(port_in8(0x2FC), 0x03) << "DTR and RTS";
    dbg_exit();
    EXPECT_EQ(port_in8(0x2FC), 0x00) << "dropped at exit";
    // First come clear screen, colours and line wrap. Each '\n' is then sent as two cursor moves,
    // to column 1 of the same row and to the next row, so the terminal gets no line-end characters
    // here.
    EXPECT_EQ(read_file("com2.txt"),
              "\033[2J\033[0;37;40m\033[?7h"
              "abc\033[1;1H\033[2;1H"
              "de\033[2;1H\033[3;1H");
    EXPECT_FALSE(file_exists("com1.txt"));
    for (int i = 0; i < 4000; ++i) ASSERT_EQ(mem_ptr(0xB000, 0)[i], 0xEE) << "no cells in serial mode";
}

TEST_F(DebugConsole, SerialModeDefaultsToCom1At115200) {
    start("4");
    dbg_putc('Z');
    EXPECT_EQ(dbg_state.com_base, 0x3F8);
    EXPECT_EQ(divisor_of(0x3F8), 1);
    EXPECT_EQ(read_file("com1.txt"), "\033[2J\033[0;37;40m\033[?7hZ");
}

TEST_F(DebugConsole, SerialModeScrollsWithALineFeedAtTheBottom) {
    start("4,1,19200");
    // The row is set before the first output call, and initialising leaves it as it is, so the
    // first character already finds the cursor at the bottom.
    dbg_state.row = 25;
    dbg_putc('\n');
    EXPECT_EQ(divisor_of(0x3F8), 6);
    // Below row 25 there is nowhere to move, so a real line feed makes the terminal scroll, and
    // the cursor is then put back on row 25.
    EXPECT_EQ(read_file("com1.txt"), "\033[2J\033[0;37;40m\033[?7h\033[25;1H\n\033[25;1H");
}

TEST_F(DebugConsole, APortTheBiosDoesNotListFallsBackToTheMonochromeScreen) {
    for (const char* v : {"4,3", "4,9"}) {
        SCOPED_TRACE(v);
        start(v);
        dbg_printf("mono");
        EXPECT_EQ(dbg_state.mode, DBG_MONO);
        EXPECT_EQ(row(0xB000, 1).substr(0, 5), "mono" + std::string(1, char(BLOCK)));
        EXPECT_TRUE(folder.names().empty());
    }
}

TEST_F(DebugConsole, SerialRatesTheUartCannotRunTakeTheNearestDivisor) {
    struct Case {
        const char* value;
        uint16_t divisor;
    } cases[] = {{"4,1,0", 1},       // no rate given: the default 115200
                 {"4,1,-300", 1},    // the same
                 {"4,1,230400", 1},  // faster than the UART clock: no divisor of 0
                 {"4,1,1", 0xFFFF},  // slower than the latch can hold
                 {"4,1,2", 57600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        start(c.value);
        dbg_putc('x');
        EXPECT_EQ(dbg_state.mode, DBG_SERIAL);
        EXPECT_EQ(divisor_of(0x3F8), c.divisor);
    }
}

TEST_F(DebugConsole, OddSettingsFallBackToTheMonochromeScreen) {
    // These cover a value that is no number, modes and ports out of range, a valid mode 1 with an
    // overlong name, and a number of 3000 digits that no integer type holds. All must end on the
    // monochrome screen.
    const std::string junk[] = {"abc", "0", "-2", "4,99,0", "4,-1", "1," + std::string(300, 'n'),
                                std::string(3000, '9')};
    for (const std::string& value : junk) {
        SCOPED_TRACE(value.substr(0, 20));
        start(value.c_str());
        dbg_printf("odd\n");
        EXPECT_NE(dbg_state.mode, DBG_SERIAL);
        EXPECT_EQ(row(0xB000, 1), text("odd"));
        EXPECT_EQ(row(0xB000, 2), text(std::string(1, char(BLOCK))));
        dbg_exit();
        dbg_state = dbg_state_initial;
    }
    EXPECT_TRUE(folder.names().empty()) << "no file, no terminal";
}

TEST_F(DebugConsole, PortZeroIsTheDefaultCom1) {
    // Port 0 counts as not given, unlike -1 or 9, which send the output to the screen.
    start("4,0,9600");
    dbg_putc('x');
    EXPECT_EQ(dbg_state.mode, DBG_SERIAL);
    EXPECT_EQ(dbg_state.com_base, 0x3F8);
    EXPECT_EQ(divisor_of(0x3F8), 12);
}

TEST_F(DebugConsole, AFileModeWithoutANameOrWithAnOverlongOneStillWritesAFile) {
    start("5,");
    dbg_printf("a\n");
    dbg_exit();
    EXPECT_EQ(read_file("debug.out"), "\fa\r\n");

    dbg_state = dbg_state_initial;
    start(("5," + std::string(300, 'n')).c_str());
    dbg_printf("b\n");
    dbg_exit();
    std::set<std::string> names = folder.names();
    // The file from the first half is still in the folder. Without it exactly one name must be
    // left, made only of the letter n; how long the cut name is stays open.
    names.erase("debug.out");
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names.begin()->find_first_not_of('n'), std::string::npos) << "a cut name, still the one asked for";
    EXPECT_EQ(read_file(*names.begin()), "\fb\r\n");
}

TEST_F(DebugConsole, AFileThatCannotBeCreatedDropsTheOutput) {
    // The folder in this path does not exist, so creating the file fails. The console then
    // swallows the text and does not change to another mode.
    start("5,no/such/folder/debug.out");
    dbg_printf("lost\n");
    dbg_exit();
    EXPECT_TRUE(folder.names().empty());
    EXPECT_EQ(mem_ptr(0xB000, 0)[2], 0xEE) << "nothing goes to a screen instead";
}

TEST_F(DebugConsole, ScreenModesWriteTheirOwnTextMemory) {
    struct Case {
        const char* value;
        uint16_t written, untouched;
    } cases[] = {{"1", 0xB000, 0xB800}, {"2", 0xB800, 0xB000}, {"7", 0xB000, 0xB800}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        start(c.value);
        dbg_printf("hello");
        EXPECT_EQ(row(c.written, 1), text("hello" + std::string(1, char(BLOCK))));
        EXPECT_EQ(mem_ptr(c.written, 0)[1], 7) << "attribute";
        // The last row holds blanks and no filler, which shows that the whole screen was cleared
        // at the start and not just the cells written to.
        EXPECT_EQ(row(c.written, 25), text(""));
        EXPECT_EQ(mem_ptr(c.untouched, 0)[0], 0xEE);
    }
}

TEST_F(DebugConsole, BufferModeWritesAnOffScreenBuffer) {
    start("6");
    dbg_printf("off");
    ASSERT_NE(dbg_state.buffer, nullptr);
    // The buffer is addressed like screen memory, by a segment with offset 0, so the segment is
    // its physical address divided by 16.
    EXPECT_EQ(dbg_state.text_seg, uint16_t(mem_phys(dbg_state.buffer) >> 4));
    // The literal is split after each \x07 because a following f would be read as part of the
    // hexadecimal number. The 7 bytes are three cells and the character of the cursor's cell.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dbg_state.buffer), 7), std::string("o\x07" "f\x07" "f\x07") + char(BLOCK));
    EXPECT_EQ(mem_ptr(0xB000, 0)[0], 0xEE);
    EXPECT_EQ(mem_ptr(0xB800, 0)[0], 0xEE);
}

TEST_F(DebugConsole, ALongLineWrapsToTheNextRow) {
    start("2");
    dbg_printf("%s", std::string(85, 'w').c_str());
    EXPECT_EQ(row(0xB800, 1), std::string(80, 'w'));
    EXPECT_EQ(row(0xB800, 2), text("wwwww" + std::string(1, char(BLOCK))));
    // 85 characters fill the 80 of row 1 and 5 of row 2, so the cursor waits in column 6, counted
    // from 1.
    EXPECT_EQ(dbg_state.column, 6);
    EXPECT_EQ(dbg_state.row, 2);
}

TEST_F(DebugConsole, WritingBelowTheLastRowScrollsTheWindow) {
    start("2");
    // The 26 line ends would lead from row 1 to row 27, two rows too far, so L00 and L01 scroll
    // away and L02 is on top.
    for (int i = 0; i < 26; ++i) dbg_printf("L%02d\n", i);
    EXPECT_EQ(row(0xB800, 1), text("L02"));
    EXPECT_EQ(row(0xB800, 23), text("L24"));
    EXPECT_EQ(row(0xB800, 24), text("L25"));
    EXPECT_EQ(row(0xB800, 25), text(std::string(1, char(BLOCK))));
    EXPECT_EQ(dbg_state.row, 25);
}

TEST_F(DebugConsole, TabsLineUpEveryFourColumnsFromTheLeftEdge) {
    start("2");
    dbg_printf("\tA\n");
    dbg_printf("B\tC\n");
    dbg_printf("BCD\tG\n");
    // After 5 characters the cursor stands in column 6, itself a stop, so the tab moves on to
    // column 10 and leaves 4 spaces.
    dbg_printf("BCDEF\tH\n");
    EXPECT_EQ(row(0xB800, 1), text(" A")) << "at the left edge a tab is one space";
    EXPECT_EQ(row(0xB800, 2), text("B    C")) << "from the next column it is four";
    EXPECT_EQ(row(0xB800, 3), text("BCD  G")) << "the stops are at columns 2, 6, 10 ...";
    EXPECT_EQ(row(0xB800, 4), text("BCDEF    H")) << "a tab standing on a stop goes to the next";
}

TEST_F(DebugConsole, FormFeedClearsAndCarriageReturnStartsANewLine) {
    start("2");
    // The form feed clears the screen and goes back to the top left, so nothing of "junk" remains,
    // not even its fourth letter, which "new" would not cover.
    dbg_printf("junk\fnew");
    EXPECT_EQ(row(0xB800, 1), text("new" + std::string(1, char(BLOCK))));
    dbg_printf("\r\rx");
    EXPECT_EQ(row(0xB800, 2), text("x" + std::string(1, char(BLOCK)))) << "a second CR at the left edge does nothing";
    EXPECT_EQ(row(0xB800, 3), text(""));
}

TEST_F(DebugConsole, TheBlockCursorGivesBackTheCharacterUnderIt) {
    start("2");
    dbg_printf("abc");
    // Moving home puts the block over the 'a', whose character has to be kept until the cursor
    // moves or the console closes.
    dbg_home();
    EXPECT_EQ(row(0xB800, 1), text(std::string(1, char(BLOCK)) + "bc"));
    dbg_exit();
    EXPECT_EQ(row(0xB800, 1), text("abc"));
}

TEST_F(DebugConsole, PrinterModeEndsLinesWithLfCr) {
    start("3");
    // A CR LF pair must give one line end and not two. The tab goes out unchanged, leaving the
    // spacing to the printer.
    dbg_printf("one\ntwo\r\n\tx");
    // Printer output is buffered, so it is flushed before the file is read.
    dos_fflush(dos_stdprn());
    EXPECT_EQ(read_file("lpt1.txt"), "one\n\rtwo\n\r\tx");
}

}  // namespace
