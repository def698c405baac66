// The web host: the machine in a browser tab, driven by the page
// (site/blip_page.js), which owns the canvas, the keys, the pads, the touch
// zones, the sound and the stored files; this side owns the clock.
//
// Time: the machine's clock is virtual as in the other hosts, and paced to
// real time (performance.now) as in the window: at every outermost platform
// call the host looks at real time now and then; ahead of it by more than
// LEAD_NS, the program's own flow of control yields to the browser
// (emscripten_sleep, through Asyncify) until real time catches up, so the
// tab never busy-waits and the page's events, timers and sound run
// meanwhile. Behind, the machine catches up; far behind (a stall, a tab in
// the background) the pacing is rebased to now, with no burst. A hidden tab
// holds the machine until it is shown again.
//
// The page queues what the player does; the host takes the queue at most
// every SERVICE_NS of real time and feeds it through the input funnel at
// the machine time of that poll, so a run here records and replays like
// any other. A picture is handed to the page when the display changed and
// the program waits (or has drawn for FRAME_NS), and drawn at the page's
// next animation frame.
#include "platform/bot/bot.h"
#include "platform/core/machine.h"
#include "platform/core/parts.h"
#include "platform/devices/audio_out.h"
#include "platform/devices/vga.h"
#include "platform/dos/mouse_driver.h"
#include "platform/hosts/hosts.h"
#include "platform/hosts/wait_sense.h"
#include "platform/hosts/shots.h"
#include "platform/hosts/window/window_pads.h"
#include "platform/run/replay.h"

#include <emscripten.h>

#include <cstring>
#include <string>
#include <vector>

bool window_key_scan(int usage, uint8_t& scan, bool& e0);  // host_window_keys.cpp

// The page's side (site/blip_page.js): Module.web.
EM_JS(int, web_take_events, (int* out, int max), { return Module.web.takeEvents(HEAP32, out >> 2, max); });
// The picture as RGBA, w x h, of which the rectangle x, y, rw, rh changed.
EM_JS(void, web_frame, (const uint8_t* rgba, int w, int h, int x, int y, int rw, int rh), {
    Module.web.frame(HEAPU8.subarray(rgba, rgba + w * h * 4), w, h, x, y, rw, rh);
});
EM_JS(void, web_audio, (const uint8_t* samples, int n, int rate), {
    Module.web.audio(HEAPU8.subarray(samples, samples + n), rate);
});
EM_JS(int, web_hidden, (), { return Module.web.hidden() ? 1 : 0; });
EM_JS(void, web_shot_ready, (const char* path, const char* error), {
    Module.web.shotReady(UTF8ToString(path), UTF8ToString(error));
});
EM_JS(void, web_replay_state, (int replaying, int fast), { Module.web.replayState(replaying, fast); });

namespace {

constexpr uint64_t MS = 1000000;
constexpr uint64_t LEAD_NS = 4 * MS;        // the machine runs at most this far ahead of real time
constexpr uint64_t STALL_NS = 250 * MS;     // further behind than this: rebase, no burst
constexpr uint64_t SERVICE_NS = 2 * MS;     // the page's events are taken this often (real time)
constexpr uint64_t YIELD_NS = 30 * MS;      // the browser gets a turn at least this often, even behind
constexpr uint64_t FRAME_NS = 16 * MS;      // a picture still being drawn is shown after this long
constexpr uint64_t FRAME_QUIET_NS = 2 * MS; // a display unchanged this long (machine time) is a finished picture
constexpr uint64_t LOOK_NS = 2 * MS;        // the display is looked at this often (real time) between sleeps
constexpr uint64_t REAL_EVERY_NS = 100000;  // machine time between two readings of real time at most

// The page's events: five numbers each.
enum EventKind { EV_KEY = 1, EV_PAD = 2, EV_MOUSE = 3, EV_BUTTON = 4, EV_SHOT = 5, EV_REPLAY_STOP = 6,
                 EV_REPLAY_FAST = 7, EV_PAD_GONE = 8, EV_QUIT = 9, EV_COMPUTER = 10 };
constexpr int EVENT_INTS = 5, MAX_EVENTS = 64;

class WebHost : public Host {
public:
    uint64_t now_ns() override { return machine_; }

    void charge(uint64_t ns, bool idle) override {
        machine_ += ns;
        wait_sense_charge(ns, idle, busy_, wait_began_);
        idle_ = idle;
    }

