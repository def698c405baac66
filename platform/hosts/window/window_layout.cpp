// The window host's settings file and the picture's place in the window.
#include "platform/hosts/window/window_layout.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

// Carriage return counts as a blank here, so a settings file with CRLF line ends parses the same.
// A string of blanks only gives an empty one; b is read only once a has found something.
std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The largest 4:3 rectangle in out_w x out_h, centred.
PictureLayout four_three(int out_w, int out_h) {
    // The products are taken in 64 bits so a large window cannot overflow them. 1920x1080: 5760 >
    // 4320, so the height rules and the picture is 1440x1080 at x 240, y 0.
    PictureLayout l;
    if (int64_t(out_w) * 3 > int64_t(out_h) * 4) {
        l.h = out_h, l.w = int(int64_t(out_h) * 4 / 3);
    } else {
        l.w = out_w, l.h = int(int64_t(out_w) * 3 / 4);
    }
    l.x = (out_w - l.w) / 2, l.y = (out_h - l.h) / 2;
    return l;
}

// "AxB" with sep between: two whole numbers within [lo, hi], nothing else.
bool number_pair(const std::string& v, char sep, int lo, int hi, int& a, int& b) {
    // Splits at the first sep; a second one lands in the right half and fails there, so
    // "800x600x2" is refused.
    size_t at = v.find(sep);
    if (at == std::string::npos) return false;
    auto number = [&](const std::string& t, int& out) {
        // Seven characters at most, so strtol cannot overflow.
        if (t.empty() || t.size() > 7) return false;
        char* end = nullptr;
        long n = std::strtol(t.c_str(), &end, 10);
        if (*end || !(std::isdigit(static_cast<unsigned char>(t.back()))) || n < lo || n > hi) return false;
        out = int(n);
        return true;
    };
    int x, y;
    if (!number(trim(v.substr(0, at)), x) || !number(trim(v.substr(at + 1)), y)) return false;
    // Written only when both halves pass: a bad pair leaves the caller's values alone.
    a = x, b = y;
    return true;
}

}  // namespace

// The parser compares against these same names, so what is written to the file reads back; the
// same holds for the drawing names.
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

// Starts from the defaults and overwrites what it understands: unknown names and bad values are
// passed over, and of two good lines with the same name the later wins.
WindowSettings window_settings_parse(const std::string& whole) {
    WindowSettings s;
    std::string text = whole.substr(0, WINDOW_SETTINGS_MAX_BYTES);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // The last line may lack its newline.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        size_t eq = line.find('=');
        // A # counts only as the first character after blanks; behind a value it is part of the
        // value and spoils the match.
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
        } else if (name == "size") {
            int w, h;
            if (number_pair(value, 'x', WINDOW_SIZE_MIN, WINDOW_SIZE_MAX, w, h)) s.width = w, s.height = h;
        } else if (name == "position") {
            int x, y;
            // Negative places are accepted, and placed tells a stored 0,0 from no position at all.
            if (number_pair(value, ',', -WINDOW_PLACE_MAX, WINDOW_PLACE_MAX, x, y)) s.x = x, s.y = y, s.placed = true;
        } else if (name == "computer") {
            for (int c = 0; c < 4; ++c)
                if (value == window_computer_name(c)) s.computer = c;
        } else if (name == "border") {
            // Exactly six hex digits, so the result fits 24 bits and a prefix such as 0x is
            // refused.
            bool hex = value.size() == 6;
            for (char c : value) hex = hex && std::isxdigit(static_cast<unsigned char>(c));
            if (hex) s.border = uint32_t(std::strtoul(value.c_str(), nullptr, 16));
        }
    }
    return s;
}

// The index is the level window_bot_key cycles through, so the order must agree with LEVELS in
// window_bot.cpp.
const char* window_computer_name(int computer) {
    static const char* const names[] = {"off", "easy", "normal", "hard"};
    return computer >= 0 && computer < 4 ? names[computer] : "off";
}

