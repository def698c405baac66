// The exit confirmation: a red popup asking "Confirm exit to DOS?", answered
// by key or by a click on one of its buttons.
#include "popup/confirm.h"

#include "diag/abort.h"
#include "input/keyboard.h"
#include "mouse/mouse.h"
#include "platform/pc.h"
#include "popup/popup.h"

const char* yes_no_labels[2] = {"Yes", "No"};

void confirm_exit() {
    port_out8(0x61, uint8_t(port_in8(0x61) & ~3));  // speaker off
    int16_t n = popup_open();
    popup_add_line(n, "Confirm exit to DOS?");
    popup_add_line(n, "(Use F10 to end game)");
    popup_set_buttons(n, 2, yes_no_labels);
    popup_set_default(n, 1);  // the pointer starts on "No"
    popup_set_fill(n, 4);
    popup_draw(n);
    mouse_vga_begin();
    mouse_set_lkey(KEY_MOUSE);
    flush_keys();

    bool yes = false, done = false;
    while (!done) {
        while (!mouse_vga_keys()) {
        }
        if (!key_ready()) continue;
        switch (get_key()) {
            case KEY_ESC:  // also the right button
            case 'N':
            case 'n':
            case KEY_F10:
                done = true;
                break;
            case 'Y':
            case 'y':
                yes = done = true;
                break;
            case KEY_MOUSE:
                // Driver x counts two per pixel column.
                switch (popup_hit_button(n, int16_t(mouse_state.x / 2), mouse_state.y)) {
                    case 0: yes = done = true; break;
                    case 1: done = true; break;
                    default: break;
                }
                break;
            default: break;
        }
    }
    mouse_vga_end();
    popup_close(n);
    if (yes) ab_exit(AB_NORMAL);
}
