// The mouse driver behind INT 33h: a two-button mouse, functions 00h reset,
// 01h show, 02h hide, 03h position and buttons, 04h set position.
//
// Coordinates are the driver's virtual screen, not pixels: 0..639 across and
// 0..199 down in mode 13h and in 80 x 25 text (8 units per cell there, so
// text mode reports multiples of 8); 0..639 x 0..479 in mode 12h, 0..799 x
// 0..599 in 800 x 600. The hosts move the pointer in these units.
//
// The driver's own cursor shows only in text mode, as real drivers' text
// cursor did: the attribute of the cell under it with its colours inverted
// (XOR 77h, blink and intensity kept). In graphics modes the program draws
// its own cursor, so none is drawn here.
//
// Without a mouse (BLIP_MOUSE=0) nothing is installed: vector 33h keeps
// pointing at the BIOS's bare IRET and the hosts' mouse hooks stay null.
#include "platform/core/machine.h"
#include "platform/devices/vga.h"
#include "platform/dos/mouse_driver.h"
#include "platform/core/state_hash.h"
#include "platform/pc.h"

namespace {

constexpr uint32_t TEXT_LINEAR = 0xB8000;

struct Mouse {
    int x = 0, y = 0;      // driver coordinates, within the range
    uint16_t buttons = 0;  // held now: bit 0 left, bit 1 right
    int shown = -1;        // the driver's show counter: visible at 0
    bool cell_drawn = false;
    int cell = 0;          // text cell under the drawn cursor
    uint8_t saved_attr = 0, drawn_attr = 0;
};
Mouse m;

void clamp() {
    int w, h;
    mouse_driver_range(w, h);
    if (m.x < 0) m.x = 0;
    if (m.x > w - 1) m.x = w - 1;
    if (m.y < 0) m.y = 0;
    if (m.y > h - 1) m.y = h - 1;
}

void cursor_off() {
    if (!m.cell_drawn) return;
    m.cell_drawn = false;
    if (!vga_is_text()) return;
    uint8_t* attr = mem_base() + TEXT_LINEAR + m.cell * 2 + 1;
    // A cell the program has written since is the program's: left alone.
    if (*attr == m.drawn_attr) *attr = m.saved_attr;
}

void cursor_on() {
    if (m.cell_drawn || m.shown != 0 || !vga_is_text()) return;
    // A position from a larger graphics mode (y up to 479 or 599) would name
    // a cell past the 80 x 25 screen.
    clamp();
    m.cell = (m.y / 8) * 80 + m.x / 8;
    uint8_t* attr = mem_base() + TEXT_LINEAR + m.cell * 2 + 1;
    m.saved_attr = *attr;
    m.drawn_attr = uint8_t(*attr ^ 0x77);
    *attr = m.drawn_attr;
    m.cell_drawn = true;
}

void moved() {
    clamp();
    cursor_off();
    cursor_on();
}

void service(Regs& r) {
    switch (r.ax) {
        case 0x00: {  // reset: cursor hidden, pointer in the middle
            cursor_off();
            m.shown = -1;
            int w, h;
            mouse_driver_range(w, h);
            m.x = w / 2;
            m.y = h / 2;
            r.ax = 0xFFFF;
            r.bx = 2;
            break;
        }
        case 0x01:
            if (m.shown < 0) ++m.shown;
            cursor_on();
            break;
        case 0x02:
            cursor_off();
            --m.shown;
            break;
        case 0x03: {
            clamp();
            bool text = vga_is_text();
            r.bx = m.buttons;
            r.cx = uint16_t(text ? m.x & ~7 : m.x);
            r.dx = uint16_t(text ? m.y & ~7 : m.y);
            break;
        }
        case 0x04:
            m.x = int16_t(r.cx);
            m.y = int16_t(r.dx);
            moved();
            break;
        default: break;  // functions this machine's programs do not use
    }
}

void host_move(int x, int y) {
    m.x = x;
    m.y = y;
    moved();
}

void host_button(int button, bool down) {
    uint16_t bit = uint16_t(button ? 2 : 1);
    m.buttons = uint16_t(down ? m.buttons | bit : m.buttons & ~bit);
}

}  // namespace

void (*host_mouse_move)(int, int);
void (*host_mouse_button)(int, bool);

void mouse_driver_range(int& width, int& height) {
    width = 640, height = 200;
    if (vga_is_text()) return;
    switch (vga_mode()) {
        case 0x12: height = 480; break;
        case 0x02: width = 800, height = 600; break;  // VESA 102h
        default: break;
    }
}

void mouse_driver_reset(const MachineConfig& cfg) {
    m = Mouse{};
    host_mouse_move = nullptr;
    host_mouse_button = nullptr;
    if (!cfg.mouse) return;
    int_install_service(0x33, service, SEG_MOUSE_DRV);
    host_mouse_move = host_move;
    host_mouse_button = host_button;
}

void mouse_driver_digest(StateHash& h) {
    const int64_t v[] = {m.x, m.y, m.buttons, m.shown, m.cell_drawn, m.cell, m.saved_attr, m.drawn_attr};
    h.add(v, sizeof v);
}