std::string window_settings_format(const WindowSettings& s) {
    char border[8];
    // The mask holds the text to six digits, which fit the buffer and are the length the parser
    // demands.
    std::snprintf(border, sizeof border, "%06X", unsigned(s.border & 0xFFFFFF));
    std::string place;
    // Left out while unset, so the next parse keeps its defaults for them.
    if (s.width > 0 && s.height > 0) place += "size = " + std::to_string(s.width) + "x" + std::to_string(s.height) + "\n";
    if (s.placed) place += "position = " + std::to_string(s.x) + "," + std::to_string(s.y) + "\n";
    return std::string("# BLIP's window: scaling = sharp, integer or smooth (F12 changes it);\n"
                       "# fullscreen = 0 or 1 (Alt+Enter); border = the colour around the picture, RRGGBB;\n"
                       "# drawing = auto, gpu or cpu (who enlarges the picture; auto: the CPU when OpenGL is software);\n"
                       "# computer = off, easy, normal or hard, the computer in player 2's seat (F8 on the title)\n"
                       "# size and position: the window's when it was last closed\n") +
           "scaling = " + window_scaling_name(s.scaling) + "\nfullscreen = " + (s.fullscreen ? "1" : "0") +
           "\nborder = " + border + "\ndrawing = " + window_drawing_name(s.drawing) + "\ncomputer = " + window_computer_name(s.computer) + "\n" + place;
}

PictureLayout window_layout(int src_w, int src_h, int out_w, int out_h, Scaling scaling) {
    PictureLayout l;
    if (src_w <= 0 || src_h <= 0 || out_w <= 0 || out_h <= 0) return l;
    PictureLayout r = four_three(out_w, out_h);
    // 320x200 in 1920x1080, where r is 1440x1080: five whole lines give 1333x1000, four whole
    // columns 1280x960; the lines win by area. In 960x720 the columns win, 960x720 against
    // 800x600.
    if (scaling == Scaling::integer) {
        // 4:3 still, with whole multiples of the mode's pixels on one axis:
        // whole lines (the height) or whole columns (the width), whichever
        // gives the larger picture, lines when both do; the other axis at
        // what keeps the shape, enlarged as sharp does. A window smaller
        // than the mode shows it as sharp does.
        int64_t by_lines_h = int64_t(r.h / src_h) * src_h, by_lines_w = by_lines_h * 4 / 3;
        int64_t by_columns_w = int64_t(r.w / src_w) * src_w, by_columns_h = by_columns_w * 3 / 4;
        bool columns = by_columns_w * by_columns_h > by_lines_w * by_lines_h;
        l.w = int(columns ? by_columns_w : by_lines_w);
        l.h = int(columns ? by_columns_h : by_lines_h);
        if (l.w > 0 && l.h > 0) {
            l.x = (out_w - l.w) / 2, l.y = (out_h - l.h) / 2;
            // The axis that only keeps the shape can be smaller than the mode, hence at least 1.
            l.kx = std::max(1, l.w / src_w);
            l.ky = std::max(1, l.h / src_h);
            // True when the whole multiples miss the picture's size on either axis: 4 x 320 is
            // 1280, not 1333.
            l.filtered = l.kx * src_w != l.w || l.ky * src_h != l.h;
            return l;
        }
        // Reached when neither a whole line multiple nor a whole column multiple fits; the sharp
        // branch below then sets kx and ky.
        scaling = Scaling::sharp;
    }
    l = r;
    if (scaling == Scaling::sharp) {
        l.kx = std::max(1, r.w / src_w);
        l.ky = std::max(1, r.h / src_h);
    }
    // Smooth arrives here with kx and ky as PictureLayout starts them. For sharp, 640x480 in
    // 1280x960 is exactly twice on both axes, so filtered is false.
    l.filtered = l.kx * src_w != r.w || l.ky * src_h != r.h;
    return l;
}
