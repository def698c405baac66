// The card's output stream: recorded to a WAV file (headless) or handed to
// the window host's player.
//
// The WAV is written as the samples come, with its sizes left at zero; they
// are filled in when the recording ends (the machine stops, or another
// `audio` command starts a new file). It is written under a new name beside
// FILE and takes FILE's place then (file_replace.h).
#include "platform/devices/audio_out.h"

#include "platform/core/file_replace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

audio_sink_fn audio_out_sink;

namespace {

FileReplace out;
std::FILE*& wav = out.f;
uint32_t wav_rate, wav_fallback, wav_samples;
std::vector<uint8_t> pending;  // samples not written yet
std::string wav_path;
std::string wav_error;         // a write that failed, until the host takes it

constexpr size_t FLUSH_AT = 16384;

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void header(uint8_t h[44], uint32_t rate, uint32_t samples) {
    const char* tags[] = {"RIFF", "WAVE", "fmt ", "data"};
    const int at[] = {0, 8, 12, 36};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) h[at[i] + j] = uint8_t(tags[i][j]);
    put32(h + 4, 36 + samples + (samples & 1));
    put32(h + 16, 16);
    put16(h + 20, 1);      // PCM
    put16(h + 22, 1);      // mono
    put32(h + 24, rate);
    put32(h + 28, rate);   // bytes per second: one byte a sample
    put16(h + 32, 1);      // block align
    put16(h + 34, 8);      // bits per sample
    put32(h + 40, samples);
}

// A write failed (a full disk): the recording stops there, and the host
// hears of it once.
void failed(int err) {
    wav_error = file_cannot_write(wav_path, err);
    file_replace_abandon(out);
    pending.clear();
}

bool put(const void* data, size_t n) {
    file_replace_write(out, data, n);
    if (!out.err) return true;
    failed(out.err);
    return false;
}

void flush() {
    if (wav && !pending.empty()) put(pending.data(), pending.size());
    pending.clear();
}

}  // namespace

void audio_out_reset() {
    audio_out_close();
    wav_error.clear();
}

void audio_out_samples(const uint8_t* samples, uint32_t n, uint32_t rate) {
    if (n == 0) return;
    if (audio_out_sink) audio_out_sink(samples, n, rate);
    if (!wav) return;
    if (!wav_rate) wav_rate = rate;
    pending.insert(pending.end(), samples, samples + n);
    wav_samples += n;
    if (pending.size() >= FLUSH_AT) flush();
}

bool audio_out_capture(const std::string& path, uint32_t fallback_rate, std::string& error) {
    audio_out_close();
    if (!file_replace_open(out, path, error)) return false;
    wav_path = path;
    wav_rate = 0;
    wav_fallback = fallback_rate;
    wav_samples = 0;
    uint8_t h[44];
    header(h, fallback_rate, 0);
    put(h, sizeof h);
    return true;
}

void audio_out_close() {
    if (!wav) return;
    flush();
    if (!wav) return;
    uint8_t pad = 0;
    if ((wav_samples & 1) && !put(&pad, 1)) return;  // RIFF chunks are padded to even sizes
    uint8_t h[44];
    header(h, wav_rate ? wav_rate : wav_fallback, wav_samples);
    if (std::fseek(wav, 0, SEEK_SET) != 0) {
        failed(errno);
        return;
    }
    if (!put(h, sizeof h)) return;
    std::string error;
    if (!file_replace_close(out, error)) wav_error = error;
}

bool audio_out_has_failed() { return !wav_error.empty(); }

bool audio_out_failed(std::string& error) {
    if (wav_error.empty()) return false;
    error = wav_error;
    wav_error.clear();
    return true;
}
