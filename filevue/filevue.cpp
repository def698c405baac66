// The text-file viewer: the file's lines in yellow on blue under a green
// status line, scrolled with the cursor keys in both directions, printed
// whole on request. Cells go straight into the colour text memory.
#include "filevue/filevue.h"

#include "diag/abort.h"
#include "image/vgazip.h"
#include "input/keyboard.h"
#include "platform/conio.h"
#include "platform/dos.h"
#include "platform/pc.h"

#include <cstring>

// Reads a text file into a null-terminated table of line copies, then paints a window of it and
// moves that window with the keys. Loading takes two passes, one to count and one to store;
// painting, printing and freeing all use the resulting table. Painting goes through a position and
// an attribute held in globals, so both must be set before fv_puts. show_text_file wraps the
// viewer in a switch from 320 x 200 graphics to text mode and back, with the picture saved around
// it.
char** fv_textstrs = nullptr;
int16_t fv_line_count = 0;
int16_t fv_longest = 0;
// Table index of the line in the first screen row, counted from 0.
int16_t fv_top = 0;
// Characters skipped at the left of each line when the view is moved sideways.
int16_t fv_shift = 0;
uint16_t fv_attr = FV_TEXT_ATTR;
uint16_t fv_row = 1, fv_col = 1;
// Null means no status line; the text then gets the full height.
char* fv_status = nullptr;

namespace {

constexpr uint32_t LINE_BUF = 257;   // 255 characters read per line, the terminator, one spare
constexpr int READ_LIMIT = 256;      // fgets limit: at most 255 characters
constexpr int16_t MAX_WIDTH = 256;
constexpr uint32_t EXPANDED_MAX = 256;  // an expanded line is cut here
constexpr int TAB_STOP = 4;
constexpr int CELLS_PER_CALL = 80;
constexpr int SCREEN_CELLS = 80 * 25;
constexpr int16_t MAX_LINES = 32766;  // the count and the table index stay 16-bit

char status_buf[160];

// Reads one line (or a 255-character piece of a longer one); false at the end.
bool read_line(char* buf, DFILE* f) {
    buf[0] = 0;
    return dos_fgets(buf, READ_LIMIT, f) != nullptr;
}

uint32_t expanded_length(const char* s) {
    uint32_t n = 0;
    // A tab moves to the next multiple of 4: in "a\tb" the tab takes n from 1 to 4 and b makes it
    // 5. At a stop it still advances, from 4 to 8.
    for (; *s && n < EXPANDED_MAX; ++s) n = *s == '\t' ? (n / TAB_STOP + 1) * TAB_STOP : n + 1;
    return n < EXPANDED_MAX ? n : EXPANDED_MAX;
}

// A copy of s with every tab widened to the next multiple of four columns,
// cut at 256 characters.
char* expand_copy(const char* s) {
    uint32_t len = expanded_length(s);
    auto* copy = static_cast<char*>(mem_alloc(len + 1));
    if (!copy) return nullptr;
    uint32_t n = 0;
    for (; *s && n < len; ++s) {
        if (*s == '\t') {
            // Writes at least one space, so the result agrees with expanded_length; n < len keeps
            // a tab at the cut inside the allocation.
            do copy[n++] = ' ';
            while (n % TAB_STOP != 0 && n < len);
        } else {
            copy[n++] = *s;
        }
    }
    copy[n] = 0;
    return copy;
}

// fv_puts does not move fv_col or fv_row, so each text needs its own position.
void put_at(uint16_t column, uint16_t row, const char* text) {
    fv_gotoxy(column, row);
    fv_puts(text);
}

void print_text(DFILE* prn, const char* s) {
    dos_fwrite(s, 1, uint32_t(std::strlen(s)), prn);
    dos_fwrite("\n\r", 1, 2, prn);
}

// The box asking to ready the printer; Enter or P prints, Esc cancels.
void print_box() {
    // filevue sets the text attribute once, before its key loop; without this save the rows would
    // be repainted in the box's colours.
    uint16_t attr = fv_attr;
    fv_attr = FV_PRINT_ATTR;
    const char* rows[] = {"", "   Ready printer and press [Enter], ", "   or Press [Esc] to cancel Print.  ", ""};
    char box[48];
    for (uint16_t i = 0; i < 4; ++i) {
        // Padded and cut to exactly 40 characters, so the box is a solid block over columns 21 to
        // 60 of rows 10 to 13.
        dos_snprintf(box, sizeof box, "%-40.40s", rows[i]);
        put_at(21, uint16_t(10 + i), box);
    }
    fv_attr = attr;
    for (;;) {
        int16_t key = get_key();
        if (key == KEY_ENTER || key == 'P' || key == 'p') {
            filevue_print();
            return;
        }
        if (key == KEY_ESC) return;
    }
}

int16_t at_least_zero(int v) { return int16_t(v < 0 ? 0 : v); }

}  // namespace

