// The headless host: no window and no audio device; virtual time that moves
// on with every platform call and busy loop, driven by a script.
//
// The script runs against the virtual clock: its commands run in order at
// the first machine step at or after the time they are due, and each wait
// moves that time on from where the last one put it. When no command is left and the program is still
// running, the machine powers off (status 124) without the program's exit
// handlers.
#include "platform/devices/audio_out.h"
#include "platform/bot/bot.h"
#include "platform/core/file_replace.h"
#include "platform/core/machine.h"
#include "platform/devices/kbc.h"
#include "platform/devices/sb.h"
#include "platform/dos/mouse_driver.h"
#include "platform/hosts/hosts.h"
#include "platform/hosts/script.h"
#include "platform/hosts/shots.h"
#include "platform/run/digest.h"
#include "platform/run/replay.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string absolute(const std::string& p) {
    if (!p.empty() && p[0] == '/') return p;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return p;
    return std::string(cwd) + "/" + p;
}

class HeadlessHost : public Host {
public:
    explicit HeadlessHost(std::vector<ScriptStep> steps) : steps_(std::move(steps)) {}

    uint64_t now_ns() override { return now_; }
    void charge(uint64_t ns, bool) override { now_ += ns; }

    void poll() override {
        if (audio_out_has_failed()) audio_check();
        bot_poll();
        step_digest_.clear();
        while (next_ < steps_.size() && now_ >= due_) run(steps_[next_++]);
        // A replay runs on to the recording's end when the script is done.
        if (next_ >= steps_.size() && now_ >= due_ && !replaying()) power_off();
    }

    // Nothing happens before the next command is due (nor, in a replay whose
    // script is done, at all), unless a recording's write failed or a seated
    // computer player looks earlier.
    uint64_t quiet_until_ns() override {
        if (audio_out_has_failed()) return 0;
        uint64_t script = next_ >= steps_.size() && now_ >= due_ && replaying() ? UINT64_MAX : due_;
        return std::min(script, bot_quiet_until_ns());
    }

    // The machine stops: an audio recording gets its final sizes.
    void shutdown() override {
        audio_out_close();
        audio_check();
    }

private:
    static void report(int line, const std::string& error) {
        std::fprintf(stderr, "blip: script line %d: %s\n", line, error.c_str());
    }

    // A recording's writes fail later than the command that started it:
    // they are reported against that command's line.
    void audio_check() {
        std::string error;
        if (audio_out_failed(error)) report(audio_line_, error);
    }

    // A digest is of the step's state before the inputs the script gives in
    // it, wherever it stands among them: a replay, and both machines of a
    // session, apply a step's inputs after the host's poll, so this is the
    // state they all share at this point of the script.
    void before_input() {
        if (!step_digest_.empty()) return;
        for (size_t i = next_; i < steps_.size() && !(steps_[i].kind == ScriptStep::WAIT && steps_[i].ticks > 0); ++i)
            if (steps_[i].kind == ScriptStep::DIGEST) {
                step_digest_ = machine_digest_hex();
                return;
            }
    }

    void run(const ScriptStep& s) {
        std::string error;
        if (s.kind == ScriptStep::KEY_DOWN || s.kind == ScriptStep::KEY_UP || s.kind == ScriptStep::MOUSE_MOVE ||
            s.kind == ScriptStep::BUTTON)
            before_input();
        switch (s.kind) {
            case ScriptStep::WAIT:
                ticks_ += s.ticks;
                due_ = ns_per_ticks(ticks_);
                break;
            case ScriptStep::KEY_DOWN:
                bot_person_key(s.scan, s.e0);
                input_key(s.scan, s.e0, true);
                break;
            case ScriptStep::KEY_UP: input_key(s.scan, s.e0, false); break;
            case ScriptStep::MOUSE_MOVE: input_mouse_move(s.x, s.y); break;
            case ScriptStep::BUTTON: input_mouse_button(s.button, s.down); break;
            case ScriptStep::DIGEST: digest(s); break;
            case ScriptStep::SCREENSHOT:
                if (!shot_screen(s.path, now_ / 1000000, error)) report(s.line, error);
                break;
            case ScriptStep::TEXTSHOT:
                if (!shot_text(s.path, error)) report(s.line, error);
                break;
            case ScriptStep::AUDIO:
                if (!host_audio_capture) break;
                audio_out_close();  // the recording before this one ends here
                audio_check();
                audio_line_ = s.line;
                if (!host_audio_capture(s.path, error)) report(s.line, error);
                break;
        }
    }

    void digest(const ScriptStep& s) {
        std::string error;
        if (!file_replace_whole(s.path, (step_digest_.empty() ? machine_digest_hex() : step_digest_) + "\n", error))
            report(s.line, error);
    }

    [[noreturn]] void power_off() {
        std::fflush(stdout);
        std::fputs("power off\n", stderr);
        input_stop(124);
    }

    std::vector<ScriptStep> steps_;
    size_t next_ = 0;
    uint64_t now_ = 0, due_ = 0;
    // The waits so far: the next command is due that many ticks after power-on,
    // however late the steps ran the ones before it.
    uint64_t ticks_ = 0;
    int audio_line_ = 0;  // the audio command now recording
    std::string step_digest_;  // this step's digest, taken before its first input
};

class BareHost : public Host {
public:
    uint64_t now_ns() override { return now_; }
    void charge(uint64_t ns, bool) override { now_ += ns; }
    void poll() override {}
    uint64_t quiet_until_ns() override { return UINT64_MAX; }

private:
    uint64_t now_ = 0;
};

}  // namespace

Host* headless_host_create(const MachineConfig& cfg, std::string& error) {
    // A folder opens like a file here and then reads as nothing, which would
    // pass for an empty script.
    struct stat st;
    std::ifstream in(cfg.script_path, std::ios::binary);
    if (!in || stat(cfg.script_path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        error = "cannot read the script " + cfg.script_path;
        return nullptr;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<ScriptStep> steps;
    if (!script_parse(text.str(), steps, error)) {
        error = cfg.script_path + " " + error;
        return nullptr;
    }
    for (ScriptStep& s : steps) {
        if (!s.path.empty()) s.path = absolute(s.path);
        // A replay's input is the recording's: its script only waits and looks.
        bool input = s.kind == ScriptStep::KEY_DOWN || s.kind == ScriptStep::KEY_UP ||
                     s.kind == ScriptStep::MOUSE_MOVE || s.kind == ScriptStep::BUTTON;
        if (input && replaying()) {
            error = cfg.script_path + " line " + std::to_string(s.line) +
                    ": a replay's script may only wait and take screenshot, textshot, audio and digest";
            return nullptr;
        }
    }
    return new HeadlessHost(std::move(steps));
}

Host* bare_host_create() { return new BareHost; }
