// Fonts (the built-in GALAG) and the five-slot text-state stack.
#pragma once

#include <cstdint>

extern char* builtin_font[106];
extern int16_t text_stack_level;

void font_select(char** table);
void text_state_push();
void text_state_pop();
