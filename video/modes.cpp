// Video modes and the game's geometry. Placeholder until the display is built:
// mode entry through the BIOS and 640 x 480 geometry.
#include "video/modes.h"

#include "platform/pc.h"

uint16_t video_mode = 0x12;
uint16_t world_width = 800, world_height = 600;
uint16_t mode_width = 640, mode_height = 480, bytes_per_line = 80, gbl_buffsize = 38400;
int16_t scale_xmul = 4, scale_xdiv = 5, scale_ymul = 4, scale_ydiv = 5;
double aspect = 1.0;
uint8_t* plane_buf[4];
uint8_t* screen_surface = mem_ptr(0xA000, 0);
uint8_t* draw_surface = screen_surface;

void video_setmode(uint16_t mode) {
    Regs r;
    if (mode < 0x20) {
        r.ax = mode;
        int_call(0x10, r);
    } else {
        r.ax = 0x4F02;
        r.bx = mode;
        int_call(0x10, r);
    }
}

void vesa_check(uint16_t) {}
void bpgraf_init() {
    video_setmode(video_mode);
}
void bpgraf_free() {}
