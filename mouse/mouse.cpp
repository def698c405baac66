// The mouse: driver detection and calls, the software cursor of the
// 256-colour dialogs, and new button presses turned into keys.
#include "mouse/mouse.h"

#include "diag/abort.h"
#include "input/keyboard.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "video/modes.h"

// Talks to the mouse driver on INT 33h and paints a cursor by software on the 256-colour surface.
// Each poll shifts the last position and buttons into the prev fields; tracking turns the position
// into a cursor place, and a change of place causes an erase and a redraw. A dialog calls begin,
// then the key routine repeatedly, then end. hide_count links erase and draw: each erase adds one,
// each draw takes one off.
mouse_state_t mouse_state;
uint8_t* mouse_vga_savebuf;
mouse_cursor_t mouse_cursor;

namespace {

// 8 dark grey outline, 15 white, 0 transparent.
const uint8_t ARROW[8 * 9] = {
    8, 8,  0,  0,  0,  0,  0, 0,  //
    8, 15, 8,  0,  0,  0,  0, 0,  //
    8, 15, 15, 8,  0,  0,  0, 0,  //
    8, 15, 15, 15, 8,  0,  0, 0,  //
    8, 15, 15, 15, 15, 8,  0, 0,  //
    8, 15, 15, 15, 15, 15, 8, 0,  //
    8, 8,  8,  15, 15, 8,  8, 0,  //
    0, 0,  0,  8,  15, 15, 8, 0,  //
    0, 0,  0,  0,  8,  8,  8, 8,  //
};

bool exit_registered;

void driver(Regs& r) { int_call(0x33, r); }

void mouse_reset_at_exit() {
    Regs r;
    r.ax = 0x0000;
    driver(r);
}

// Detection first; false when there is no mouse to talk to.
bool ready() {
    if (!mouse_state.initialised) mouse_init();
    return mouse_state.present;
}

// A cursor pixel on the surface; null off it (a shape wider or taller than
// the screen cannot be kept on it by tracking).
uint8_t* surface_at(int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= screen_width || y >= screen_height) return nullptr;
    return draw_surface + y * screen_width + x;
}

}  // namespace

const cursor_shape_t arrow_shape = {8, 9, ARROW};
cursor_shape_t cursor_shape = arrow_shape;

int16_t rect_contains(const rect_t& r, int16_t x, int16_t y) {
    return r.left <= x && x <= r.right && r.top <= y && y <= r.bottom;
}

// ---- the driver ---------------------------------------------------------------------

void mouse_init() {
    // Set before the detection, so that ready() does not repeat a failed one on every call.
    mouse_state.initialised = 1;
    far_addr vector = int_getvect(0x33);
    // A null vector or a bare IRET (CFh) has no driver behind it; calling through a null one would
    // jump into the vector table.
    if (vector == 0 || mem_ptr(vector)[0] == 0xCF) {
        mouse_state.present = 0;
        return;
    }
    mouse_state.present = 0;
    for (int tries = 0; tries < 5 && !mouse_state.present; ++tries) {
        Regs r;
        r.ax = 0x0000;
        driver(r);
        mouse_state.present = r.al();
    }
    if (!mouse_state.present) {
        mouse_state.buttons = 0;
        return;
    }
    Regs r;
    r.ax = 0x0004;
    r.cx = uint16_t(mouse_state.x);
    r.dx = uint16_t(mouse_state.y);
    driver(r);
    mouse_state.prev_x = mouse_state.x;
    mouse_state.prev_y = mouse_state.y;
    mouse_state.prev_buttons = mouse_state.buttons;
    if (!exit_registered) {
        exit_registered = true;
        dos_atexit(mouse_reset_at_exit);
    }
}

void mouse_poll() {
    if (!ready()) return;
    mouse_state.prev_x = mouse_state.x;
    mouse_state.prev_y = mouse_state.y;
    mouse_state.prev_buttons = mouse_state.buttons;
    Regs r;
    r.ax = 0x0003;
    driver(r);
    mouse_state.x = int16_t(r.cx);
    mouse_state.y = int16_t(r.dx);
    mouse_state.buttons = r.bx;
}

// Stores the requested position without reading it back. A press found by the last poll is no
// longer new afterwards, because prev_buttons now equals buttons.
void mouse_setpos(int16_t x, int16_t y) {
    if (!ready()) return;
    mouse_state.prev_x = mouse_state.x;
    mouse_state.prev_y = mouse_state.y;
    mouse_state.prev_buttons = mouse_state.buttons;
    Regs r;
    r.ax = 0x0004;
    r.cx = uint16_t(x);
    r.dx = uint16_t(y);
    driver(r);
    mouse_state.x = x;
    mouse_state.y = y;
}

void mouse_show() {
    if (!ready()) return;
    Regs r;
    r.ax = 0x0001;
    driver(r);
}

void mouse_hide() {
    if (!ready()) return;
    Regs r;
    r.ax = 0x0002;
    driver(r);
}

// ---- the software cursor --------------------------------------------------------------

