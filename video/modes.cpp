// Video modes and the game's geometry: the mode table, entering a mode
// (through the VESA BIOS extension for 800 x 600) with its world scaling, the
// four off-screen planes of the game graphics, and the 256-colour surface.
#include "video/modes.h"

#include "diag/abort.h"
#include "diag/debug.h"
#include "platform/dos.h"
#include "platform/pc.h"

uint16_t video_mode = 0;
uint16_t world_width = 800, world_height = 600;
uint16_t mode_width, mode_height, bytes_per_line, gbl_buffsize;
int16_t scale_xmul = 1, scale_xdiv = 1, scale_ymul = 1, scale_ydiv = 1;
double aspect = 1.0;
uint8_t* plane_buf[4];
uint8_t* screen_surface = mem_ptr(0xA000, 0);
uint8_t* draw_surface = screen_surface;
uint8_t vesa_info[256];
uint8_t vesa_modeinfo[256];

namespace {

struct mode_row {
    int16_t vidmode;
    uint16_t video_mode;
    uint16_t width, height;
    int16_t xmul, xdiv, ymul, ydiv;
    double aspect;
};

// World 0..799 x 0..599 onto each mode's pixels; aspect shortens the
// vertical heading steps in the 320 x 200 mode.
const mode_row mode_table[] = {
    {1, 0x0D, 320, 200, 2, 5, 1, 3, 5.0 / 6.0},
    {2, 0x12, 640, 480, 4, 5, 4, 5, 1.0},
    {3, 0x102, 800, 600, 1, 1, 1, 1, 1.0},
};

// The blocks as mem_alloc gave them; plane_buf points at their first
// 16-byte boundary.
uint8_t* plane_block[4];

void vesa_fail(const char* clue) {
    ab_setclue(clue);
    ab_exit(AB_GENERIC);
}

}  // namespace

void video_setmode(uint16_t mode) {
    Regs r;
    if (mode < 0x20) {
        r.ax = mode;  // AH = 00h set mode, AL = mode
        int_call(0x10, r);
    } else {
        r.ax = 0x4F02;
        r.bx = mode;
        int_call(0x10, r);  // the result is not checked: vesa_check finds a missing extension
        vesa_check(mode);
    }
}

void vesa_check(uint16_t mode) {
    Regs r;
    r.ax = 0x4F00;
    r.buf = vesa_info;
    int_call(0x10, r);
    if (r.al() != 0x4F) vesa_fail("ERROR: VESA Function 00h: Return Super VGA Information not supported.");
    if (r.ah() != 0x00) vesa_fail("ERROR: VESA Function 00h: Return Super VGA Information failed.");
    r = Regs{};
    r.ax = 0x4F01;
    r.cx = mode;
    r.buf = vesa_modeinfo;
    int_call(0x10, r);
    if (r.al() != 0x4F) vesa_fail("WARNING: Return Super VGA Mode Information not supported.");
    if (r.ah() != 0x00) vesa_fail("WARNING: Return Super VGA Mode Information failed.");
}

void video_enter(int16_t vidmode) {
    for (const mode_row& m : mode_table)
        if (m.vidmode == vidmode) video_mode = m.video_mode;
    world_width = 800;
    world_height = 600;
    video_setmode(video_mode);

    const mode_row* row = nullptr;
    for (const mode_row& m : mode_table)
        if (m.video_mode == video_mode) row = &m;
    if (!row) {
        ab_setclue("unsupported VESA mode");
        ab_exit(AB_GENERIC);
    }
    aspect = row->aspect;
    mode_width = row->width;
    mode_height = row->height;
    scale_xmul = row->xmul;
    scale_xdiv = row->xdiv;
    scale_ymul = row->ymul;
    scale_ydiv = row->ydiv;
    bytes_per_line = uint16_t(mode_width / 8);
    gbl_buffsize = uint16_t(bytes_per_line * mode_height);
}

void video_planes_alloc() {
    // A second allocation without video_planes_free in between would
    // otherwise lose the first four blocks for good.
    video_planes_free();
    for (uint16_t p = 0; p < 4; ++p) {
        plane_block[p] = static_cast<uint8_t*>(mem_alloc(uint32_t(gbl_buffsize) + 15));
        if (!plane_block[p]) {
            char clue[64];
            dos_snprintf(clue, sizeof clue, "gbl_buffsize+15 = %u, plane = %u", unsigned(gbl_buffsize + 15), unsigned(p));
            ab_setclue(clue);
            ab_exit(AB_NOMEM);
        }
        uint32_t phys = mem_phys(plane_block[p]);
        plane_buf[p] = plane_block[p] + ((16 - (phys & 15)) & 15);
        dbg_printf("graphics plane %u:%04X\n", unsigned(p), unsigned(uint16_t(mem_phys(plane_buf[p]) >> 4)));
    }
}

void video_planes_free() {
    for (int p = 0; p < 4; ++p) {
        if (plane_block[p]) mem_free(plane_block[p]);
        plane_block[p] = nullptr;
        plane_buf[p] = nullptr;
    }
}
