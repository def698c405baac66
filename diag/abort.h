// The one way out of the running program: ab_exit with an abort code, and
// the clue lines printed after its message.
#pragma once

#include <cstdint>

// Abort codes raised by this program.
constexpr int16_t AB_NORMAL = 20;   // normal end (0 behaves alike)
constexpr int16_t AB_NOMEM = 10;    // out of conventional memory
constexpr int16_t AB_NOFILE = 30;   // file not found
constexpr int16_t AB_GENERIC = 105; // internal error; the clue names the case
constexpr int16_t AB_EMS = 130;
constexpr int16_t AB_DB = 140;

extern const char* ab_clue;     // printed as "clue:'...'" when not null; never cleared
extern uint32_t ab_cluenum;     // printed when not 0

// The text screen a normal end shows before it ends; the game sets it at
// start-up. Until then a normal end shows none.
using exit_screen_fn = void (*)();
void ab_set_exit_screen(exit_screen_fn screen);

[[noreturn]] void ab_exit(int16_t abcode);
void ab_setclue(const char* text);  // a copy of text, or text itself when no memory is left
void ab_setcluenum(int16_t n);      // sign-extended
