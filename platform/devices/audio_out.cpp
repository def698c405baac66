// The card's output stream: recorded to a WAV file (headless) or handed to
// the window host's player.
//
// The WAV is written as the samples come, with its sizes left at zero; they
// are filled in when the recording ends (the machine stops, or another
// `audio` command starts a new file).
#include "platform/devices/audio_out.h"

#include <cstdio>
#include <vector>

audio_sink_fn audio_out_sink;

namespace {

std::FILE* wav;
uint32_t wav_rate, wav_fallback, wav_samples;
std::vector<uint8_t> pending;  // samples not written yet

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

void flush() {
    if (wav && !pending.empty()) std::fwrite(pending.data(), 1, pending.size(), wav);
    pending.clear();
}

}  // namespace

void audio_out_reset() { audio_out_close(); }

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
    wav = std::fopen(path.c_str(), "wb");
    if (!wav) {
        error = "cannot write " + path;
        return false;
    }
    wav_rate = 0;
    wav_fallback = fallback_rate;
    wav_samples = 0;
    uint8_t h[44];
    header(h, fallback_rate, 0);
    std::fwrite(h, 1, sizeof h, wav);
    return true;
}

void audio_out_close() {
    if (!wav) return;
    flush();
    if (wav_samples & 1) std::fputc(0, wav);  // RIFF chunks are padded to even sizes
    uint8_t h[44];
    header(h, wav_rate ? wav_rate : wav_fallback, wav_samples);
    std::fseek(wav, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, wav);
    std::fclose(wav);
    wav = nullptr;
}
