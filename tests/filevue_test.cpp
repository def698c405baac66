// The text-file viewer: loading (line pieces, tabs, the longest line), the
// rows it shows for each scroll key, the not-found message, the print box
// and the exact bytes that reach the printer.
#include "diag/abort.h"
#include "filevue/filevue.h"
#include "input/keyboard.h"
#include "platform/dos.h"
#include "tests/key_feed.h"
#include "tests/machine_fixture.h"
#include "tests/settings_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Numbering starts at 0, so the number shown on the top row is equal to fv_top.
std::string numbered_lines(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "line " + std::to_string(i) + "\n";
    return s;
}

// Adding 80 spaces before cutting at 80 gives exactly one screen row for text of any length,
// longer than 80 included.
std::string padded(const std::string& s) { return (s + std::string(80, ' ')).substr(0, 80); }

class FileVue : public ::testing::Test {
protected:
    void SetUp() override {
        machine_test_power_on();
        // These globals outlive a test, so a key or a pointer left by the one before is cleared
        // here.
        pending_key = -1;
        fv_status = nullptr;
        fv_textstrs = nullptr;
    }
    // fv_status may point at this fixture's own array, which is gone once the test ends.
    void TearDown() override { fv_status = nullptr; }

    // Runs the viewer on content with the keys given, a look at the screen
    // taken after them, then ESC.
    std::string view(const std::string& content, std::initializer_list<FeedKey> keys, int16_t height = 25) {
        write_file("view.txt", content);
        std::string cells;
        KeyFeed feed;
        // The whole script is queued before the viewer starts, because filevue returns only when a
        // key ends it. The look has to come before the ESC, while the text is still being shown.
        feed.keys(keys).look(cells).key(FK_ESC).start();
        filevue("view.txt", 80, height);
        EXPECT_TRUE(feed.done());
        return cells;
    }

    WorkFolder folder;
    char status[80] = "the status line";
};

TEST_F(FileVue, TenLinesThenEofMarkersAndTheStatusLine) {
    fv_status = status;
    std::string cells = view(numbered_lines(10), {});
    // Screen rows count from 1 and file lines from 0, so row r shows line r - 1.
    for (int r = 1; r <= 10; ++r) EXPECT_EQ(cells_row(cells, r), padded("line " + std::to_string(r - 1))) << r;
    for (int r = 11; r <= 24; ++r) EXPECT_EQ(cells_row(cells, r), padded("<<EOF>>")) << r;
    EXPECT_EQ(cells_row(cells, 25), padded("the status line"));
    for (int c : {1, 40, 80}) {
        EXPECT_EQ(cells_attr(cells, c, 1), FV_TEXT_ATTR);
        EXPECT_EQ(cells_attr(cells, c, 24), FV_TEXT_ATTR);
        EXPECT_EQ(cells_attr(cells, c, 25), FV_STATUS_ATTR);
    }
}

TEST_F(FileVue, WithoutAStatusLineEveryRowIsText) {
    std::string cells = view(numbered_lines(30), {});
    EXPECT_EQ(cells_row(cells, 25), padded("line 24"));
}

TEST_F(FileVue, AnEmptyFileShowsOnlyEofMarkers) {
    fv_status = status;
    // None of the three keys may move the top line below 0 or past the end of a file with no
    // lines.
    std::string cells = view("", {FK_DOWN, FK_END, FK_PGDN});
    for (int r = 1; r <= 24; ++r) EXPECT_EQ(cells_row(cells, r), padded("<<EOF>>")) << r;
    EXPECT_EQ(fv_top, 0);
}

struct ScrollCase {
    const char* name;
    std::vector<FeedKey> keys;
    int top;
};

