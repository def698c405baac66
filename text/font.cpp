// Fonts and the text-state stack. Placeholder until text is built.
#include "text/font.h"

char* builtin_font[106];
int16_t text_stack_level;

void font_select(char**) {}
void text_state_push() {}
void text_state_pop() {}
