// The window host's settings file and the picture's place in the window.
#include "platform/hosts/window/window_layout.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The largest 4:3 rectangle in out_w x out_h, centred.
PictureLayout four_three(int out_w, int out_h) {
    PictureLayout l;
    if (int64_t(out_w) * 3 > int64_t(out_h) * 4) {
        l.h = out_h, l.w = int(int64_t(out_h) * 4 / 3);
    } else {
        l.w = out_w, l.h = int(int64_t(out_w) * 3 / 4);
    }
    l.x = (out_w - l.w) / 2, l.y = (out_h - l.h) / 2;
    return l;
}

}  // namespace

const char* window_scaling_name(Scaling s) {
    switch (s) {
        case Scaling::integer: return "integer";
        case Scaling::smooth: return "smooth";
        default: return "sharp";
    }
}

const char* window_drawing_name(Drawing d) {
    switch (d) {
        case Drawing::gpu: return "gpu";
        case Drawing::cpu: return "cpu";
        default: return "auto";
    }
}

Scaling window_scaling_next(Scaling s) {
    return s == Scaling::sharp ? Scaling::integer : s == Scaling::integer ? Scaling::smooth : Scaling::sharp;
}

WindowSettings window_settings_parse(const std::string& whole) {
    WindowSettings s;
    std::string text = whole.substr(0, WINDOW_SETTINGS_MAX_BYTES);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        size_t eq = line.find('=');
        if (eq == std::string::npos || trim(line).rfind('#', 0) == 0) continue;
        std::string name = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        if (name == "scaling") {
            for (Scaling c : {Scaling::sharp, Scaling::integer, Scaling::smooth})
                if (value == window_scaling_name(c)) s.scaling = c;
        } else if (name == "fullscreen") {
            if (value == "0" || value == "1") s.fullscreen = value == "1";
        } else if (name == "drawing") {
            for (Drawing d : {Drawing::automatic, Drawing::gpu, Drawing::cpu})
                if (value == window_drawing_name(d)) s.drawing = d;
        } else if (name == "computer") {
            for (int c = 0; c < 4; ++c)
                if (value == window_computer_name(c)) s.computer = c;
        } else if (name == "border") {
            bool hex = value.size() == 6;
            for (char c : value) hex = hex && std::isxdigit(static_cast<unsigned char>(c));
            if (hex) s.border = uint32_t(std::strtoul(value.c_str(), nullptr, 16));
        }
    }
    return s;
}

const char* window_computer_name(int computer) {
    static const char* const names[] = {"off", "easy", "normal", "hard"};
    return computer >= 0 && computer < 4 ? names[computer] : "off";
}

std::string window_settings_format(const WindowSettings& s) {
    char border[8];
    std::snprintf(border, sizeof border, "%06X", unsigned(s.border & 0xFFFFFF));
    return std::string("# BLIP's window: scaling = sharp, integer or smooth (F12 changes it);\n"
                       "# fullscreen = 0 or 1 (Alt+Enter); border = the colour around the picture, RRGGBB;\n"
                       "# drawing = auto, gpu or cpu (who enlarges the picture; auto: the CPU when OpenGL is software);\n"
                       "# computer = off, easy, normal or hard, the computer in player 2's seat (F8 on the title)\n") +
           "scaling = " + window_scaling_name(s.scaling) + "\nfullscreen = " + (s.fullscreen ? "1" : "0") +
           "\nborder = " + border + "\ndrawing = " + window_drawing_name(s.drawing) +
           "\ncomputer = " + window_computer_name(s.computer) + "\n";
}

PictureLayout window_layout(int src_w, int src_h, int out_w, int out_h, Scaling scaling) {
    PictureLayout l;
    if (src_w <= 0 || src_h <= 0 || out_w <= 0 || out_h <= 0) return l;
    PictureLayout r = four_three(out_w, out_h);
    if (scaling == Scaling::integer) {
        // Whole multiples per axis: the pair nearest to 4:3, the larger of
        // two about as near. A window smaller than the mode shows it as sharp does.
        double best = 1e9;
        int bkx = 0, bky = 0;
        for (int kx = 1; kx * src_w <= out_w; ++kx)
            for (int ky = 1; ky * src_h <= out_h; ++ky) {
                double err = std::fabs(std::log(double(kx * src_w) * 3 / (double(ky * src_h) * 4)));
                bool larger = int64_t(kx) * ky > int64_t(bkx) * bky;
                if (err < best - 0.01 || (err < best + 0.01 && larger)) {
                    if (err < best) best = err;
                    bkx = kx, bky = ky;
                }
            }
        if (bkx) {
            l.w = bkx * src_w, l.h = bky * src_h;
            l.x = (out_w - l.w) / 2, l.y = (out_h - l.h) / 2;
            l.kx = bkx, l.ky = bky;
            return l;
        }
        scaling = Scaling::sharp;
    }
    l = r;
    if (scaling == Scaling::sharp) {
        l.kx = std::max(1, r.w / src_w);
        l.ky = std::max(1, r.h / src_h);
    }
    l.filtered = l.kx * src_w != r.w || l.ky * src_h != r.h;
    return l;
}
