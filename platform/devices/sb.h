// The Sound Blaster's DSP at MachineConfig.sb_port (offsets from the base):
//   +06h  reset: write 1, then 0; about 100 us later the DSP has AAh to read
//   +0Ah  read data
//   +0Ch  write command or data; read: bit 7 set while the DSP is busy
//   +0Eh  read: bit 7 set when there is data to read; the read also
//         acknowledges the 8-bit DMA interrupt
// Commands: 40h time constant (1 byte; rate = 1,000,000 / (256 - tc)),
// 48h block size (2 bytes, low then high: samples - 1), 1Ch start 8-bit
// auto-initialised output, D0h halt DMA, D4h continue DMA, D1h speaker on,
// D3h speaker off.
//
// While it plays, the DSP takes one byte from its DMA channel per sample
// period on the machine's clock and raises its IRQ after every block. What
// it plays (silence while the speaker is off) is the card's output stream
// (audio_out.h). A DMA channel that gives nothing stalls it: no sample is
// counted and no interrupt comes.
#pragma once

#include "platform/core/machine.h"

#include <string>

// With cfg.sb false there is no card: no port answers.
void sb_reset(const MachineConfig& cfg);

// The rate of the last time constant, in Hz (22222 for 211).
uint32_t sb_rate();
bool sb_playing();
// Plays what is due up to now (the machine stops: the output stream ends
// at the last sample before it).
void sb_play_due();
bool sb_speaker();

// Set by the card when it is fitted (null until then): the headless `audio`
// command starts a recording of its output.
extern bool (*host_audio_capture)(const std::string& path, std::string& error);