void mouse_vga_track() {
    int16_t was_x = mouse_cursor.cx, was_y = mouse_cursor.cy;
    mouse_poll();
    // The driver counts 640 columns over 320 pixels, so x is halved: 639 gives 319, which the
    // clamp for the 8-wide arrow takes to 312.
    int16_t cx = int16_t(mouse_state.x >> 1), cy = mouse_state.y;
    // The whole cursor stays on the screen.
    if (cx + cursor_shape.width >= screen_width) cx = int16_t(screen_width - cursor_shape.width);
    if (cy + cursor_shape.height >= screen_height) cy = int16_t(screen_height - cursor_shape.height);
    mouse_cursor.cx = cx;
    mouse_cursor.cy = cy;
    mouse_cursor.moved = cx != was_x || cy != was_y;
}

// Undoes one erase and draws only when the count gets down to 0. Drawing without an erase before
// it would save the cursor's own pixels as background.
void mouse_vga() {
    if (--mouse_cursor.hide_count > 0) return;
    mouse_cursor.hide_count = 0;
    if (!mouse_vga_savebuf) return;
    uint32_t pixels = uint32_t(cursor_shape.width) * cursor_shape.height;
    if (pixels > MOUSE_SAVEBUF_SIZE) {
        ab_setclue("mouse_vga: mouse too big");
        ab_exit(AB_GENERIC);
    }
    mouse_cursor.drawn_x = mouse_cursor.cx;
    mouse_cursor.drawn_y = mouse_cursor.cy;
    // k advances past skipped pixels too, so a save slot and a shape byte with the same index
    // belong together.
    uint32_t k = 0;
    for (int row = 0; row < cursor_shape.height; ++row)
        for (int col = 0; col < cursor_shape.width; ++col, ++k) {
            uint8_t* p = surface_at(mouse_cursor.cx + col, mouse_cursor.cy + row);
            if (!p) continue;
            mouse_vga_savebuf[k] = *p;
            if (cursor_shape.bytes[k]) *p = cursor_shape.bytes[k];
        }
}

// Restores at drawn_x, drawn_y, since a track may already have changed cx, cy. Transparent pixels
// were never painted and are left alone. Further erases only raise the count.
void mouse_vga_erase() {
    if (mouse_cursor.hide_count == 0 && mouse_vga_savebuf) {
        // A shape changed to one over 400 pixels since the draw would read
        // past the save buffer; only the draw checks the size.
        uint32_t k = 0;
        for (int row = 0; row < cursor_shape.height; ++row)
            for (int col = 0; col < cursor_shape.width && k < MOUSE_SAVEBUF_SIZE; ++col, ++k) {
                if (!cursor_shape.bytes[k]) continue;
                if (uint8_t* p = surface_at(mouse_cursor.drawn_x + col, mouse_cursor.drawn_y + row))
                    *p = mouse_vga_savebuf[k];
            }
    }
    ++mouse_cursor.hide_count;
}

// A hidden cursor stays hidden: from hide_count 1 the erase makes 2 and mouse_vga returns to 1
// without drawing.
void mouse_vga_move() {
    mouse_vga_track();
    if (mouse_cursor.moved) {
        mouse_vga_erase();
        mouse_vga();
    }
}

void mouse_vga_begin() {
    if (!mouse_state.initialised) mouse_init();
    if (!mouse_vga_savebuf) {
        mouse_vga_savebuf = static_cast<uint8_t*>(mem_alloc(MOUSE_SAVEBUF_SIZE));
        if (!mouse_vga_savebuf) {
            ab_setclue("mouse_vga_savebuf");
            ab_exit(AB_NOMEM);
        }
    }
    // There is one level of saved keys, so a second begin before the end would overwrite them.
    mouse_cursor.saved_lkey = mouse_cursor.lkey;
    mouse_cursor.saved_rkey = mouse_cursor.rkey;
    mouse_cursor.lkey = KEY_ENTER;
    mouse_cursor.rkey = KEY_ESC;
    cursor_shape = arrow_shape;
    // One pending hide, which the draw below takes to 0; tracking first gives it the polled place.
    mouse_cursor.hide_count = 1;
    mouse_vga_track();
    mouse_vga();
}

void mouse_vga_end() {
    mouse_vga_erase();
    mouse_cursor.lkey = mouse_cursor.saved_lkey;
    mouse_cursor.rkey = mouse_cursor.saved_rkey;
}

// Call it after mouse_vga_begin, which sets Enter; mouse_vga_end puts the earlier key back.
void mouse_set_lkey(int16_t key) { mouse_cursor.lkey = key; }

int16_t mouse_vga_keys() {
    mouse_vga_move();
    // Keeps the buttons that went down since the previous poll: 3 after 1 gives 2, the right key,
    // and a held button gives 0. Another poll between two calls would use up a press. When both go
    // down together, the left key alone is pushed.
    uint16_t pressed = uint16_t(mouse_state.buttons & ~mouse_state.prev_buttons);
    if (pressed & 1) {
        push_key(mouse_cursor.lkey);
        return 1;
    }
    if (pressed & 2) {
        push_key(mouse_cursor.rkey);
        return 1;
    }
    return key_ready();
}