void fv_gotoxy(uint16_t column, uint16_t row) {
    fv_col = column;
    fv_row = row;
}

void fv_puts(const char* text) {
    if (fv_col < 1 || fv_row < 1) return;
    uint8_t* screen = mem_ptr(0xB800, 0);
    // Cells are addressed in one run, so text that passes column 80 continues in the next row. Tab
    // stops count from the start of the text, not from the screen's edge.
    int start = (fv_row - 1) * 80 + (fv_col - 1);
    int n = 0;
    auto put = [&](char c) {
        // Cells beyond the last row are counted but not written.
        if (start + n < SCREEN_CELLS) {
            screen[(start + n) * 2] = uint8_t(c);
            screen[(start + n) * 2 + 1] = uint8_t(fv_attr);
        }
        ++n;
    };
    for (const char* p = text; *p && n < CELLS_PER_CALL; ++p) {
        if (*p == '\t') {
            do put(' ');
            while (n % TAB_STOP != 0 && n < CELLS_PER_CALL);
        } else {
            put(*p);
        }
    }
}

// The table pointer is overwritten, so a former table must go through filevue_free first. When the
// file cannot be opened the count stays 0; running out of memory ends the program.
void filevue_load(const char* name) {
    auto* buf = static_cast<char*>(mem_alloc(LINE_BUF));
    if (!buf) {
        ab_setclue("filevue: oneline");
        ab_exit(AB_NOMEM);
    }
    fv_line_count = 0;
    fv_longest = 0;
    DFILE* f = dos_fopen(name, "rt");
    if (!f) {
        mem_free(buf);
        return;
    }
    // Counts pieces, not lines: a line of 600 characters takes three entries. A blank line still
    // holds its line feed and counts; a piece starting with a zero byte is skipped here and in the
    // second pass alike.
    while (fv_line_count < MAX_LINES && read_line(buf, f))
        if (buf[0]) ++fv_line_count;

    // The extra zeroed slot is the end mark that filevue_free and filevue_print stop at, and gives
    // an empty file a valid table.
    fv_textstrs = static_cast<char**>(mem_calloc(uint32_t(fv_line_count) + 1, sizeof(char*)));
    if (!fv_textstrs) {
        ab_setclue("fv_textstrs");
        ab_exit(AB_NOMEM);
    }

    dos_rewind(f);
    int16_t stored = 0;
    while (stored < fv_line_count && read_line(buf, f)) {
        if (!buf[0]) continue;
        if (char* lf = std::strchr(buf, '\n')) *lf = 0;
        if (char* cr = std::strchr(buf, '\r')) *cr = 0;
        int16_t len = int16_t(std::strlen(buf));
        if (len > fv_longest) fv_longest = len;
        char* copy = expand_copy(buf);
        if (!copy) {
            ab_setclue("fv: textstrs");
            ab_exit(AB_NOMEM);
        }
        fv_textstrs[stored++] = copy;
    }
    // A file that gave fewer lines the second time (a pipe, or changed in
    // between) leaves null entries the viewer must not show as lines.
    fv_line_count = stored;
    dos_fclose(f);
    mem_free(buf);
}

void filevue_free() {
    if (!fv_textstrs) return;
    // Entries are stored without gaps, so the first null ends the list.
    for (char** p = fv_textstrs; *p; ++p) mem_free(*p);
    mem_free(fv_textstrs);
    // Makes a second call harmless.
    fv_textstrs = nullptr;
}

void filevue_print() {
    DFILE* prn = dos_stdprn();
    print_text(prn, "*** filevue printout ***");
    if (fv_textstrs)
        for (char** p = fv_textstrs; *p; ++p) print_text(prn, *p);
    dos_fputc('\f', prn);
}