TEST_F(FileVue, ScrollingAHundredLines) {
    fv_status = status;
    // The status line leaves 24 text rows, so the last top line is 100 - 24 = 76. A page moves 23
    // lines: PgDn goes 23, 46, 69 and then stops at 76 instead of 92, and PgUp from 76 gives 53.
    const ScrollCase cases[] = {
        {"End", {FK_END}, 76},
        {"End then Down does nothing", {FK_END, FK_DOWN}, 76},
        {"PgDn from the top", {FK_PGDN}, 23},
        {"PgDn five times stops at the end", {FK_PGDN, FK_PGDN, FK_PGDN, FK_PGDN, FK_PGDN}, 76},
        {"Down twice", {FK_DOWN, FK_DOWN}, 2},
        {"Up at the top does nothing", {FK_UP}, 0},
        {"PgUp goes back a page less one line", {FK_END, FK_PGUP}, 53},
        {"PgUp stops at the top", {FK_DOWN, FK_DOWN, FK_PGUP}, 0},
        {"Home goes to the first line", {FK_END, FK_HOME}, 0},
        {"End, Up", {FK_END, FK_UP}, 75},
    };
    for (const ScrollCase& c : cases) {
        SCOPED_TRACE(c.name);
        write_file("view.txt", numbered_lines(100));
        std::string cells;
        KeyFeed feed;
        for (FeedKey k : c.keys) feed.key(k);
        feed.look(cells).key(FK_ESC).start();
        filevue("view.txt", 80, 25);
        // fv_top keeps its last value after the viewer returns, so it can be read here.
        EXPECT_EQ(fv_top, c.top);
        EXPECT_EQ(cells_row(cells, 1), padded("line " + std::to_string(c.top)));
        EXPECT_EQ(cells_row(cells, 24), padded("line " + std::to_string(c.top + 23)));
    }
}

TEST_F(FileVue, ARedrawCutShortByAKeyIsDoneAgain) {
    write_file("view.txt", numbered_lines(100));
    std::string cells;
    KeyFeed feed;
    // Three presses of Down go straight to the keyboard controller in one step, so more keys are
    // already waiting when the first one causes a redraw.
    feed.then([] {
            for (int i = 0; i < 3; ++i) {
                kbc_key(0x50, true, true);
                kbc_key(0x50, true, false);
            }
        })
        .look(cells)
        .key(FK_ESC)
        .start();
    filevue("view.txt", 80, 25);
    EXPECT_EQ(fv_top, 3);
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(cells_row(cells, r), padded("line " + std::to_string(r + 2))) << r;
}

TEST_F(FileVue, HomeFirstUndoesTheSideScrollThenGoesToTheTop) {
    // The 100-character line allows a side scroll of up to 20 columns. With short lines only,
    // Right would do nothing and the first Home would have no shift to undo.
    std::string text = std::string(100, 'x') + "\n" + numbered_lines(50);
    write_file("view.txt", text);
    std::string after_one, after_two;
    KeyFeed feed;
    // Both values are noted between the keys: the first Home clears the shift of 3 and leaves the
    // top at 2, and the second moves the top to 0.
    feed.keys({FK_DOWN, FK_DOWN, FK_RIGHT, FK_RIGHT, FK_RIGHT, FK_HOME})
        .then([&] { after_one = std::to_string(fv_top) + "," + std::to_string(fv_shift); })
        .key(FK_HOME)
        .then([&] { after_two = std::to_string(fv_top) + "," + std::to_string(fv_shift); })
        .key(FK_ESC)
        .start();
    filevue("view.txt", 80, 25);
    EXPECT_EQ(after_one, "2,0");
    EXPECT_EQ(after_two, "0,0");
}

// The length is that of the longest line in the file, and the shift is the expected fv_shift after
// the keys.
struct ShiftCase {
    const char* name;
    int longest;
    std::vector<FeedKey> keys;
    int shift;
};

