// The window host's sound ring and resampler (window_audio_ring.h).
#include "platform/hosts/window/window_audio_ring.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The ring is steered by its low point, not its average: the machine's
// batches come in bursts (a few ms of them after each of the host's sleeps,
// 24 ms after a key), and an average lifted by the bursts would let the
// ring run lower between them. The low point over LOW_WINDOW_MS is kept
// LOW_MARGIN_MS over one callback's worth; the average is a few ms above it.
constexpr double LOW_MARGIN_MS = 9;
constexpr uint64_t LOW_WINDOW_MS = 200;
constexpr double PRIME_MARGIN_MS = 10;  // a (re)start waits for this over one callback's worth
constexpr uint64_t STOPPED_MS = 100;    // no samples this long: the card stopped
constexpr double AVERAGE = 0.02;        // weight of a callback in the average fill
constexpr double KP = 0.001;            // step correction per ms off the target
constexpr uint64_t MEASURE_MS = 4000;   // the two clocks' rates are compared over this long
constexpr double TRIM_MAX = 0.05;       // never more than 5% off the nominal step (SDL's disk and dummy drivers run 2-3% slow)
constexpr float LOUD = 0.25f;           // a quarter of full scale
constexpr uint64_t QUIET_BEFORE_MS = 200;
// A card that has played only silence this long may have been fed in long
// bursts (the host sleeps longer then), so the ring can hold more than it
// is steered to. At the first loud batch the silence queued before it is
// skipped down to the low target (and what the machine is ahead): the
// sound starts with the usual latency.
constexpr uint64_t SILENT_SKIP_AFTER_MS = 300;
constexpr int SILENT_LEVEL = 2;  // off 128 by at most this: silence
// Meanwhile the low point is steered this much higher: the host's lead on
// a still screen (host_window.cpp), so its longer bursts never run it dry.
constexpr double SILENT_EXTRA_MS = 20;

double fill_ms(const AudioRing& r) {
    return r.in_rate ? double(r.write - r.read) * 1000.0 / r.in_rate : 0;
}

double callback_ms(const AudioRing& r) { return double(r.out_frames) * 1000.0 / double(r.out_rate ? r.out_rate : 48000); }

}  // namespace

double audio_ring_target_ms(const AudioRing& r) { return callback_ms(r) + PRIME_MARGIN_MS; }

double audio_ring_low_target_ms(const AudioRing& r) { return callback_ms(r) + LOW_MARGIN_MS; }

uint64_t audio_ring_silent_ms(const AudioRing& r, uint64_t now_ms) {
    return now_ms > r.loud_at_ms ? now_ms - r.loud_at_ms : 0;
}

bool audio_ring_loud(const uint8_t* samples, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (std::abs(int(samples[i]) - 128) > SILENT_LEVEL) return true;
    return false;
}

void audio_ring_resume(AudioRing& r) {
    r.read = r.write;
    r.frac = 0;
    r.primed = false;
    r.starved = false;
    r.last_push_ms = 0;  // the wait was a rest, not a gap
    r.measured_at_ms = 0;
    r.low_ms = r.window_low_ms = audio_ring_low_target_ms(r);
}

void audio_ring_start(AudioRing& r, uint32_t out_rate, uint32_t out_frames) {
    r.out_rate = out_rate ? out_rate : 48000;
    r.out_frames = out_frames ? out_frames : 240;
}

void audio_ring_push(AudioRing& r, const uint8_t* samples, uint32_t n, uint32_t rate, uint64_t now_ms, double ahead_ms) {
    if (rate == 0 || n == 0) return;
    if (rate != r.in_rate) {
        // Another rate: what is left at the old one is played out no more.
        r.in_rate = rate;
        r.read = r.write;
        r.frac = 0;
        r.primed = false;
        r.ratio = 0;
        r.measured_at_ms = 0;
    }
    if (r.starved) {
        r.starved = false;
        if (now_ms - r.last_push_ms < STOPPED_MS) ++r.stats.underruns;
    } else if (r.last_push_ms && now_ms - r.last_push_ms < STOPPED_MS) {
        r.stats.max_gap_ms = std::max(r.stats.max_gap_ms, now_ms - r.last_push_ms);
    }
    r.last_push_ms = now_ms;
    if (audio_ring_loud(samples, n)) {
        if (r.primed && audio_ring_silent_ms(r, now_ms) >= SILENT_SKIP_AFTER_MS) {
            // What the machine played ahead of real time is kept on top:
            // the host sleeps that off before the next batch comes.
            uint64_t keep = uint64_t((audio_ring_low_target_ms(r) + std::clamp(ahead_ms, 0.0, 100.0)) * r.in_rate / 1000);
            if (r.write - r.read > keep) {
                r.skipped += r.write - r.read - keep;
                r.read = r.write - keep;
                r.frac = 0;
            }
            // The low point seen in the silence is not the ring's now: the
            // step is not to work it off.
            r.low_ms = r.window_low_ms = audio_ring_low_target_ms(r);
        }
        r.loud_at_ms = now_ms;
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (r.write - r.read >= AudioRing::CAPACITY - 1) {
            r.stats.drops += n - i;
            break;
        }
        r.buf[r.write % AudioRing::CAPACITY] = (float(samples[i]) - 128.0f) / 128.0f;
        ++r.write;
        ++r.stats.pushed;
    }
}