    void poll() override {
        if (done_) return;
        bot_poll();
        if (!wait_began_ && machine_ - real_read_at_ < REAL_EVERY_NS) return;
        real_read_at_ = machine_;
        uint64_t real = real_ns();
        if (real - serviced_ >= SERVICE_NS) service(real);
        if (web_hidden()) {
            // In the background: the machine holds, the page's sound stops;
            // it goes on from where it was once the tab is shown.
            while (web_hidden()) emscripten_sleep(100);
            real = real_ns();
            base_ = real - machine_;
            yielded_ = real;
            return;
        }
        uint64_t paced = real - base_;  // the machine time real time stands at
        if (fast_) {
            base_ = real - machine_;
        } else if (machine_ + STALL_NS < paced) {
            base_ = real - machine_;
            ++rebases_;
        } else if (machine_ > paced + LEAD_NS) {
            look(real);
            sleep_ms(double(machine_ - paced) / double(MS));
            return;
        }
        // The display is looked at before each sleep and every LOOK_NS of
        // real time; at every poll it would compare 64000 bytes thousands
        // of times a second.
        if (real - looked_ >= LOOK_NS) look(real);
        wait_began_ = false;
        if (real - yielded_ >= YIELD_NS) sleep_ms(0);
    }

    void display_used() override {
        if (opened_) return;
        opened_ = true;
        base_ = real_ns() - machine_;
        web_replay_state(replaying(), fast_);
    }

    // The program ends: the page shows its last picture (the exit screen).
    void shutdown() override {
        if (done_) return;
        display_changed();
        present(true);
        done_ = true;
    }

    // Held for the other machine of a session: not in the browser.
    void wait_service() override {}

private:
    static uint64_t real_ns() { return uint64_t(emscripten_get_now() * 1e6); }

    void sleep_ms(double ms) {
        emscripten_sleep(unsigned(ms + 0.5));
        yielded_ = real_ns();
    }

    // The page's queue, through the funnel.
    void service(uint64_t real) {
        serviced_ = real;
        int ev[MAX_EVENTS * EVENT_INTS];
        int n = web_take_events(ev, MAX_EVENTS);
        for (int i = 0; i < n; ++i) event(ev + i * EVENT_INTS);
    }

    void event(const int* e) {
        switch (e[0]) {
            case EV_KEY: key(e[1], e[2] != 0); break;
            case EV_PAD: pad(e[1], e[2], e[3], e[4]); break;
            case EV_PAD_GONE: pad_gone(e[1]); break;
            case EV_MOUSE: mouse(e[1], e[2]); break;
            case EV_BUTTON:
                if (host_mouse_button && !replaying() && (e[1] == 0 || e[1] == 1)) input_mouse_button(e[1], e[2] != 0);
                break;
            case EV_SHOT: screenshot(); break;
            case EV_REPLAY_STOP:
                if (replaying()) replay_stop();
                web_replay_state(replaying(), fast_ = false);
                break;
            case EV_QUIT:  // the page starts another run: this one ends as at a normal end
                if (replaying()) replay_stop();
                input_close();
                break;
            case EV_REPLAY_FAST:
                if (replaying()) fast_ = !fast_;
                web_replay_state(replaying(), fast_);
                break;
            case EV_COMPUTER: computer(e[1]); break;
        }
    }

    // The page's "against the computer" choice: player 2's seat, 0 a person,
    // 1 to 3 the computer at easy, normal or hard. A replay's keys are all
    // in the recording.
    void computer(int level) {
        static const BotStrength LEVELS[] = {BotStrength::easy, BotStrength::normal, BotStrength::hard};
        if (replaying() || level < 0 || level > 3) return;
        if (level == 0) bot_unseat(2);
        else bot_seat(2, LEVELS[level - 1]);
    }

    // A key by its USB HID usage (the page maps KeyboardEvent.code, and a
    // letter the layout labels otherwise, to it); the release sends what
    // the press sent.
    void key(int usage, bool down) {
        if (usage <= 0 || usage >= 256 || replaying()) return;
        if (!down) {
            uint16_t sent = sent_[usage];
            sent_[usage] = 0;
            if (sent & SENT) input_key(uint8_t(sent), sent & SENT_E0, false);
            return;
        }
        uint8_t scan;
        bool e0;
        if (sent_[usage] || !window_key_scan(usage, scan, e0)) return;
        sent_[usage] = uint16_t(SENT | (e0 ? SENT_E0 : 0) | scan);
        input_key(scan, e0, true);
        bot_person_key(scan, e0);
    }

    // A pad's state (the page gives the standard mapping as the window's
    // button numbers): buttons one bit each, the stick, the right trigger.
    void pad(int player, int buttons, int stick, int trigger) {
        if (player < 0 || player > 1 || replaying()) return;
        PadInput in{};
        for (int b = 0; b < PAD_BUTTONS; ++b) in.buttons[b] = (buttons >> b) & 1;
        in.stick_x = int16_t(stick & 0xFFFF);
        in.stick_y = int16_t((stick >> 16) & 0xFFFF);
        in.trigger = int16_t(trigger < 0 ? 0 : trigger > 32767 ? 32767 : trigger);
        PadKeyChange changes[PAD_MAX_CHANGES];
        int n = pad_update(player, in, pads_[player], changes);
        for (int i = 0; i < n; ++i) input_key(changes[i].scan, changes[i].e0, changes[i].down);
    }

