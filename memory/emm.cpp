// Expanded memory. Placeholder until expanded memory is built: no driver used.
#include "memory/emm.h"

emm_state_t emm_state;
uint8_t emm_handles[128];

void emm_initialize() { emm_state.initialised = 1; }
int emm_detect() { return 0; }
int emm_available() { return 0; }
void emm_pages() {}
int16_t emm_alloc(uint16_t) { return -1; }
void emm_map(int16_t, uint16_t, uint16_t) {}
uint8_t* emm_frame(uint16_t) { return nullptr; }
void emm_save(int16_t) {}
void emm_restore(int16_t) {}
void emm_free(int16_t) {}
void emm_keep(int16_t) {}
void emm_exit() {}
