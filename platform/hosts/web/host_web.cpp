// The web host: the machine in a browser tab, driven by the page
// (site/blip_page.js), which owns the canvas, the keys, the pads, the touch
// zones, the sound and the stored files; this side owns the clock.
//
// Time: the machine's clock is virtual as in the other hosts, and paced to
// real time (performance.now) as in the window: real time is read once the
// machine moved on REAL_EVERY_NS; ahead of it by more than the lead, the
// program's own flow of control sleeps (web_sleep, through Asyncify) until
// real time catches up, in one wait, so the tab never busy-waits and the
// page's events, timers and sound run meanwhile; a player's input ends the
// sleep at once. Behind, the machine catches up; far behind (a stall) the
// pacing is rebased to now, with no burst. A hidden tab holds the machine
// until it is shown again. A still screen (no input, no change, silence
// for STILL_NS) sleeps STILL_LEAD_NS at a time: each wake-up unwinds and
// rewinds the program's stack.
//
// The page queues what the player does; the host takes the queue at most
// every SERVICE_NS of real time and feeds it through the input funnel at
// the machine time of that poll, so a run here records and replays like
// any other.
//
// Pictures: one is finished once the display changed and then the program
// waits, or the display stayed as it is for FRAME_QUIET_NS of machine time
// (a frame that ends in a delay loop). It is handed to the page at the real
// time of the machine time it was finished at (the machine runs a few ms
// ahead), so pictures follow the program's own frame times, not the host's
// wake-ups. The first picture the program begins after a player's input
// is its answer: the machine runs on to it without sleeping and it is
// handed over as soon as it is there, up to a frame before its time.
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

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

bool window_key_scan(int usage, uint8_t& scan, bool& e0);  // host_window_keys.cpp

// The page's side (site/blip_page.js): Module.web.
EM_JS(int, web_take_events, (int* out, int max), { return Module.web.takeEvents(HEAP32, out >> 2, max); });
// The picture as RGBA, w x h, of which the rectangle x, y, rw, rh changed;
// keys: how many of the player's key presses the host had taken when the
// program began this picture (the page times key to picture with it).
EM_JS(void, web_frame, (const uint8_t* rgba, int w, int h, int x, int y, int rw, int rh, double due_ms, int keys), {
    Module.web.frame(rgba, w, h, x, y, rw, rh, due_ms, keys);
});
// A batch of the card's output; ahead_ms: how far the machine's clock is
// ahead of real time at its end (that much of it is early, not late).
EM_JS(void, web_audio, (const uint8_t* samples, int n, int rate, double ahead_ms), {
    Module.web.audio(HEAPU8.subarray(samples, samples + n), rate, ahead_ms);
});
EM_JS(int, web_hidden, (), { return Module.web.hidden() ? 1 : 0; });
EM_JS(void, web_shot_ready, (const char* path, const char* error), {
    Module.web.shotReady(UTF8ToString(path), UTF8ToString(error));
});
EM_JS(void, web_replay_state, (int replaying, int fast), { Module.web.replayState(replaying, fast); });
// Sleeps ms (0: a turn for the browser's tasks); 1 when a player's input
// ended it early.
EM_ASYNC_JS(int, web_sleep, (double ms), { return await new Promise(wake => Module.web.sleep(ms, wake)); });