    void pad_gone(int player) {
        if (player < 0 || player > 1) return;
        PadKeyChange changes[PAD_MAX_CHANGES];
        int n = pad_release_all(player, pads_[player], changes);
        for (int i = 0; i < n; ++i) input_key(changes[i].scan, changes[i].e0, changes[i].down);
    }

    // The pointer over the picture, 0..65535 across it each way.
    void mouse(int fx, int fy) {
        if (!host_mouse_move || replaying()) return;
        int w, h;
        mouse_driver_range(w, h);
        fx = fx < 0 ? 0 : fx > 65535 ? 65535 : fx;
        fy = fy < 0 ? 0 : fy > 65535 ? 65535 : fy;
        input_mouse_move(int(int64_t(fx) * w / 65536), int(int64_t(fy) * h / 65536));
    }

    void screenshot() {
        std::string error;
        const char* path = "/tmp/screenshot.png";
        bool ok = shot_screen(path, machine_ / MS, error);
        web_shot_ready(ok ? path : "", ok ? "" : error.c_str());
    }

    // What the display shows, as a number that changes when it does (as
    // the window's: the VGA's serial and the memory the program writes
    // directly; the text cursor's blink phase in text mode).
    bool display_changed() {
        const uint8_t* at = nullptr;
        size_t n = 0;
        if (vga_is_text()) at = mem_base() + 0xB8000, n = 80 * 25 * 2;
        else if (vga_mode() == 0x13) at = mem_base() + 0xA0000, n = 64000;
        uint32_t serial = vga_frame_serial();
        uint64_t blink = vga_is_text() ? machine_ / (133 * MS) : 0;  // the cursor's phase, 16 frames of 70 Hz
        bool same = serial == seen_serial_ && blink == seen_blink_ && n == seen_.size() &&
                    (n == 0 || std::memcmp(at, seen_.data(), n) == 0);
        if (same) return false;
        seen_serial_ = serial;
        seen_blink_ = blink;
        seen_.assign(at, at + n);
        return true;
    }

    // A picture is finished once the display changed and then the program
    // waits, or the display stayed as it is for FRAME_QUIET_NS of machine
    // time (a frame that ends in a delay loop); one that keeps changing is
    // shown FRAME_NS after its first change at the latest. So a frame the
    // program draws in parts is handed over whole.
    void look(uint64_t real) {
        looked_ = real;
        if (display_changed()) {
            if (!pending_) pending_since_ = real;
            pending_ = true;
            changed_at_ = machine_;
        }
        if (pending_ && (idle_ || machine_ - changed_at_ >= FRAME_QUIET_NS || real - pending_since_ >= FRAME_NS)) {
            pending_ = false;
            present(false);
        }
    }

    void present(bool always) {
        int w, h, rect[4];
        bool changed = vga_render_rgb_update(w, h, rgb_, machine_ / MS, rect);
        if (rgba_.size() != size_t(w) * h * 4 || always) {
            rgba_.assign(size_t(w) * h * 4, 255);
            rect[0] = rect[1] = 0, rect[2] = w, rect[3] = h;
        } else if (!changed) {
            return;
        }
        // Only the part that changed is converted and handed over.
        auto* src = reinterpret_cast<const uint32_t*>(rgb_.data());
        for (int y = rect[1]; y < rect[1] + rect[3]; ++y)
            for (int x = rect[0]; x < rect[0] + rect[2]; ++x) {
                size_t i = size_t(y) * w + x;
                uint32_t p = src[i];
                rgba_[i * 4] = uint8_t(p >> 16);
                rgba_[i * 4 + 1] = uint8_t(p >> 8);
                rgba_[i * 4 + 2] = uint8_t(p);
            }
        web_frame(rgba_.data(), w, h, rect[0], rect[1], rect[2], rect[3]);
    }

    uint64_t machine_ = 0, base_ = 0, busy_ = 0;
    bool idle_ = false, wait_began_ = false, opened_ = false, done_ = false, fast_ = false;
    uint64_t real_read_at_ = 0, serviced_ = 0, yielded_ = 0, rebases_ = 0;
    uint64_t looked_ = 0, changed_at_ = 0, pending_since_ = 0;  // real, machine, real time
    bool pending_ = false;  // the display changed since the last picture
    static constexpr uint16_t SENT = 0x100, SENT_E0 = 0x200;
    uint16_t sent_[256] = {};
    PadState pads_[2];
    uint32_t seen_serial_ = ~0u;
    uint64_t seen_blink_ = 0;
    std::vector<uint8_t> seen_;
    std::string rgb_;
    std::vector<uint8_t> rgba_;
};

void audio_sink(const uint8_t* samples, uint32_t n, uint32_t rate) { web_audio(samples, int(n), int(rate)); }

}  // namespace

// The browser's host stands where the window's would.
Host* window_host_create(const MachineConfig&) {
    audio_out_sink = audio_sink;
    return new WebHost;
}