void audio_ring_pull(AudioRing& r, float* out, size_t n, uint64_t now_ms) {
    // In a long silence the ring is steered higher (below); it starts
    // there too, so a start or a wake on a still screen, when the host
    // feeds the card in its longest bursts, does not run dry at once.
    bool long_silent = audio_ring_silent_ms(r, now_ms) >= SILENT_SKIP_AFTER_MS;
    double target = audio_ring_target_ms(r) + (long_silent ? SILENT_EXTRA_MS : 0);
    double fill = fill_ms(r);
    if (!r.primed && r.in_rate && fill >= target) {
        r.primed = true;
        if (r.stats.pulled == 0) r.stats.fill_ms = fill;  // the first start: no error to work off
        r.low_ms = audio_ring_low_target_ms(r);
        r.window_low_ms = fill;
        r.window_at_ms = now_ms;
    }
    if (!r.primed) {
        std::fill(out, out + n, 0.0f);
        r.requested += n;
        return;
    }
    // The drift: card samples that came in against device samples asked
    // for, over seconds, so the machine's bursts do not count; the fill's
    // distance from the target only fine-tunes it.
    double nominal = double(r.in_rate) / double(r.out_rate);
    if (!r.measured_at_ms) {
        r.measured_at_ms = now_ms, r.measured_in = r.stats.pushed - r.skipped, r.measured_out = r.requested;
    } else if (now_ms - r.measured_at_ms >= MEASURE_MS && r.requested > r.measured_out) {
        double ratio = double(r.stats.pushed - r.skipped - r.measured_in) / double(r.requested - r.measured_out);
        if (std::fabs(ratio / nominal - 1) <= TRIM_MAX) r.ratio = r.ratio ? (r.ratio + ratio) / 2 : ratio;
        r.measured_at_ms = now_ms, r.measured_in = r.stats.pushed - r.skipped, r.measured_out = r.requested;
    }
    r.requested += n;
    r.stats.fill_ms += (fill - r.stats.fill_ms) * AVERAGE;
    r.window_low_ms = std::min(r.window_low_ms, fill);
    if (now_ms - r.window_at_ms >= LOW_WINDOW_MS) {
        r.low_ms += (r.window_low_ms - r.low_ms) * 0.5;
        r.stats.low_ms = r.low_ms;
        r.window_low_ms = fill;
        r.window_at_ms = now_ms;
    }
    double error = r.low_ms - audio_ring_low_target_ms(r) - (long_silent ? SILENT_EXTRA_MS : 0);
    double base = r.ratio ? r.ratio : nominal;
    r.stats.trim = std::clamp(base / nominal * (1 + KP * error), 1 - TRIM_MAX, 1 + TRIM_MAX);
    double step = nominal * r.stats.trim;
    size_t i = 0;
    for (; i < n; ++i) {
        if (r.write - r.read < 2) break;
        float a = r.buf[r.read % AudioRing::CAPACITY], b = r.buf[(r.read + 1) % AudioRing::CAPACITY];
        float v = a + (b - a) * float(r.frac);
        out[i] = v;
        bool loud = std::fabs(v) >= LOUD;
        if (loud && r.quiet && now_ms - r.quiet_since_ms >= QUIET_BEFORE_MS)
            r.stats.onset_ms[r.stats.onsets++ % AudioStats::ONSETS] = now_ms;
        if (loud) r.quiet = false;
        else if (!r.quiet) r.quiet = true, r.quiet_since_ms = now_ms;
        r.frac += step;
        uint64_t whole = uint64_t(r.frac);
        r.read += std::min<uint64_t>(whole, r.write - r.read - 1);
        r.frac -= double(whole);
    }
    r.stats.pulled += i;
    if (i < n) {
        // Dry: silence for the rest, and wait for the target again.
        std::fill(out + i, out + n, 0.0f);
        r.starved = true;
        r.primed = false;
    }
}
