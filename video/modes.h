// Video modes, the game's screen geometry and world scaling, and the
// 256-colour surface shared by pictures, text, popups and the mouse cursor.
#pragma once

#include <cstdint>

extern uint16_t video_mode;
extern uint16_t world_width, world_height;
extern uint16_t mode_width, mode_height, bytes_per_line, gbl_buffsize;
extern int16_t scale_xmul, scale_xdiv, scale_ymul, scale_ydiv;
extern double aspect;
extern uint8_t* plane_buf[4];   // each used from its first 16-byte boundary; null when absent
extern uint8_t vesa_info[256];      // VESA controller information (function 00h)
extern uint8_t vesa_modeinfo[256];  // VESA mode information (function 01h)

extern uint8_t* screen_surface;  // mode 13h display memory, 320 x 200
extern uint8_t* draw_surface;
constexpr uint16_t screen_width = 320, screen_height = 200;

void video_setmode(uint16_t mode);
void vesa_check(uint16_t mode);
// VIDMODE 1..3 (320 x 200, 640 x 480, 800 x 600): enters its mode and sets
// the geometry, the world scaling and the plane size. Another VIDMODE keeps
// the mode entered last.
void video_enter(int16_t vidmode);
void video_planes_alloc();  // four planes of gbl_buffsize bytes, each from a 16-byte boundary
void video_planes_free();   // releases them and marks them absent
