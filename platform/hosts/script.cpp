// Parsing the headless host's scripts.
#include "platform/hosts/script.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>

namespace {

// Turns script text into the flat list of steps that the headless host runs in order. script_parse
// reads a line at a time, splits off the command and appends one or more steps, so press, type and
// click expand here into downs, one-tick waits and ups. Key names go through script_key, which
// looks in the table below before it tries a raw hex code; typed text goes through char_key
// instead, which also says whether Shift is needed. The first bad line ends the parse with an
// error that quotes it.
const std::map<std::string, std::pair<uint8_t, bool>>& key_names() {
    static const std::map<std::string, std::pair<uint8_t, bool>> names = [] {
        std::map<std::string, std::pair<uint8_t, bool>> m;
        const char* digits = "1234567890";
        // Digits follow the keyboard's order, not their value: '1' is 02h, '9' is 0Ah and '0'
        // comes last at 0Bh.
        for (int i = 0; i < 10; ++i) m[std::string(1, digits[i])] = {uint8_t(0x02 + i), false};
        const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
        // Codes run on without a gap within a letter row, so the first key's code is enough: 'q'
        // is 10h and 'p', nine further on, is 19h.
        const uint8_t first[] = {0x10, 0x1E, 0x2C};
        for (int r = 0; r < 3; ++r)
            for (int i = 0; rows[r][i]; ++i) m[std::string(1, rows[r][i])] = {uint8_t(first[r] + i), false};
        // f1 gives 3Bh and f10 gives 44h.
        for (int f = 1; f <= 10; ++f) m["f" + std::to_string(f)] = {uint8_t(0x3A + f), false};
        m["esc"] = {0x01, false};
        m["enter"] = {0x1C, false};
        m["space"] = {0x39, false};
        m["tab"] = {0x0F, false};
        m["backspace"] = {0x0E, false};
        // The flag marks an E0 prefix. The cursor keys share their codes with the keypad and
        // differ only in it: "up" is 48h with E0, "kp8" is 48h without.
        m["up"] = {0x48, true};
        m["down"] = {0x50, true};
        m["left"] = {0x4B, true};
        m["right"] = {0x4D, true};
        m["home"] = {0x47, true};
        m["end"] = {0x4F, true};
        m["pgup"] = {0x49, true};
        m["pgdn"] = {0x51, true};
        const uint8_t pad[9] = {0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
        for (int i = 0; i < 9; ++i) m["kp" + std::to_string(i + 1)] = {pad[i], false};
        m["kpenter"] = {0x1C, true};
        m["lshift"] = {0x2A, false};
        m["lctrl"] = {0x1D, false};
        m["lalt"] = {0x38, false};
        m["scrolllock"] = {0x46, false};
        return m;
    }();
    return names;
}

// The keys that type a character on the US layout: scan code and Shift.
bool char_key(char c, uint8_t& scan, bool& shift) {
    static const char plain[] = "1234567890-=qwertyuiop[]asdfghjkl;'`\\zxcvbnm,./";
    static const char shifted[] = "!@#$%^&*()_+QWERTYUIOP{}ASDFGHJKL:\"~|ZXCVBNM<>?";
    // Parallel to the two strings above: one index names the key in all three. A table is needed
    // because the codes skip keys that type no character, such as 1Ch (Enter) and 2Ah (left
    // Shift).
    static const uint8_t scans[] = {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D,
                                    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B,
                                    0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29,
                                    0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35};
    static_assert(sizeof plain == sizeof shifted && sizeof plain - 1 == sizeof scans);
    if (c == ' ') {
        scan = 0x39, shift = false;
        return true;
    }
    // The bound leaves out the strings' terminating NUL. 'A' is found at index 24 of the shifted
    // row and gives 1Eh with Shift.
    for (size_t i = 0; i < sizeof scans; ++i) {
        if (plain[i] == c) return scan = scans[i], shift = false, true;
        if (shifted[i] == c) return scan = scans[i], shift = true, true;
    }
    return false;
}

bool parse_number(const std::string& s, long max, long& out) {
    // Nine digits at most keep the value within a 32-bit long, so strtol cannot overflow. A sign
    // fails the digit test below, so negative numbers are refused.
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    out = std::strtol(s.c_str(), nullptr, 10);
    return out <= max;
}

}  // namespace

bool script_key(const std::string& name, uint8_t& scan, bool& e0) {
    std::string n;
    for (char c : name) n += char(std::tolower(static_cast<unsigned char>(c)));
    auto it = key_names().find(n);
    if (it != key_names().end()) {
        scan = it->second.first;
        e0 = it->second.second;
        return true;
    }
    // A raw code has one or two hex digits, as in 0x1e; the name is already lower case, so 0X1E
    // works too. This form cannot give an E0 key.
    if (n.size() >= 3 && n.size() <= 4 && n[0] == '0' && n[1] == 'x') {
        char* end = nullptr;
        long v = std::strtol(n.c_str() + 2, &end, 16);
        // 7Fh is the limit because bit 7 of a scan code marks a release, which the step's kind
        // expresses here.
        if (*end == 0 && v >= 1 && v <= 0x7F) {
            scan = uint8_t(v);
            e0 = false;
            return true;
        }
    }
    return false;
}

// Steps are appended as lines are read, so after a failure the vector still holds those from
// before the error; a caller should use it only on true.
bool script_parse(const std::string& text, std::vector<ScriptStep>& steps, std::string& error) {
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(line) + ": " + why + ": '" + raw + "'";
        return false;
    };
    while (std::getline(in, raw)) {
        ++line;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        size_t start = raw.find_first_not_of(" \t");
        // '#' starts a comment only as the first non-blank character, so "type #1" still types it.
        if (start == std::string::npos || raw[start] == '#') continue;
        std::string rest = raw.substr(start);
        size_t sp = rest.find_first_of(" \t");
        std::string cmd = rest.substr(0, sp);
        std::string arg;
        if (sp != std::string::npos) {
            size_t a = rest.find_first_not_of(" \t", sp);
            if (a != std::string::npos) arg = rest.substr(a);
        }
        // arg keeps its trailing blanks because type sends them as keystrokes; the other commands
        // work from the trimmed copy or its words.
        std::string trimmed = arg;
        while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.pop_back();
        std::istringstream words(trimmed);
        std::vector<std::string> w;
        for (std::string x; words >> x;) w.push_back(x);

        ScriptStep s{};
        s.line = line;
        auto key_step = [&](ScriptStep::Kind k, const std::string& name) {
            ScriptStep ks{};
            ks.kind = k;
            ks.line = line;
            if (!script_key(name, ks.scan, ks.e0)) return false;
            steps.push_back(ks);
            return true;
        };
        // The wait keeps a press and its release apart: the host runs all steps that are due in
        // one poll, so without it both would happen at the same moment.
        auto tick = [&] {
            ScriptStep t{};
            t.kind = ScriptStep::WAIT;
            t.ticks = 1;
            t.line = line;
            steps.push_back(t);
        };
        if (cmd == "wait") {
            long n;
            if (w.size() != 1 || !parse_number(w[0], 100000000, n)) return fail("wait takes a number of ticks");
            s.kind = ScriptStep::WAIT;
            s.ticks = uint32_t(n);
            steps.push_back(s);
        } else if (cmd == "down" || cmd == "up" || cmd == "press") {
            if (w.size() != 1) return fail(cmd + " takes one key");
            uint8_t scan;
            bool e0;
            if (!script_key(w[0], scan, e0)) return fail("unknown key '" + w[0] + "'");
            // The key was checked just above, so key_step's result can be ignored. "press" takes
            // all three lines: down, one tick, up.
            if (cmd != "up") key_step(ScriptStep::KEY_DOWN, w[0]);
            if (cmd == "press") tick();
            if (cmd != "down") key_step(ScriptStep::KEY_UP, w[0]);
        } else if (cmd == "type") {
            if (arg.empty()) return fail("type takes the text to type");
            for (char c : arg) {
                uint8_t scan;
                bool shift;
                if (!char_key(c, scan, shift)) return fail(std::string("cannot type '") + c + "'");
                ScriptStep k{};
                k.line = line;
                // 'A' becomes Shift down, 1Eh down, one tick, 1Eh up, Shift up. Shift has to
                // enclose the key for the program to see the capital.
                if (shift) {
                    k.kind = ScriptStep::KEY_DOWN, k.scan = 0x2A;
                    steps.push_back(k);
                }
                k.kind = ScriptStep::KEY_DOWN, k.scan = scan;
                steps.push_back(k);
                tick();
                k.kind = ScriptStep::KEY_UP;
                steps.push_back(k);
                // k is still a KEY_UP here, so only the code changes.
                if (shift) {
                    k.scan = 0x2A;
                    steps.push_back(k);
                }
            }
        } else if (cmd == "mouse") {
            long x, y;
            if (w.size() != 2 || !parse_number(w[0], 32767, x) || !parse_number(w[1], 32767, y))
                return fail("mouse takes X and Y");
            s.kind = ScriptStep::MOUSE_MOVE;
            s.x = int(x);
            s.y = int(y);
            steps.push_back(s);
        } else if (cmd == "button" || cmd == "click") {
            size_t want = cmd == "button" ? 2 : 1;
            if (w.size() != want || (w[0] != "left" && w[0] != "right") ||
                (want == 2 && w[1] != "down" && w[1] != "up"))
                return fail(cmd == "button" ? "button takes left|right and down|up" : "click takes left|right");
            s.kind = ScriptStep::BUTTON;
            // 0 is left and 1 is right, the numbering the mouse driver's host_button uses.
            s.button = w[0] == "right";
            if (cmd == "button") {
                s.down = w[1] == "down";
                steps.push_back(s);
            } else {
                s.down = true;
                steps.push_back(s);
                tick();
                s.down = false;
                steps.push_back(s);
            }
        } else if (cmd == "screenshot" || cmd == "textshot" || cmd == "audio" || cmd == "digest") {
            if (trimmed.empty()) return fail(cmd + " takes a file name");
            s.kind = cmd == "screenshot" ? ScriptStep::SCREENSHOT
                     : cmd == "textshot" ? ScriptStep::TEXTSHOT
                     : cmd == "audio"    ? ScriptStep::AUDIO
                                         : ScriptStep::DIGEST;
            // The path is the whole trimmed argument, not its first word, so a file name may
            // contain spaces.
            s.path = trimmed;
            steps.push_back(s);
        } else {
            return fail("unknown command '" + cmd + "'");
        }
    }
    // A script of blank lines and comments is valid and gives no steps; outside a replay the host
    // then powers off at its first poll.
    return true;
}
