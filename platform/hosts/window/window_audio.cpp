// The window host's sound: the card's output (8-bit unsigned mono at the
// card's rate, in batches as the machine's clock plays them) through a small
// ring to SDL's audio device, resampled to the device's rate in its callback.
//
// Latency: the ring's low point is steered to a few ms over one callback's
// worth (window_audio_ring.cpp); its average fill with the device's own
// buffer of DEVICE_FRAMES is what the host adds to the card's double buffer.
// The device's clock and the machine's drift apart; the resampling step
// follows their ratio measured over seconds, trimmed slowly by the ring's
// low point (at most 5% either way), so nothing is dropped or repeated
// while the stream runs. A ring that ran dry (an underrun) or overflowed
// (a drop) is counted; a stream that stops (the card halted) is no
// underrun, and it starts again once the ring holds its start target.
//
// On a screen that stays still and silent for REST (host_window.cpp) the
// device is closed, and opened again at the next input, display change or
// sound: its callbacks would wake the process 200 times a second for
// nothing. The card's silence meanwhile is not queued.
//
// No sound device: one line on standard error, and the game plays on silent.
#include "platform/hosts/window/window.h"
#include "platform/hosts/window/window_audio_ring.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int DEVICE_RATE = 48000;
constexpr int DEVICE_FRAMES = 240;  // 5 ms a callback

SDL_AudioDeviceID device;
bool audio_up;      // SDL's audio subsystem initialised
bool audio_failed;
bool resting;       // closed while the screen is still and silent
AudioRing ring;

void callback(void*, Uint8* stream, int len) {
    audio_ring_pull(ring, reinterpret_cast<float*>(stream), size_t(len) / sizeof(float), SDL_GetTicks64());
}

// ALSA and its kind report a missing device on standard error themselves,
// several lines of it; the player gets one line of ours instead.
struct QuietStderr {
    int saved = -1;
    QuietStderr() {
        std::fflush(stderr);
        saved = ::dup(2);
        int devnull = ::open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            ::dup2(devnull, 2);
            ::close(devnull);
        }
    }
    ~QuietStderr() {
        if (saved < 0) return;
        ::dup2(saved, 2);
        ::close(saved);
    }
};

bool open_device() {
    SDL_AudioSpec want{}, have{};
    want.freq = DEVICE_RATE;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = DEVICE_FRAMES;
    want.callback = callback;
    {
        QuietStderr quiet;
        if (!audio_up && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        audio_up = true;
        device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    }
    if (!device) return false;
    audio_ring_start(ring, uint32_t(have.freq), uint32_t(have.samples));
    SDL_PauseAudioDevice(device, 0);
    return true;
}

// The device, opened at the first need (and after a rest); with none, the
// one line once.
bool opened() {
    if (device) return true;
    if (audio_failed) return false;
    if (open_device()) return true;
    audio_failed = true;
    std::fprintf(stderr, "blip: no sound device: playing without sound\n");
    return false;
}

}  // namespace

void window_audio_play(const uint8_t* samples, uint32_t n, uint32_t rate) {
    if (window_closed || audio_failed || rate == 0 || n == 0) return;
    if (resting) {
        // Silence is not queued while the device rests.
        if (!audio_ring_loud(samples, n)) return;
        window_audio_wake();
    }
    if (!opened()) return;
    SDL_LockAudioDevice(device);
    audio_ring_push(ring, samples, n, rate, SDL_GetTicks64(), window_ahead_ms());
    SDL_UnlockAudioDevice(device);
}

// The ring is pushed on this same thread (the machine's), so its record of
// the last loud batch is read without the device's lock.
uint64_t window_audio_silent_ms() {
    if (audio_failed || !device) return UINT64_MAX;  // no device, or it rests
    return audio_ring_silent_ms(ring, SDL_GetTicks64());
}

void window_audio_rest() {
    if (!device || resting || window_closed) return;
    SDL_CloseAudioDevice(device);
    device = 0;
    resting = true;
}

void window_audio_wake() {
    if (!resting || window_closed) return;
    resting = false;
    audio_ring_resume(ring);
    opened();
}

bool window_stats_wanted() { return std::getenv("BLIP_WINDOW_STATS") != nullptr; }

namespace {

// Key to sound: each onset of a loud sound after the key pressed last
// before it (within half a second), as handed to the device.
void report() {
    AudioStats s = window_audio_stats();
    std::fprintf(stderr, "blip: sound: %llu underruns, %llu drops, %llu samples in, %llu out, ring %.1f ms on average, low %.1f ms (steered to %.1f), device %.1f ms, trim %+.4f%%, longest gap %llu ms\n",
                 (unsigned long long)s.underruns, (unsigned long long)s.drops, (unsigned long long)s.pushed,
                 (unsigned long long)s.pulled, s.fill_ms, s.low_ms, audio_ring_low_target_ms(ring),
                 double(ring.out_frames) * 1000.0 / double(ring.out_rate), (s.trim - 1) * 100,
                 (unsigned long long)s.max_gap_ms);
    std::vector<uint64_t> keys = window_input_key_times();
    std::vector<uint64_t> lat;
    uint32_t first = s.onsets > AudioStats::ONSETS ? s.onsets - AudioStats::ONSETS : 0;
    for (uint32_t i = first; i < s.onsets; ++i) {
        uint64_t at = s.onset_ms[i % AudioStats::ONSETS], key = 0;
        for (uint64_t k : keys)
            if (k <= at) key = k;
        if (key && at - key <= 500) lat.push_back(at - key);
    }
    std::sort(lat.begin(), lat.end());
    if (!lat.empty())
        std::fprintf(stderr, "blip: key to first loud sample to the device: %zu sounds, median %llu ms, max %llu ms\n",
                     lat.size(), (unsigned long long)lat[lat.size() / 2], (unsigned long long)lat.back());
}

}  // namespace

bool window_audio_close() {
    if ((device || resting) && window_stats_wanted()) report();
    resting = false;
    if (device) SDL_CloseAudioDevice(device);
    device = 0;
    bool was_up = audio_up;
    audio_up = false;
    return was_up;
}

AudioStats window_audio_stats() {
    if (!device) return ring.stats;
    SDL_LockAudioDevice(device);
    AudioStats s = ring.stats;
    SDL_UnlockAudioDevice(device);
    return s;
}
