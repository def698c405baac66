// Expanded memory through the LIM driver (INT 67h): detection at start-up,
// handles owned by the program, page mapping, release at exit.
#pragma once

#include <cstdint>

struct emm_state_t {
    uint8_t initialised, present;
    uint8_t version;      // BCD: 0x32 = 3.2, 0x40 = 4.0
    uint16_t total_pages, free_pages;
    uint16_t frame_segment;
    uint8_t handle_count;
    uint8_t last_status, start_status;
};
extern emm_state_t emm_state;
extern uint8_t emm_handles[128];  // bit 0 owned, bit 1 kept

void emm_initialize();
int emm_detect();
int emm_available();
void emm_pages();
int16_t emm_alloc(uint16_t pages);  // -1 when it fails
void emm_map(int16_t handle, uint16_t physical, uint16_t logical);
uint8_t* emm_frame(uint16_t physical);
void emm_save(int16_t handle);
void emm_restore(int16_t handle);
void emm_free(int16_t handle);
void emm_keep(int16_t handle);
void emm_exit();
