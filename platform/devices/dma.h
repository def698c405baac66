// The 8237 DMA controller, channels 0-3 (the 8-bit ones), as devices use it.
//   00h-07h  channel n: address 2n, count 2n+1, low byte then high byte
//            through the byte-pointer flip-flop
//   08h      status (read): bits 0-3 terminal count reached (cleared by the
//            read), bits 4-7 requests
//   0Ah      single mask: bits 0-1 channel, bit 2 set = masked
//   0Bh      mode: bits 0-1 channel, 2-3 transfer (01 write to memory,
//            10 read from memory), bit 4 auto-initialise, bit 5 address
//            decrement, bits 6-7 transfer mode
//   0Ch      clear byte-pointer flip-flop; 0Dh master clear; 0Eh clear all
//            masks; 0Fh all mask bits at once
//   87h/83h/81h/82h  page (address bits 16-23) of channels 0/1/2/3
// The address counts within its 64 KB page: the page register never carries.
#pragma once

#include <cstdint>

void dma_reset();

// A device on channel ch takes one byte from memory (a read transfer).
// False, with nothing moved, while the channel is masked or not programmed
// for reading. tc is set on the byte that reached the terminal count; an
// auto-initialising channel then starts over, any other masks itself.
bool dma_read_byte(int ch, uint8_t& byte, bool& tc);
// Up to n bytes, as n dma_read_byte calls would read them; stops at the
// first the channel does not give. Returns how many it read.
uint32_t dma_read_bytes(int ch, uint8_t* dst, uint32_t n);

// For tests and the debugger: the channel's current address (page included)
// and count, and its mask and mode.
uint32_t dma_current_address(int ch);
uint16_t dma_current_count(int ch);
bool dma_masked(int ch);
uint8_t dma_mode(int ch);
