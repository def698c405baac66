// The headless host's input scripts: one command a line.
//   wait N | down KEY | up KEY | press KEY | type TEXT | mouse X Y
//   button left|right down|up | click left|right
//   screenshot FILE | textshot FILE | audio FILE | digest FILE
// Blank lines and lines starting with # are ignored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ScriptStep {
    enum Kind { WAIT, KEY_DOWN, KEY_UP, MOUSE_MOVE, BUTTON, SCREENSHOT, TEXTSHOT, AUDIO, DIGEST } kind;
    uint32_t ticks = 0;        // WAIT
    uint8_t scan = 0;          // KEY_DOWN, KEY_UP
    bool e0 = false;
    int x = 0, y = 0;          // MOUSE_MOVE
    int button = 0;            // BUTTON: 0 left, 1 right
    bool down = false;         // BUTTON
    std::string path;          // SCREENSHOT, TEXTSHOT, AUDIO, DIGEST
    int line = 0;              // where it came from
};

// Parses a script into steps (press, type and click become their downs, ups
// and one-tick waits). On a malformed line returns false with error naming it.
bool script_parse(const std::string& text, std::vector<ScriptStep>& steps, std::string& error);

// A key name of the script (esc, a, f1, up, kp1, 0x1c, ...) as a scan code.
bool script_key(const std::string& name, uint8_t& scan, bool& e0);