void filevue(const char* name, int16_t width, int16_t height) {
    auto* row_fmt = static_cast<char*>(mem_alloc(LINE_BUF));
    auto* row_text = static_cast<char*>(mem_alloc(LINE_BUF));
    if (!row_fmt || !row_text) {
        if (row_fmt) mem_free(row_fmt);
        if (row_text) mem_free(row_text);
        return;
    }
    // The widest row and its terminator just fill row_text: 256 + 1 = 257.
    if (width > MAX_WIDTH) width = MAX_WIDTH;

    // filevue_load returns silently on a missing file, so the message has to come from here.
    DFILE* probe = dos_fopen(name, "rt");
    if (!probe) {
        fv_attr = FV_MISSING_ATTR;
        dos_snprintf(row_text, LINE_BUF, "filevue: file '%s' not found", name);
        put_at(1, 1, row_text);
        put_at(1, 2, "Press any key...");
        get_key();
    } else {
        dos_fclose(probe);
        filevue_load(name);
        // A width of 80 gives "%-80.80s": the padding wipes what a longer line left behind, and
        // the precision cuts at the edge.
        dos_snprintf(row_fmt, LINE_BUF, "%%-%u.%us", unsigned(width), unsigned(width));

        fv_top = 0;
        if (fv_status) {
            fv_attr = FV_STATUS_ATTR;
            dos_snprintf(row_text, LINE_BUF, row_fmt, fv_status);
            put_at(1, uint16_t(height), row_text);
            // With a height of 25 the status takes row 25 and the text rows 1 to 24.
            height -= 1;
        }
        fv_attr = FV_TEXT_ATTR;
        fv_shift = 0;
        bool redraw = true;
        const int h = height;
        const int step = width / 3 - 1;
        bool leave = false;
        while (!leave) {
            if (redraw) {
                int r = 1;
                for (; r <= h; ++r) {
                    int index = fv_top + r - 1;
                    const char* text = "<<EOF>>";
                    if (index >= 0 && index < fv_line_count) {
                        const char* line = fv_textstrs[index];
                        // A line that ends before the shift shows blank instead of being read past
                        // its terminator.
                        text = fv_shift < int(std::strlen(line)) ? line + fv_shift : "";
                    }
                    dos_snprintf(row_text, LINE_BUF, row_fmt, text);
                    put_at(1, uint16_t(r), row_text);
                    if (key_ready()) break;  // redrawn again once the key is handled
                }
                // Only a pass that reached the last row clears the flag; an interrupted one stays
                // due.
                if (r > h) redraw = false;
            }
            while (!key_ready()) {
            }
            switch (get_key()) {
                case KEY_ENTER:
                case KEY_ESC:
                case KEY_SPACE:
                case KEY_F1:
                case KEY_F10:
                    leave = true;
                    break;
                case KEY_UP:
                    if (fv_top > 0) fv_top -= 1, redraw = true;
                    break;
                case KEY_DOWN:
                    // Stops with the last line in the bottom row: 100 lines in 24 rows allow a top
                    // of at most 76.
                    if (fv_top + h < fv_line_count) fv_top += 1, redraw = true;
                    break;
                case KEY_PGUP:
                    // Pages move by one row less than the window, so one line stays in view.
                    fv_top = at_least_zero(fv_top - (h - 1));
                    redraw = true;
                    break;
                case KEY_PGDN: {
                    int top = fv_top + (h - 1);
                    // From top 60 with 100 lines and 24 rows, 83 is pulled back to 76. A file
                    // shorter than the window gives a negative top, which at_least_zero turns into
                    // 0.
                    if (top >= fv_line_count - h) top = fv_line_count - h;
                    fv_top = at_least_zero(top);
                    redraw = true;
                    break;
                }
                case KEY_HOME:
                    // The first press returns to the left edge, the next to the top of the file.
                    if (fv_shift > 0) fv_shift = 0;
                    else fv_top = 0;
                    redraw = true;
                    break;
                case KEY_END:
                    fv_top = at_least_zero(fv_line_count - h);
                    redraw = true;
                    break;
                case KEY_LEFT:
                    if (fv_shift > 0) fv_shift -= 1, redraw = true;
                    break;
                case KEY_RIGHT:
                    if (fv_shift + width < fv_longest) fv_shift += 1, redraw = true;
                    break;
                case KEY_CTRL_LEFT:
                    fv_shift = at_least_zero(fv_shift - step);
                    redraw = true;
                    break;
                case KEY_CTRL_RIGHT: {
                    int shift = fv_shift + step;
                    if (shift > fv_longest - width) shift = fv_longest - width;
                    fv_shift = at_least_zero(shift);
                    redraw = true;
                    break;
                }
                case 'P':
                case 'p':
                    print_box();
                    redraw = true;  // over the box
                    break;
                default:
                    break;
            }
        }
    }
    filevue_free();
    mem_free(row_fmt);
    mem_free(row_text);
}

void show_text_file(const char* name) {
    // Must come before the mode switch, which clears the screen; the restore likewise waits until
    // graphics mode is back.
    uint8_t* save = vgazip(0, 0, 320, 200);
    Regs r;
    r.ax = 0x0003;  // 80 x 25 colour text
    int_call(0x10, r);
    if (!fv_status) {
        dos_snprintf(status_buf, sizeof status_buf, "Cursor Up/Down, ESC to Exit, P to Print (File: %s)", name);
        fv_status = status_buf;
    }
    filevue(name, fv_width, fv_height);
    r = Regs{};
    r.ax = 0x0013;  // 320 x 200, 256 colours
    int_call(0x10, r);
    vgazip_restore(save);
}

void show_help() {
    con_clrscr();
    show_text_file("readme.txt");
}
