// Popup windows: modal boxes over the 320 x 200 screen with a frame, lines
// of text and a centred row of framed buttons. The screen under a box and
// the caller's text state come back when it closes. Up to three are open at
// once; close them in the reverse order of opening.
#pragma once

#include "mouse/mouse.h"

#include <cstdint>

constexpr int16_t POPUP_SLOTS = 3;

struct popup_record {
    uint8_t in_use;
    uint8_t* saved_screen;   // the vgazip save of the screen under the box; null until drawn
    uint8_t* saved_surface;  // draw_surface at open
    uint16_t line_color, fill_color, frame_color;
    int16_t box_x, box_y;
    uint16_t box_width, box_height;
    uint16_t line_count;
    char** lines;
    uint16_t button_count;
    char** button_labels;
    rect_t* button_rects;
    uint16_t kbd_was_installed;
    int16_t default_button;  // where the pointer starts; -1 none
    uint16_t place_pointer;  // 1 until the first draw has placed it
};
extern popup_record popups[POPUP_SLOTS];
extern uint16_t popup_cell_width, popup_cell_height;

int16_t popup_open();
void popup_add_line(int16_t n, const char* text);  // null: an empty line
void popup_set_buttons(int16_t n, int16_t count, const char* const* labels);
void popup_set_default(int16_t n, int16_t index);
void popup_set_fill(int16_t n, uint16_t colour);
void popup_draw(int16_t n);  // only the first call for a popup draws
int16_t popup_hit_button(int16_t n, int16_t x, int16_t y);  // screen pixel; -1 none
void popup_close(int16_t n);

void popup_layout(popup_record& p);
// A one-pixel frame without its four corner pixels; rect, when given, gets
// the frame's extent.
void popup_frame(int16_t x, int16_t y, int16_t w, int16_t h, uint16_t colour, rect_t* rect = nullptr);
