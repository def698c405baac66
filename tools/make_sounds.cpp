// make_sounds: synthesises the game's sound effects and writes the database
// bpsfx (.dbk index and .dbo data) into the given folder.
//
// Samples are 8-bit unsigned mono at 22222 Hz, silence 0x80. Every sound is
// made here from oscillators, noise and envelopes; nothing is sampled.
//
//   @110 player 1's shot       @111 player 2's shot     @112 a solar flare
//   @120 and @121 explosions   @130 and @131 a ship burning in the sun
//   @140 a shot bouncing off the border
//
// @132 (the third burning variant) is left out on purpose: the game falls
// back to @120 for it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double RATE = 22222.0;
constexpr double PI = 3.14159265358979323846;

using Wave = std::vector<double>;  // -1 .. 1

// A small deterministic noise source (the same bytes on every build).
struct Noise {
    uint32_t state;
    explicit Noise(uint32_t seed) : state(seed) {}
    double next() {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 23) - 1.0;
    }
};

size_t samples(double seconds) { return size_t(seconds * RATE); }

// A short rise so that no sound starts with a click.
double attack(size_t i, double seconds) {
    double t = double(i) / RATE;
    return t < seconds ? t / seconds : 1.0;
}

// A laser "pew": a square-ish wave gliding down in pitch, decaying fast.
Wave laser(double from_hz, double to_hz, double seconds, double brightness) {
    Wave w(samples(seconds));
    double phase = 0;
    for (size_t i = 0; i < w.size(); ++i) {
        double t = double(i) / double(w.size());
        double hz = from_hz * std::pow(to_hz / from_hz, t);
        phase += 2 * PI * hz / RATE;
        double s = std::sin(phase);
        // Soft clipping of a boosted sine: brighter the more it is boosted.
        double tone = std::tanh(brightness * s) / std::tanh(brightness);
        w[i] = 0.75 * tone * std::exp(-3.5 * t) * attack(i, 0.002);
    }
    return w;
}

// Noise through a one-pole low-pass whose cut-off follows cutoff(t).
template <class F>
Wave filtered_noise(double seconds, uint32_t seed, F cutoff) {
    Wave w(samples(seconds));
    Noise n(seed);
    double y = 0;
    for (size_t i = 0; i < w.size(); ++i) {
        double t = double(i) / double(w.size());
        double a = 1.0 - std::exp(-2 * PI * cutoff(t) / RATE);
        y += a * (n.next() - y);
        w[i] = y;
    }
    return w;
}

// Scales a wave so that its loudest sample is at peak.
void normalise(Wave& w, double peak) {
    double m = 1e-9;
    for (double s : w) m = std::max(m, std::fabs(s));
    for (double& s : w) s *= peak / m;
}

// The solar flare: a whoosh of noise whose colour rises and falls.
Wave whoosh() {
    const double seconds = 0.6;
    Wave w = filtered_noise(seconds, 112, [](double t) { return 300 + 2500 * std::sin(PI * t); });
    for (size_t i = 0; i < w.size(); ++i) {
        double t = double(i) / double(w.size());
        w[i] *= std::pow(std::sin(PI * t), 1.5);
    }
    normalise(w, 0.7);
    return w;
}

// An explosion: a noise burst with a rumble under it, decaying.
Wave explosion(double seconds, double bright_hz, double rumble_hz, uint32_t seed) {
    Wave hiss = filtered_noise(seconds, seed, [&](double t) { return bright_hz * std::exp(-2.5 * t) + 80; });
    Wave rumble = filtered_noise(seconds, seed * 7 + 1, [&](double) { return rumble_hz; });
    normalise(hiss, 1.0);
    normalise(rumble, 1.0);
    Wave w(hiss.size());
    for (size_t i = 0; i < w.size(); ++i) {
        double t = double(i) / double(w.size());
        double env = std::exp(-2.0 * t) * (1.0 - t) * attack(i, 0.004);
        w[i] = (0.6 * hiss[i] + 0.7 * rumble[i]) * env;
    }
    normalise(w, 0.85);
    return w;
}

