// Screen-rectangle saves. Placeholder until screen saving is built.
#include "image/vgazip.h"

uint8_t* vgazip(int16_t, int16_t, int16_t, int16_t) { return nullptr; }
void vgazip_restore(uint8_t*) {}