namespace {

constexpr uint64_t MS = 1000000;
// The machine runs between LEAD_LOW_NS and LEAD_NS ahead of real time
// (it sleeps from the one to the other): a picture is finished
// FRAME_QUIET_NS after its last change, so it is there by its time. The
// lead adds nothing to what the player sees or hears: pictures wait for
// their time, the page's sound ring is steered over the early part, and an
// answer to an input is shown at once. A longer one would be fewer
// wake-ups, but the next picture would be finished while the last still
// waits (the host holds one).
constexpr uint64_t LEAD_NS = 24 * MS;
constexpr uint64_t LEAD_LOW_NS = 12 * MS;
constexpr uint64_t STILL_NS = 1000 * MS;    // no input, no change, silence this long: a still screen
constexpr uint64_t STILL_LEAD_NS = 40 * MS; // and its lead (a pad is looked at once a wake-up)
constexpr uint64_t STALL_NS = 250 * MS;     // further behind than this: rebase, no burst
constexpr uint64_t SERVICE_NS = 2 * MS;     // the page's events are taken this often (real time)
constexpr uint64_t YIELD_NS = 30 * MS;      // the browser gets a turn at least this often, even behind
constexpr uint64_t FRAME_NS = 16 * MS;      // a picture still being drawn is shown after this long
// A display unchanged this long (machine time) is a finished picture: the
// game's frames draw in parts up to some 7 ms apart, then wait out ~20 ms.
constexpr uint64_t FRAME_QUIET_NS = 10 * MS;
constexpr uint64_t RHYTHM_NS = 100 * MS;    // pictures closer than this are a run of frames
// A picture is moved at most this far either way to even the intervals:
// now and then the game's pacing waits out a tick and one frame ends some
// 12 ms late.
constexpr uint64_t SMOOTH_MAX_NS = 14 * MS;
constexpr uint64_t LOOK_NS = 1 * MS;        // the display is looked at this often (machine time)
constexpr uint64_t HASH_NS = 4 * MS;        // and the 256-colour frame's 64000 bytes compared this often
constexpr uint64_t REAL_EVERY_NS = 1 * MS;  // machine time between two readings of real time at most
// Samples handed to the page at once when the machine runs on without a
// sleep (46 ms at 22050 Hz); otherwise what came since the last sleep
// goes at the next (a message to the audio thread costs more than its
// bytes).
constexpr size_t SOUND_BATCH = 1024;
constexpr uint64_t ANSWER_NS = 50 * MS;     // after an input the machine runs this far without a sleep, for the answer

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
        uint64_t real = last_real_ = real_ns();
        if (woken_ || real - serviced_ >= SERVICE_NS) {
            service(real);
            if (web_hidden()) {
                // In the background: the machine holds, the page's sound stops;
                // it goes on from where it was once the tab is shown.
                while (web_hidden()) web_sleep(100);
                real = real_ns();
                base_ = real - machine_;
                yielded_ = serviced_ = real;
                return;
            }
        }
        if (held_ && real >= held_due_) hand_over();
        uint64_t paced = real - base_;  // the machine time real time stands at
        if (fast_ || machine_ + STALL_NS < paced) base_ = real - machine_;
        if (wait_began_ || machine_ - looked_ >= LOOK_NS) look(real);
        wait_began_ = false;
        paced = real - base_;
        if (!fast_ && machine_ >= answer_until_ && machine_ > paced + lead(real)) {
            uint64_t until = real + (machine_ - paced) - (still_ ? 0 : LEAD_LOW_NS);
            if (held_) until = std::min(until, std::max(held_due_, real));
            sleep_until(real, until);
            return;
        }
        if (real - yielded_ >= YIELD_NS) sleep_until(real, real);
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
        if (held_) hand_over();
        display_changed();
        render(true);
        held_due_ = real_ns();
        hand_over();
        done_ = true;
    }

    // Held for the other machine of a session: not in the browser.
    void wait_service() override {}

    // The card's batches are gathered and handed to the page once a wake-up
    // (before each sleep): a message to the audio thread costs more than
    // its bytes. Silence is told apart for the still screen.
    void audio(const uint8_t* samples, uint32_t n, uint32_t rate) {
        for (uint32_t i = 0; i < n; ++i)
            if (samples[i] < 126 || samples[i] > 130) {
                loud_at_ = last_real_;
                break;
            }
        if (rate != sound_rate_) flush_sound();
        sound_rate_ = rate;
        sound_.insert(sound_.end(), samples, samples + n);
        if (sound_.size() >= SOUND_BATCH) flush_sound();
    }

