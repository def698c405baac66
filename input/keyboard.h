// The keyboard: the program's own interrupt handler with its key-state table
// (used during a match), and key codes read one at a time everywhere else.
#pragma once

#include <cstdint>

// Indexed by scan code. Bit 0: down now. Bit 1: went down since install.
extern volatile uint8_t key_state[128];
extern volatile uint8_t kbd_installed;
extern uint8_t kbd_xt;
extern int16_t pending_key;  // -1 = empty

// Key codes of get_key: a character code, or 256 + scan code for an extended key.
constexpr int16_t KEY_ENTER = 13, KEY_ESC = 27, KEY_SPACE = 32;
constexpr int16_t KEY_F1 = 315, KEY_F2 = 316, KEY_F9 = 323, KEY_F10 = 324;
constexpr int16_t KEY_HOME = 327, KEY_UP = 328, KEY_PGUP = 329, KEY_LEFT = 331;
constexpr int16_t KEY_RIGHT = 333, KEY_END = 335, KEY_DOWN = 336, KEY_PGDN = 337;
constexpr int16_t KEY_CTRL_LEFT = 371, KEY_CTRL_RIGHT = 372;
constexpr int16_t KEY_MOUSE = 999;  // what a mouse button becomes in a dialog

// Scan codes the game tests in key_state.
constexpr uint8_t SC_ESC = 0x01, SC_P = 0x19, SC_F1 = 0x3B, SC_F2 = 0x3C, SC_F10 = 0x44;
constexpr uint8_t SC_SCROLL_LOCK = 0x46;

int16_t kbd_install();
int16_t kbd_restore();
void kbd_isr();
int16_t get_key();
int16_t key_ready();
void flush_keys();
void push_key(int16_t code);
int16_t key_pump(int16_t n);