TEST_F(FileVue, SideScrollLimits) {
    // The limit is the longest line less the 80 columns, and never below 0: 81 allows 1, and 100
    // allows 20 even though Ctrl+Right steps 25. Ctrl+Left takes 25 + 1 = 26 back to 1, but stops
    // at 0 when it starts from 1.
    const ShiftCase cases[] = {
        {"short lines: Right", 50, {FK_RIGHT}, 0},
        {"short lines: Ctrl+Right", 50, {FK_CTRL_RIGHT}, 0},
        {"short lines: Left", 50, {FK_LEFT}, 0},
        {"exactly the width: Right", 80, {FK_RIGHT}, 0},
        {"one over: Right, Right", 81, {FK_RIGHT, FK_RIGHT}, 1},
        {"Ctrl+Right steps 25", 200, {FK_CTRL_RIGHT}, 25},
        {"Ctrl+Right stops at longest - width", 100, {FK_CTRL_RIGHT}, 20},
        {"Right stops at longest - width", 82, {FK_RIGHT, FK_RIGHT, FK_RIGHT}, 2},
        {"Ctrl+Left back to 0", 200, {FK_CTRL_RIGHT, FK_RIGHT, FK_CTRL_LEFT}, 1},
        {"Ctrl+Left not below 0", 200, {FK_RIGHT, FK_CTRL_LEFT}, 0},
        {"Left one back", 200, {FK_RIGHT, FK_RIGHT, FK_LEFT}, 1},
    };
    for (const ShiftCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string line;
        // Neighbouring columns hold different letters, so a row drawn one column off does not
        // match.
        for (int i = 0; i < c.longest; ++i) line += char('A' + i % 26);
        write_file("view.txt", "short\n" + line + "\n");
        std::string cells;
        KeyFeed feed;
        for (FeedKey k : c.keys) feed.key(k);
        feed.look(cells).key(FK_ESC).start();
        filevue("view.txt", 80, 25);
        EXPECT_EQ(fv_shift, c.shift);
        EXPECT_EQ(cells_row(cells, 2), padded(line.substr(size_t(c.shift))));
        // The short line moves with the long one: a shift of 1 leaves "hort", and from 5 on the
        // row is blank. The test on c.shift also keeps substr from throwing when the shift is past
        // the end of the word, as with 20 or 25.
        EXPECT_EQ(cells_row(cells, 1), padded(c.shift < 5 ? std::string("short").substr(size_t(c.shift)) : ""));
    }
}

TEST_F(FileVue, ALineOverTheReadLimitBecomesSeveralLines) {
    std::string longline;
    for (int i = 0; i < 600; ++i) longline += char('a' + i % 26);
    std::string cells = view(longline + "\nnext\n", {});
    EXPECT_EQ(fv_line_count, 4) << "255, 255 and 90 characters, then the next line";
    EXPECT_EQ(cells_row(cells, 1), longline.substr(0, 80));
    EXPECT_EQ(cells_row(cells, 2), longline.substr(255, 80));
    // The pieces start at 0, 255 and 510. Even the last one has 90 characters and fills the row,
    // so no padding is needed in the comparison.
    EXPECT_EQ(cells_row(cells, 3), longline.substr(510, 80));
    EXPECT_EQ(cells_row(cells, 4), padded("next"));
}

TEST_F(FileVue, LoadingCutsLineEndsAndExpandsTabs) {
    // Tab stops are four columns apart. The tab after "abc" fills only column 4, while the one
    // after "abcd" starts at column 5 and takes four spaces. The hundred tabs would need 400.
    write_file("view.txt", "\tA\nabc\tB\nabcd\tC\nab\r\ncr\rgone\n\t\tx\n" + std::string(100, '\t') + "\n");
    filevue_load("view.txt");
    ASSERT_EQ(fv_line_count, 7);
    std::vector<std::string> lines;
    for (int i = 0; i < fv_line_count; ++i) lines.push_back(fv_textstrs[i]);
    // The list has one entry more than the line count, a null pointer that ends it.
    EXPECT_EQ(fv_textstrs[7], nullptr);
    EXPECT_EQ(lines[0], "    A") << "a tab at the start: A at column 5";
    EXPECT_EQ(lines[1], "abc B");
    EXPECT_EQ(lines[2], "abcd    C") << "a tab at column 5 is four spaces";
    EXPECT_EQ(lines[3], "ab");
    EXPECT_EQ(lines[4], "cr") << "the text ends at the first carriage return";
    EXPECT_EQ(lines[5], "        x");
    EXPECT_EQ(lines[6], std::string(256, ' ')) << "an expansion is cut at 256 characters";
    // The tab line is 101 bytes in the file, so its line end is not counted either.
    EXPECT_EQ(fv_longest, 100) << "measured before the expansion";
    // A direct load has no viewer around it to release the lines, so the test frees them itself.
    filevue_free();
    EXPECT_EQ(fv_textstrs, nullptr);
}

