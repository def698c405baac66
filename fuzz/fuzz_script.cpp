// The headless script parser. Input: a script. Checks: a whole script
// parses to the steps of its lines parsed one by one, in order; a script
// that fails names its first bad line with the message that line gets on
// its own; every step holds a value the machine can take.
#include "fuzz/harness.h"
#include "platform/hosts/script.h"

namespace {

bool same(const ScriptStep& a, const ScriptStep& b) {
    return a.kind == b.kind && a.ticks == b.ticks && a.scan == b.scan && a.e0 == b.e0 && a.x == b.x && a.y == b.y &&
           a.button == b.button && a.down == b.down && a.path == b.path && a.line == b.line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<ScriptStep> whole;
    std::string whole_error;
    bool ok = script_parse(text, whole, whole_error);

    std::vector<ScriptStep> by_line;
    std::string line_error;
    int line = 0, bad_line = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string one = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        ++line;
        std::vector<ScriptStep> steps;
        std::string error;
        if (!script_parse(one, steps, error)) {
            bad_line = line;
            line_error = error;
            break;
        }
        for (ScriptStep& s : steps) {
            FUZZ_CHECK(s.line == 1, "a one-line script's steps come from line 1");
            s.line = line;
            by_line.push_back(s);
        }
    }

    if (ok) {
        FUZZ_CHECK(bad_line == 0, "a script that parses has no bad line: " + line_error);
        FUZZ_CHECK(whole.size() == by_line.size(), "as many steps as its lines give");
        for (size_t i = 0; i < whole.size(); ++i) FUZZ_CHECK(same(whole[i], by_line[i]), "step " + std::to_string(i));
    } else {
        FUZZ_CHECK(bad_line > 0, "a failing script has a bad line: " + whole_error);
        // "line 1: why: '...'" on its own becomes "line N: why: '...'" in the script.
        std::string own = line_error.substr(line_error.find(':'));
        FUZZ_CHECK(whole_error == "line " + std::to_string(bad_line) + own, whole_error + " / " + line_error);
        FUZZ_CHECK(line_error.rfind("line 1: ", 0) == 0, line_error);
    }
    for (const ScriptStep& s : whole) {
        FUZZ_CHECK(s.line >= 1 && s.line <= line, "the step's line is in the script");
        switch (s.kind) {
            case ScriptStep::WAIT: FUZZ_CHECK(s.ticks <= 100000000, "a wait the clock can take"); break;
            case ScriptStep::KEY_DOWN:
            case ScriptStep::KEY_UP: FUZZ_CHECK(s.scan >= 1 && s.scan <= 0x7F, "a set-1 make code"); break;
            case ScriptStep::MOUSE_MOVE: FUZZ_CHECK(s.x >= 0 && s.x <= 32767 && s.y >= 0 && s.y <= 32767, "a driver position"); break;
            case ScriptStep::BUTTON: FUZZ_CHECK(s.button == 0 || s.button == 1, "left or right"); break;
            default: FUZZ_CHECK(!s.path.empty(), "a file name"); break;
        }
    }
    return 0;
}