// A ship burning in the sun: crackles over a hum, the hum sliding in pitch.
Wave burning(double seconds, double hum_from, double hum_to, double crackle_rate, uint32_t seed) {
    Wave sizzle = filtered_noise(seconds, seed, [](double t) { return 5000 - 3000 * t; });
    normalise(sizzle, 1.0);
    Noise pops(seed + 99);
    Wave w(sizzle.size());
    double phase = 0, crackle = 0;
    for (size_t i = 0; i < w.size(); ++i) {
        double t = double(i) / double(w.size());
        phase += 2 * PI * (hum_from + (hum_to - hum_from) * t) / RATE;
        if (pops.next() > 1.0 - 2.0 * crackle_rate / RATE) crackle = 1.0;
        crackle *= 0.995;
        double hum = 0.5 * std::sin(phase) + 0.25 * std::sin(2.02 * phase);
        double env = std::sin(PI * std::min(1.0, t * 1.1)) * attack(i, 0.01);
        w[i] = (0.35 * sizzle[i] * (0.3 + crackle) + 0.5 * hum) * env;
    }
    normalise(w, 0.75);
    return w;
}

// The bounce: a click and a short bright ping.
Wave ping() {
    Wave w(samples(0.06));
    for (size_t i = 0; i < w.size(); ++i) {
        double t = double(i) / RATE;
        double click = i < 20 ? (i % 4 < 2 ? 0.5 : -0.5) * (1.0 - double(i) / 20) : 0.0;
        double tone = std::sin(2 * PI * 2400 * t) + 0.3 * std::sin(2 * PI * 3700 * t);
        w[i] = click + 0.45 * tone * std::exp(-60 * t);
    }
    return w;
}

std::vector<uint8_t> to_unsigned(const Wave& w) {
    std::vector<uint8_t> b(w.size());
    for (size_t i = 0; i < w.size(); ++i) {
        long v = std::lround(128.0 + 127.0 * std::max(-1.0, std::min(1.0, w[i])));
        b[i] = uint8_t(std::max(0L, std::min(255L, v)));
    }
    // Every sound ends in silence.
    if (!b.empty()) b.back() = 0x80;
    return b;
}

// Delta coding: the first byte as it is, then each byte's difference from
// the one before it (mod 256).
std::vector<uint8_t> delta_code(const std::vector<uint8_t>& b) {
    std::vector<uint8_t> d(b.size());
    for (size_t i = 0; i < b.size(); ++i) d[i] = i == 0 ? b[0] : uint8_t(b[i] - b[i - 1]);
    return d;
}

struct Sound {
    const char* name;
    int atnum;
    Wave wave;
    int type;             // 0 stored as is, 1 delta-coded
    const char* options;  // i<n>: placement priority
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sounds OUTPUT_FOLDER\n");
        return 2;
    }
    std::string dir = argv[1];

    // The shots are heard all the time and go into memory first; the bounce
    // next; the long explosions and burns take what is left.
    Sound sounds[] = {
        {"shot1", 110, laser(1900, 420, 0.15, 3.0), 0, "i5"},
        {"shot2", 111, laser(1250, 300, 0.16, 1.5), 0, "i5"},
        {"flare", 112, whoosh(), 0, "i2"},
        {"boom1", 120, explosion(0.9, 3000, 220, 120), 1, "i3"},
        {"boom2", 121, explosion(1.15, 1400, 120, 121), 1, "i1"},
        {"burn1", 130, burning(1.0, 90, 55, 40, 130), 0, "x"},
        {"burn2", 131, burning(0.85, 140, 60, 90, 131), 1, "x"},
        {"bounce", 140, ping(), 0, "i4"},
    };

    std::string index = "BLIP sound effects: name,@number,offset,length,type,size,options\r\n\x1A";
    std::vector<uint8_t> data;
    for (const Sound& s : sounds) {
        std::vector<uint8_t> bytes = to_unsigned(s.wave);
        std::vector<uint8_t> stored = s.type == 1 ? delta_code(bytes) : bytes;
        char line[160];
        std::snprintf(line, sizeof line, "%s,@%d,%zu,%zu,%d,%zu,%s\r\n", s.name, s.atnum, data.size(), stored.size(),
                      s.type, bytes.size(), s.options);
        index += line;
        data.insert(data.end(), stored.begin(), stored.end());
    }

    auto write = [](const std::string& path, const void* p, size_t n) {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(p, 1, n, f) != n || std::fclose(f) != 0) {
            std::fprintf(stderr, "make_sounds: cannot write %s\n", path.c_str());
            return false;
        }
        return true;
    };
    if (!write(dir + "/bpsfx.dbo", data.data(), data.size())) return 1;
    if (!write(dir + "/bpsfx.dbk", index.data(), index.size())) return 1;
    return 0;
}