TEST_F(FileVue, AFileThatGivesFewerLinesTheSecondTimeHasNoNullLines) {
    // A pipe reads once: the count of the first pass cannot be filled.
    ASSERT_EQ(mkfifo("view.txt", 0600), 0);
    // Opening a FIFO for writing waits until a reader opens it, so the writer needs its own
    // thread; in the same thread the test would hang before the load.
    std::thread writer([] {
        int fd = open("view.txt", O_WRONLY);
        if (fd < 0) return;
        // The size less one leaves the closing NUL of the literal out of the pipe.
        const char text[] = "one\ntwo\nthree\n";
        if (write(fd, text, sizeof text - 1) < 0) perror("write");
        close(fd);
    });
    filevue_load("view.txt");
    writer.join();
    ASSERT_NE(fv_textstrs, nullptr);
    // The count itself is not fixed here; the rule is that no entry below it is null, since the
    // viewer reads those as strings.
    for (int i = 0; i < fv_line_count; ++i) EXPECT_NE(fv_textstrs[i], nullptr) << "line " << i;
    filevue_free();
}

TEST_F(FileVue, NulBytesControlCodesAndJunkLoadAndShow) {
    std::string junk = std::string("ab\0cd\n") + '\0' + "hidden\n" + "\x01\x02\xff\xfe\t\x1b[2J\n" +
                       std::string(600, '\t') + "\n" + "last\n";
    write_file("view.txt", junk);
    filevue_load("view.txt");
    ASSERT_EQ(fv_line_count, 6) << "a read that begins with NUL counts as empty";
    EXPECT_STREQ(fv_textstrs[0], "ab") << "a NUL ends the line's text";
    EXPECT_STREQ(fv_textstrs[1], "\x01\x02\xff\xfe    \x1b[2J");
    EXPECT_EQ(std::string(fv_textstrs[2]), std::string(256, ' ')) << "the first 255-tab piece";
    EXPECT_EQ(std::string(fv_textstrs[3]), std::string(256, ' ')) << "the second piece";
    // Even the shortest piece needs 90 x 4 = 360 spaces, so all three are cut at 256.
    EXPECT_EQ(std::string(fv_textstrs[4]), std::string(256, ' ')) << "90 tabs and the line end";
    EXPECT_STREQ(fv_textstrs[5], "last");
    filevue_free();
    // The six lines fit on the screen, so End leaves the top at 0. The tab pieces are longer than
    // 80 characters, which is what lets Right shift by one.
    std::string cells = view(junk + "\x1a" + "after the end of file\n", {FK_END, FK_RIGHT});
    EXPECT_EQ(cells_row(cells, 1), padded("b")) << "shifted by one";
    EXPECT_EQ(cells_row(cells, 7), padded("<<EOF>>")) << "a Ctrl-Z ends the text file";
}

TEST_F(FileVue, TenMegabytesOfJunkEndWithTheOutOfMemoryCode) {
    std::string junk(10 * 1024 * 1024, ' ');
    // The fixed seed makes the same bytes on every run. Bits 16 to 23 are taken because the low
    // bits of this kind of generator repeat after a short cycle.
    uint32_t seed = 12345;
    for (char& c : junk) {
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 16);
        if (c == '\x1a') c = 'z';  // no early end of file
    }
    write_file("view.txt", junk);
    // The statement runs in a child process, so stopping the program does not end the test run.
    // The pattern is matched against standard error only, which is why standard output is sent
    // there first.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            filevue_load("view.txt");
        },
        ::testing::ExitedWithCode(AB_NOMEM), "clue:'fv: textstrs'");
}

