// The help viewer: a text file in a full-screen scrolling viewer in the
// 80 x 25 colour text mode, with printing, between a save and a restore of
// the 256-colour screen.
#pragma once

#include <cstdint>

constexpr int16_t fv_width = 80, fv_height = 25;
constexpr uint16_t FV_TEXT_ATTR = 30;     // yellow on blue
constexpr uint16_t FV_STATUS_ATTR = 47;   // bright white on green
constexpr uint16_t FV_MISSING_ATTR = 78;  // yellow on red
constexpr uint16_t FV_PRINT_ATTR = 79;    // bright white on red

// The loaded file: one own copy of each line (tabs expanded), and a null
// entry after the last. Lives only while filevue runs.
extern char** fv_textstrs;
extern int16_t fv_line_count;
extern int16_t fv_longest;  // before tab expansion

extern int16_t fv_top;      // line in the first text row
extern int16_t fv_shift;    // characters hidden at the left of every line
extern uint16_t fv_attr;    // attribute fv_puts writes with
extern uint16_t fv_row, fv_col;  // fv_puts' place, 1-based
extern char* fv_status;     // status-line text, null until show_text_file builds it

void show_help();                      // "readme.txt"
void show_text_file(const char* name); // from the 256-colour screen and back to it
void filevue(const char* name, int16_t width, int16_t height);
void filevue_load(const char* name);   // nothing loaded when the file cannot be opened
void filevue_free();
void filevue_print();                  // the whole file to the printer
void fv_gotoxy(uint16_t column, uint16_t row);
void fv_puts(const char* text);        // at most 80 cells; the place does not move
