// The mouse through its driver (INT 33h), the software cursor drawn on the
// 256-colour surface in dialogs, and mouse buttons turned into keys.
#pragma once

#include <cstdint>

struct mouse_state_t {
    uint8_t initialised, present;
    int16_t x, y;  // driver coordinates: x 0..639, y 0..199 in mode 13h
    uint16_t buttons;  // bit 0 left, bit 1 right
    int16_t prev_x, prev_y;
    uint16_t prev_buttons;
};
extern mouse_state_t mouse_state;

// A cursor picture: width x height colour bytes, row after row; 0 is
// transparent. The hot spot is the top-left pixel.
struct cursor_shape_t {
    uint16_t width, height;
    const uint8_t* bytes;
};
extern cursor_shape_t cursor_shape;        // the shape in use
extern const cursor_shape_t arrow_shape;  // the default 8 x 9 arrow

constexpr uint16_t MOUSE_SAVEBUF_SIZE = 400;  // so a shape has at most 400 pixels
extern uint8_t* mouse_vga_savebuf;         // the pixels under the drawn cursor

// The software cursor's place and the button keys.
struct mouse_cursor_t {
    int16_t cx, cy;            // where it goes, in screen pixels
    int16_t drawn_x, drawn_y;  // where it was last drawn
    uint8_t moved;             // the last track changed (cx, cy)
    int16_t hide_count;        // 0: on the screen
    int16_t lkey, rkey;        // the keys the left and right button produce
    int16_t saved_lkey, saved_rkey;
};
extern mouse_cursor_t mouse_cursor;

// Left, top, right, bottom, all inclusive.
struct rect_t {
    int16_t left, top, right, bottom;
};
int16_t rect_contains(const rect_t& r, int16_t x, int16_t y);

// The driver. Each detects it first when that has not been done; without
// a mouse they do nothing.
void mouse_init();
void mouse_poll();
void mouse_setpos(int16_t x, int16_t y);
void mouse_show();  // the driver's own cursor (text mode)
void mouse_hide();

// The software cursor in a dialog: begin and end come in pairs.
void mouse_vga_begin();
void mouse_vga_end();
int16_t mouse_vga_keys();  // 1 when a button made a key, else key_ready()
void mouse_set_lkey(int16_t key);
void mouse_vga();
void mouse_vga_erase();
void mouse_vga_track();
void mouse_vga_move();
