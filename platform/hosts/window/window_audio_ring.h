// The window host's sound between the machine and the audio device: a ring
// of the card's samples, drained by the device's callback through a linear
// resampler whose step follows the measured ratio of the two clocks, trimmed
// slowly to hold the ring near its target.
// Free of SDL: the callback's side and the machine's side are plain calls
// (the caller holds the device's lock around each).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct AudioStats {
    uint64_t underruns = 0;   // the ring ran dry while the card played on
    uint64_t drops = 0;       // samples thrown away: the ring was full
    uint64_t pushed = 0, pulled = 0;  // card samples in, device samples out
    double fill_ms = 0;       // the ring's average fill at a callback
    double low_ms = 0;        // its low point, smoothed over a few windows
    double trim = 1;          // the resampling step's correction now
    uint64_t max_gap_ms = 0;  // the longest wait between two batches while the card played
    static constexpr int ONSETS = 64;
    uint64_t onset_ms[ONSETS] = {};  // when a loud sample after quiet went to the device, the last 64
    uint32_t onsets = 0;
};

struct AudioRing {
    static constexpr size_t CAPACITY = 16384;  // card samples: 0.37 s at 44.1 kHz
    std::vector<float> buf = std::vector<float>(CAPACITY);
    uint64_t write = 0, read = 0;  // card samples pushed and consumed (read < write)
    double frac = 0;               // between read and read + 1
    uint32_t in_rate = 0, out_rate = 48000, out_frames = 240;
    bool primed = false;           // playing; else silence until the ring holds the target
    bool starved = false;          // ran dry; the next push tells an underrun from a stop
    uint64_t last_push_ms = 0;
    double low_ms = 0, window_low_ms = 0;  // the steered low point; the lowest fill in this window
    uint64_t window_at_ms = 0;
    uint64_t loud_at_ms = 0;       // when the last batch that was not silence came (0: none yet)
    uint64_t skipped = 0;          // silent samples skipped at the start of a sound
    uint64_t requested = 0;        // device samples asked for
    double ratio = 0;              // card samples per device sample, measured (0: not yet)
    uint64_t measured_at_ms = 0, measured_in = 0, measured_out = 0;
    bool quiet = true;             // the last samples to the device were quiet
    uint64_t quiet_since_ms = 0;
    AudioStats stats;
};

// What the ring fills to before it plays (at the start and after running
// dry): one callback's worth and a margin for the machine's batches
// arriving unevenly.
double audio_ring_target_ms(const AudioRing& r);
// What the ring's low point is steered to while it plays.
double audio_ring_low_target_ms(const AudioRing& r);

void audio_ring_start(AudioRing& r, uint32_t out_rate, uint32_t out_frames);
// ahead_ms: how far the machine's clock is ahead of real time as it plays
// these (it runs ahead in bursts and then sleeps them off).
void audio_ring_push(AudioRing& r, const uint8_t* samples, uint32_t n, uint32_t rate, uint64_t now_ms,
                     double ahead_ms = 0);
// The device is opened again after a rest (closed while the card played
// only silence): what the ring held is played no more, the next sound
// primes it as at the start, and the clocks' rates are measured afresh
// (the measured ratio is kept).
void audio_ring_resume(AudioRing& r);
// Whether a batch holds anything but silence.
bool audio_ring_loud(const uint8_t* samples, uint32_t n);
// How long the card has played only silence (or nothing), in ms.
uint64_t audio_ring_silent_ms(const AudioRing& r, uint64_t now_ms);
// Fills out with n device samples (silence where there are none).
void audio_ring_pull(AudioRing& r, float* out, size_t n, uint64_t now_ms);