TEST_F(FileVue, TabsInFvPutsCountFromTheStartOfTheText) {
    fv_attr = 0x17;
    fv_gotoxy(11, 3);
    fv_puts("a\tb\t\tc");
    std::string cells(reinterpret_cast<const char*>(mem_ptr(0xB800, 0)), 4000);
    // Stops are four cells apart from the text's own start: "a" and three spaces, "b" at offset 4,
    // and two tabs to offset 12, 13 cells in all. Counted from the screen's edge, the first tab
    // would give just one space.
    EXPECT_EQ(cells_row(cells, 3).substr(10, 13), "a   b       c");
    EXPECT_EQ(cells_attr(cells, 11, 3), 0x17);
    EXPECT_EQ(fv_col, 11) << "the place does not move";
}

TEST_F(FileVue, FvPutsWritesAtMostEightyCells) {
    uint8_t* screen = mem_ptr(0xB800, 0);
    // A row takes 160 bytes, so this marks the first cell of row 3, just after the row that is
    // about to be overfilled.
    screen[2 * 160] = '#';
    fv_attr = 0x1E;
    fv_gotoxy(1, 2);
    fv_puts(std::string(120, 'z').c_str());
    EXPECT_EQ(screen[2 * 160 - 2], 'z');
    EXPECT_EQ(screen[2 * 160], '#');
    // Only six cells remain from column 75 of the last row, and byte 3998 is the character of the
    // last one.
    fv_gotoxy(75, 25);
    fv_puts(std::string(80, 'q').c_str());  // nothing past the last cell of the screen
    EXPECT_EQ(screen[3998], 'q');
}

TEST_F(FileVue, AMissingFileShowsTheMessageAndWaitsForOneKey) {
    std::string cells;
    KeyFeed feed;
    // No ESC follows, so one ordinary key has to be enough to leave the message.
    feed.look(cells).key(FK_A).start();
    filevue("nothere.txt", 80, 25);
    EXPECT_TRUE(feed.done());
    EXPECT_EQ(cells_row(cells, 1).substr(0, 37), "filevue: file 'nothere.txt' not found");
    EXPECT_EQ(cells_row(cells, 2).substr(0, 16), "Press any key...");
    EXPECT_EQ(cells_attr(cells, 1, 1), FV_MISSING_ATTR);
    EXPECT_EQ(cells_attr(cells, 16, 2), FV_MISSING_ATTR);
}

TEST_F(FileVue, LeavingKeys) {
    for (FeedKey k : {FK_ESC, FK_ENTER, FK_SPACE, FK_F1, FK_F10}) {
        write_file("view.txt", "x\n");
        KeyFeed feed;
        // The second key is bait: it stays in the feed if the first one closed the viewer, so
        // done() must be false, also when the first is ESC itself.
        feed.key(k).key(FK_ESC).start();
        filevue("view.txt", 80, 25);
        EXPECT_FALSE(feed.done()) << "left on scan " << int(k.scan) << " before the ESC after it";
        // The unused ESC must not reach the next round, so the machine is started afresh and the
        // pending key cleared.
        machine_test_power_on();
        pending_key = -1;
    }
}

// Bytes may still wait in the stream's buffer, so it is flushed before the file is read.
std::string printer_bytes() {
    dos_fflush(dos_stdprn());
    return read_file("lpt1.txt");
}

TEST_F(FileVue, PrintingSendsEveryWholeLineWithLfCr) {
    write_file("view.txt", "first\n\tsecond\n" + std::string(90, 'w') + "\n");
    std::string box;
    KeyFeed feed;
    // The view is shifted by two before printing. The print must still hold all 90 letters and the
    // start of every line, with tabs already expanded.
    feed.keys({FK_RIGHT, FK_RIGHT, FK_P}).look(box).key(FK_ENTER).key(FK_ESC).start();
    filevue("view.txt", 80, 25);
    EXPECT_EQ(printer_bytes(),
              "*** filevue printout ***\n\rfirst\n\r    second\n\r" + std::string(90, 'w') + "\n\r\f");
    // The box covers rows 10 to 13 and columns 21 to 60, hence the 40 characters from index 20.
    EXPECT_EQ(cells_row(box, 10).substr(20, 40), std::string(40, ' '));
    EXPECT_EQ(cells_row(box, 11).substr(20, 40), "   Ready printer and press [Enter],     ");
    EXPECT_EQ(cells_row(box, 12).substr(20, 40), "   or Press [Esc] to cancel Print.      ");
    EXPECT_EQ(cells_row(box, 13).substr(20, 40), std::string(40, ' '));
    EXPECT_EQ(cells_attr(box, 21, 10), FV_PRINT_ATTR);
    EXPECT_EQ(cells_attr(box, 60, 13), FV_PRINT_ATTR);
    EXPECT_EQ(cells_attr(box, 61, 13), FV_TEXT_ATTR);
    EXPECT_EQ(cells_row(box, 1).substr(0, 20), padded("rst").substr(0, 20)) << "shifted by two";
    EXPECT_EQ(cells_row(box, 11).substr(0, 20), padded("<<EOF>>").substr(0, 20)) << "the rows around the box stay";
}

