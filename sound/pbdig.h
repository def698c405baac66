// Sound Blaster digital playback: DMA auto-initialise over a 1024-byte buffer,
// an interrupt every 512 samples draining the mixing ring.
#pragma once

#include <cstdint>

struct pbdig_state_t {
    uint16_t present;
    uint16_t audio_flags;  // bit 0 effects, bit 1 music; 0 = refuse new sounds
    uint16_t running;
    uint32_t read_pos, read_latch;
    int16_t* mix_ring;     // 8192 samples
    uint32_t base_port, irq, dma_channel, card_type;
    uint32_t half;
    uint8_t* dma_buffer;   // 1024 bytes
    uint32_t dma_mask_port, dma_clear_port, dma_mode_port, dma_addr_port, dma_count_port, dma_page_port;
    uint32_t dma_mask_on, dma_unmask, dma_mode;
    uint32_t vector, pic_bit, pic_inverted, pic_mask_port;
    uint16_t stall_count, last_tick, restart_count, good_polls;
    uint32_t irq_count, last_seen_count;
    uint32_t sample_rate;
    uint8_t time_constant;
};
extern pbdig_state_t pbdig_state;

void pbdig_detect();
void pbdig_start(uint16_t rate);
void pbdig_clear();
void pbdig_set_rate(uint16_t rate);
int16_t pbdig_dsp_reset();
void pbdig_dsp_write(uint8_t b);
void pbdig_exit();

// The interrupt: pbdig_entry is what the vector points at; it runs
// pbdig_interrupt, which refills the half of dma_buffer just played.
void pbdig_entry();
void pbdig_interrupt();
// One 512-sample block of the ring at read_pos, clipped to 8 bits, into
// target; the block is left zero and read_pos moves on.
void pbdig_fill(pbdig_state_t* st, uint8_t* target);

// For tests: forget everything (state zero, no buffers, no saved vector) as
// at program start. Conventional memory is not released.
void pbdig_reset();