private:
    static uint64_t real_ns() { return uint64_t(emscripten_get_now() * 1e6); }

    void flush_sound() {
        if (sound_.empty()) return;
        uint64_t paced = last_real_ - base_;
        web_audio(sound_.data(), int(sound_.size()), int(sound_rate_),
                  machine_ > paced ? double(machine_ - paced) / double(MS) : 0.0);
        sound_.clear();
    }

    uint64_t lead(uint64_t real) {
        still_ = busy_ < WAIT_WORK_NS && real - input_real_ >= STILL_NS && real - changed_real_ >= STILL_NS &&
                 real - loud_at_ >= STILL_NS;
        return still_ ? STILL_LEAD_NS : LEAD_NS;
    }

    // Until real time reaches until (at once: a turn for the browser), or a
    // player's input arrives.
    void sleep_until(uint64_t real, uint64_t until) {
        flush_sound();
        if (web_sleep(until > real ? double(until - real) / double(MS) : 0.0)) woken_ = true;
        yielded_ = last_real_ = real_ns();
        if (held_ && yielded_ >= held_due_) hand_over();
    }

    // The page's queue, through the funnel.
    // A player's input makes the machine run on to the program's answer.
    void service(uint64_t real) {
        serviced_ = real;
        woken_ = false;
        int ev[MAX_EVENTS * EVENT_INTS];
        int n = web_take_events(ev, MAX_EVENTS);
        uint64_t inputs = input_count();
        for (int i = 0; i < n; ++i) event(ev + i * EVENT_INTS);
        if (input_count() != inputs) {
            input_real_ = real;
            answer_until_ = machine_ + ANSWER_NS;
            answer_from_ = machine_;
        }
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
        ++keys_taken_;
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

    // Whether the display changed since it was last looked at (as the
    // window sees it: the VGA's serial and the memory the program writes
    // directly, the text cursor's blink phase in text mode). The
    // 256-colour frame is compared less often.
    bool display_changed() {
        const uint8_t* at = nullptr;
        size_t n = 0;
        if (vga_is_text()) at = mem_base() + 0xB8000, n = 80 * 25 * 2;
        else if (vga_mode() == 0x13) at = mem_base() + 0xA0000, n = 64000;
        uint32_t serial = vga_frame_serial();
        uint64_t blink = vga_is_text() ? machine_ / (133 * MS) : 0;  // the cursor's phase, 16 frames of 70 Hz
        if (serial == seen_serial_ && blink == seen_blink_ && n == seen_.size()) {
            if (n == 0 || (n > 4000 && !wait_began_ && machine_ - hashed_ < HASH_NS)) return false;
            hashed_ = machine_;
            if (std::memcmp(at, seen_.data(), n) == 0) return false;
        }
        seen_serial_ = serial;
        seen_blink_ = blink;
        seen_.assign(at, at + n);
        return true;
    }

    // A picture is finished once the display changed and then the program
    // waits, or the display stayed as it is for FRAME_QUIET_NS of machine
    // time; one that keeps changing is shown FRAME_NS after its first
    // change at the latest. So a frame the program draws in parts is
    // handed over whole.
    void look(uint64_t real) {
        looked_ = machine_;
        if (display_changed()) {
            if (!pending_) {
                pending_since_ = real;
                begun_at_ = machine_;
                begun_keys_ = keys_taken_;
            }
            pending_ = true;
            changed_at_ = machine_;
            changed_real_ = real;
        }
        if (pending_ && (idle_ || machine_ - changed_at_ >= FRAME_QUIET_NS || real - pending_since_ >= FRAME_NS)) {
            pending_ = false;
            capture(real);
        }
    }

    // The finished picture waits for the real time of its machine time,
    // evened out to the program's own frame rate (the game's frames end at
    // uneven times within its ticks, 24 and 31 ms apart in turn), never
    // more than SMOOTH_MAX_NS from its own time; an answer to an input is
    // handed over at once.
    void capture(uint64_t real) {
        if (held_) hand_over();
        if (!render(false)) return;
        held_keys_ = begun_keys_;
        uint64_t own = base_ + changed_at_, due = own;
        if (changed_at_ - last_finished_ < RHYTHM_NS) {
            uint64_t step = changed_at_ - last_finished_;
            interval_ = interval_ ? (interval_ * 15 + step) / 16 : step;
            if (shown_due_) due = std::clamp(shown_due_ + interval_, own - SMOOTH_MAX_NS, own + SMOOTH_MAX_NS);
        }
        last_finished_ = changed_at_;
        if (begun_at_ > answer_from_ && answer_until_) {
            due = real;
            answer_until_ = 0;
        }
        held_due_ = shown_due_ = std::max(due, real);
        if (fast_ || held_due_ <= real) hand_over();
    }

    void hand_over() {
        held_ = false;
        web_frame(reinterpret_cast<const uint8_t*>(rgba_.data()), rgba_w_, rgba_h_, rect_[0], rect_[1], rect_[2], rect_[3], double(held_due_) / double(MS),
                  held_keys_);
    }

    // The picture into rgba_ (only the part that changed); false when
    // nothing did.
    bool render(bool always) {
        int w, h, rect[4];
        bool changed = vga_render_rgb_update(w, h, rgb_, machine_ / MS, rect);
        if (rgba_.size() != size_t(w) * h || always) {
            rgba_.assign(size_t(w) * h, 0xFF000000u);
            rect[0] = rect[1] = 0, rect[2] = w, rect[3] = h;
        } else if (!changed) {
            return false;
        }
        // 0x00RRGGBB to the bytes R, G, B, 255 (WebAssembly is little-endian),
        // two pixels at a time: a match's picture changes nearly whole.
        const char* src = rgb_.data();
        auto* dst = reinterpret_cast<char*>(rgba_.data());
        constexpr uint64_t G = 0x0000FF000000FF00ull, B = 0x000000FF000000FFull, A = 0xFF000000FF000000ull;
        for (int y = rect[1]; y < rect[1] + rect[3]; ++y) {
            size_t i = size_t(y) * w + rect[0], end = i + rect[2];
            for (; i + 2 <= end; i += 2) {
                uint64_t p;
                std::memcpy(&p, src + i * 4, 8);
                p = A | (p & G) | ((p >> 16) & B) | ((p & B) << 16);
                std::memcpy(dst + i * 4, &p, 8);
            }
            if (i < end) {
                uint32_t p;
                std::memcpy(&p, src + i * 4, 4);
                rgba_[i] = 0xFF000000u | (p & 0x0000FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
            }
        }
        rgba_w_ = w, rgba_h_ = h;
        std::memcpy(rect_, rect, sizeof rect_);
        held_ = true;
        return true;
    }

    uint64_t machine_ = 0, base_ = 0, busy_ = 0;
    bool idle_ = false, wait_began_ = false, opened_ = false, done_ = false, fast_ = false, woken_ = false;
    bool still_ = false;  // a still screen: the long lead, slept off whole
    uint64_t real_read_at_ = 0, last_real_ = 0;  // machine time real time was last read at, and what it read
    uint64_t serviced_ = 0, yielded_ = 0;
    uint64_t input_real_ = 0, changed_real_ = 0, loud_at_ = 0;  // real times of the last input, change, sound
    uint64_t answer_from_ = 0, answer_until_ = 0;  // machine times: the last input, the end of its run-on
    uint64_t looked_ = 0, hashed_ = 0, changed_at_ = 0, begun_at_ = 0;  // machine times
    uint64_t pending_since_ = 0;  // real time of the first change of the picture being drawn
    uint64_t last_finished_ = 0, interval_ = 0;  // machine times: the last picture's end, the frames' interval (averaged)
    uint64_t shown_due_ = 0;      // real time the last picture was handed over at
    bool pending_ = false;        // the display changed since the last picture
    int keys_taken_ = 0, begun_keys_ = 0;
    // The finished picture in rgba_, and when it is handed over.
    bool held_ = false;
    uint64_t held_due_ = 0;  // real ns
    int held_keys_ = 0, rgba_w_ = 0, rgba_h_ = 0, rect_[4] = {};
    static constexpr uint16_t SENT = 0x100, SENT_E0 = 0x200;
    uint16_t sent_[256] = {};
    PadState pads_[2];
    uint32_t seen_serial_ = ~0u;
    uint64_t seen_blink_ = 0;
    std::vector<uint8_t> seen_;
    std::string rgb_;
    std::vector<uint32_t> rgba_;  // the picture as the page's canvas takes it: the bytes R, G, B, 255
    std::vector<uint8_t> sound_;  // the card's output since the last sleep
    uint32_t sound_rate_ = 0;
};

WebHost* the_host;

void audio_sink(const uint8_t* samples, uint32_t n, uint32_t rate) { the_host->audio(samples, n, rate); }

}  // namespace

// The browser's host stands where the window's would.
Host* window_host_create(const MachineConfig&) {
    audio_out_sink = audio_sink;
    return the_host = new WebHost;
}