TEST_F(FileVue, APrinterThatCannotBeWrittenLosesThePrintQuietly) {
    // Each path fails in its own way: a folder that does not exist, a name that is a directory,
    // and a device that opens but refuses each write as full.
    for (const char* path : {"no/such/folder/lpt1.txt", ".", "/dev/full"}) {
        SCOPED_TRACE(path);
        MachineConfig cfg;
        cfg.printer_path = path;
        machine_test_power_on(cfg);
        pending_key = -1;
        write_file("view.txt", "only\n");
        std::string after;
        KeyFeed feed;
        // Down after the print shows that keys are still taken, and the rows checked below show
        // that the box is gone.
        feed.keys({FK_P, FK_ENTER, FK_DOWN}).look(after).key(FK_ESC).start();
        filevue("view.txt", 80, 25);
        EXPECT_TRUE(feed.done()) << "the viewer goes on after the print";
        EXPECT_EQ(cells_row(after, 1), padded("only"));
        EXPECT_EQ(cells_row(after, 11), padded("<<EOF>>"));
    }
    // The configured path must be used alone, with no falling back to the usual printer file.
    EXPECT_FALSE(file_exists("lpt1.txt"));
}

TEST_F(FileVue, ThePrintBoxIgnoresOtherKeysAndEscCancels) {
    write_file("view.txt", "only\n");
    std::string after;
    KeyFeed feed;
    // In the first box A and Down do nothing and ESC closes only the box. In the second, A is
    // ignored and P starts the print just as Enter does. The last ESC then leaves the viewer.
    feed.keys({FK_P, FK_A, FK_DOWN, FK_ESC}).look(after).keys({FK_P, FK_A, FK_P}).key(FK_ESC).start();
    filevue("view.txt", 80, 25);
    EXPECT_EQ(cells_row(after, 11), padded("<<EOF>>")) << "the box is covered by the next redraw";
    EXPECT_EQ(printer_bytes(), "*** filevue printout ***\n\ronly\n\r\f") << "printed once, by the second P";
}

TEST_F(FileVue, WithoutMemoryForItsBuffersTheViewerReturnsAtOnce) {
    write_file("view.txt", "x\n");
    // The blocks are remembered so that the memory can be given back at the end. Once both loops
    // are done, no free block of 257 bytes or more is left.
    std::vector<void*> blocks;
    while (void* p = mem_alloc(mem_largest() ? mem_largest() : 1)) blocks.push_back(p);
    while (mem_largest() >= 257) blocks.push_back(mem_alloc(mem_largest()));
    // An unchanged first cell shows that the viewer gave up before drawing.
    uint8_t before = mem_ptr(0xB800, 0)[0];
    filevue("view.txt", 80, 25);  // no key is fed: waiting would hang here
    EXPECT_EQ(mem_ptr(0xB800, 0)[0], before);
    for (void* p : blocks) mem_free(p);
}

TEST_F(FileVue, WithoutMemoryForTheLineBufferTheLoaderStopsTheProgram) {
    write_file("view.txt", "x\n");
    // The memory is used up in the child process only, so nothing has to be freed here.
    EXPECT_EXIT(
        {
            while (mem_largest() > 0) mem_alloc(mem_largest());
            filevue_load("view.txt");
        },
        ::testing::ExitedWithCode(AB_NOMEM), "");
}

}  // namespace
