// The sound card's output stream: 8-bit unsigned mono samples as the DAC
// plays them, at the card's rate. The headless host records it as a WAV; the
// window host plays it.
#pragma once

#include <cstdint>
#include <string>

// Power-on: closes any recording (finishing its file).
void audio_out_reset();

// The card has played n samples at rate Hz.
void audio_out_samples(const uint8_t* samples, uint32_t n, uint32_t rate);

// The headless `audio FILE` command: from now on the stream goes to path as a
// WAV (mono, 8-bit). The file's rate is the rate of the first samples that
// arrive, or fallback_rate when none do. A second command ends the first file.
bool audio_out_capture(const std::string& path, uint32_t fallback_rate, std::string& error);

// Writes the WAV's sizes and closes it; nothing when no recording runs.
// The headless host calls it when the machine stops.
void audio_out_close();

// A write to the recording failed (the recording has stopped): true once,
// with the message.
bool audio_out_failed(std::string& error);
bool audio_out_has_failed();  // audio_out_failed has a message to give

// The window host's player: called with every batch the card plays.
using audio_sink_fn = void (*)(const uint8_t* samples, uint32_t n, uint32_t rate);
extern audio_sink_fn audio_out_sink;
