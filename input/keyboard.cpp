// The program's keyboard handler with its key-state table, and key codes
// through the console with a one-key pending slot in front.
#include "input/keyboard.h"

#include "input/hooks.h"
#include "platform/conio.h"
#include "platform/dos.h"
#include "platform/pc.h"

volatile uint8_t key_state[128];
volatile uint8_t kbd_installed;
uint8_t kbd_xt;
int16_t pending_key = -1;

namespace {

far_addr saved_vector;
bool exit_registered;

void kbd_restore_at_exit() { kbd_restore(); }

}  // namespace

int16_t kbd_install() {
    if (!exit_registered) {
        exit_registered = true;
        dos_atexit(kbd_restore_at_exit);
    }
    kbd_xt = dos_getenv("KBDXT") != nullptr;
    if (kbd_installed) return 0;
    saved_vector = int_getvect(0x09);
    for (auto& k : key_state) k = 0;
    cpu_cli();
    int_setvect(0x09, kbd_isr);
    kbd_installed = 1;
    cpu_sti();
    flush_keys();
    return 0;
}

int16_t kbd_restore() {
    if (kbd_installed) {
        cpu_cli();
        int_setvect_far(0x09, saved_vector);
        cpu_sti();
        kbd_installed = 0;
    }
    return 0;
}

void kbd_isr() {
    uint8_t byte = port_in8(0x60);
    if (kbd_xt) {
        // XT keyboards want the byte acknowledged: bit 7 of port 61h up and down.
        uint8_t v = port_in8(0x61);
        port_out8(0x61, uint8_t(v | 0x80));
        port_out8(0x61, v);
    }
    // E0h and E1h land on 60h and 61h like releases, so a grey key is
    // recorded under the scan code after its prefix.
    if (byte & 0x80) key_state[byte & 0x7F] = uint8_t(key_state[byte & 0x7F] & 2);
    else key_state[byte] = uint8_t(key_state[byte] | 3);
    if (key_state[0x46] & 1) kbd_restore();  // Scroll Lock hands the keyboard back
    port_out8(0x20, 0x20);
}

int16_t get_key() {
    poll_hooks();
    dos_fflush_stdout();
    if (pending_key != -1) {
        int16_t k = pending_key;
        pending_key = -1;
        return k;
    }
    kbd_restore();
    while (!key_ready()) {
    }
    int c = con_getch();
    if ((c == 0 || c == 224) && key_ready()) c = 256 + con_getch();
    return int16_t(c);
}

int16_t key_ready() {
    poll_hooks();
    if (pending_key != -1) return 1;
    return int16_t(con_kbhit());
}

// Not through get_key: reading a key hands the keyboard back to the BIOS,
// and kbd_install flushes right after installing its handler. Two keys
// pressed together to leave the pause left the handler out (the ships no
// longer answered, and the next ESC ended the program).
void flush_keys() {
    while (key_ready()) {
        if (pending_key != -1) pending_key = -1;
        else con_getch();
    }
}

void push_key(int16_t code) { pending_key = code; }

int16_t key_pump(int16_t n) {
    for (int16_t i = 0; i < n; ++i) key_ready();
    return key_ready();
}
