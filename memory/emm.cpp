// Expanded memory. Placeholder until expanded memory is built: no driver used.
#include "memory/emm.h"

void emm_initialize() {}
int emm_available() { return 0; }
