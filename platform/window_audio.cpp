// The window host's sound: the card's output queued for SDL's audio device.
#include "platform/window.h"

#include <string>

namespace {

constexpr uint32_t MAX_QUEUE_MS = 100;  // audio latency at most
constexpr uint32_t PRIME_MS = 40;

SDL_AudioDeviceID audio_dev;
uint32_t audio_rate;
bool audio_up;      // SDL's audio subsystem initialised
bool audio_failed;
uint32_t underruns, drops;

}  // namespace

// The card's output, 8-bit unsigned mono at rate Hz, queued for SDL's
// audio device (opened at the first samples and again when the rate
// changes). Never waits: with more than MAX_QUEUE_MS queued the samples
// are dropped, and a queue that ran dry is primed with PRIME_MS of
// silence so the next batches arrive before they are due.
void window_audio_play(const uint8_t* samples, uint32_t n, uint32_t rate) {
    if (window_closed || audio_failed || rate == 0) return;
    if (!audio_dev || rate != audio_rate) {
        if (audio_dev) SDL_CloseAudioDevice(audio_dev);
        audio_dev = 0;
        if (!audio_up && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            audio_failed = true;  // no sound on this host: play on without it
            return;
        }
        audio_up = true;
        SDL_AudioSpec want{}, have{};
        want.freq = int(rate);
        want.format = AUDIO_U8;
        want.channels = 1;
        want.samples = 512;
        audio_dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);  // SDL converts to the device
        if (!audio_dev) {
            audio_failed = true;
            return;
        }
        audio_rate = rate;
        SDL_PauseAudioDevice(audio_dev, 0);
    }
    uint32_t queued = SDL_GetQueuedAudioSize(audio_dev);  // bytes = samples: U8 mono as queued
    if (queued > rate * MAX_QUEUE_MS / 1000) {
        ++drops;
        return;
    }
    if (queued == 0) {
        ++underruns;
        std::string silence(rate * PRIME_MS / 1000, char(0x80));
        SDL_QueueAudio(audio_dev, silence.data(), uint32_t(silence.size()));
    }
    SDL_QueueAudio(audio_dev, samples, n);
}

bool window_audio_close() {
    if (audio_dev) SDL_CloseAudioDevice(audio_dev);
    audio_dev = 0;
    bool was_up = audio_up;
    audio_up = false;
    return was_up;
}

int window_audio_queued_ms() {
    if (!audio_dev || !audio_rate || window_closed) return -1;
    return int(uint64_t(SDL_GetQueuedAudioSize(audio_dev)) * 1000 / audio_rate);
}

void window_audio_counts(uint32_t& u, uint32_t& d) {
    // The first batch always finds the queue empty: that is no underrun.
    u = underruns ? underruns - 1 : 0;
    d = drops;
}
