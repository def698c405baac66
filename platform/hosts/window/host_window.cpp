// The window host: SDL2, the machine's clock paced to real time.
//
// Time: the machine's clock is virtual here as in the headless host. It
// moves on only by what the work costs (the charges of platform calls and
// busy loops, at what they took on the ~386 this machine stands for), so the
// program sees exactly what it would see headless given the same inputs at
// the same machine times. The host paces that clock to real time at every
// outermost platform call (poll):
//   - ahead of real time by more than LEAD_NS: it sleeps until real time
//     catches up or a host event arrives, whichever is first, in one wait
//     (no slices). The lead is kept short so the card's batches reach the
//     sound ring every few ms rather than in long bursts;
//   - a finished picture (the display changed, then the program waited or
//     drew nothing more for FRAME_QUIET_NS) is handed to the presenter
//     thread with the real time of the machine time it was finished at,
//     and shown then, so pictures follow the program's own frame times,
//     not the host's wake-ups (and a slow present holds up nothing here);
//   - behind (the host was slower for a while): it does not sleep, and the
//     machine catches up;
//   - far behind (a suspended laptop, a debugger): the pacing is rebased to
//     now instead of running the lost time as a burst.
// The sound follows the pacing, not the other way round: window_audio.cpp
// resamples the card's stream to the device's clock.
//
// Everything from outside (keys, mouse, the close) reaches the machine
// through the input funnel (replay.h) at the machine time of the poll that
// handles it, which is what a recording writes down.
//
// The window: opened the first time the program uses the screen or the
// keyboard, so a run that only prints its usage line opens none. The picture
// is window_video.cpp's, events and keys window_input.cpp's, sound
// window_audio.cpp's.
//
// Closing the window ends the program the way a normal end does: the exit
// handlers run (config.ini is written), then the process ends.
//
// A replay (BLIP_REPLAY) plays in real time; the player's keys are not
// taken, except the host's own two: F12 stops the replay, F11 toggles
// fast-forward (the machine runs as fast as it can, frames still shown).
#include "platform/bot/bot.h"
#include "platform/core/machine.h"
#include "platform/core/parts.h"
#include "platform/devices/audio_out.h"
#include "platform/devices/vga.h"
#include "platform/dos.h"
#include "platform/hosts/hosts.h"
#include "platform/hosts/wait_sense.h"
#include "platform/hosts/window/window.h"
#include "platform/run/digest.h"
#include "platform/run/replay.h"
#include "platform/run/session.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

bool window_closed;

namespace {

constexpr uint64_t MS = 1000000;
constexpr uint64_t SERVICE_NS = 2 * MS;    // host events are looked at this often while the machine runs
constexpr uint64_t FRAME_NS = 16 * MS;     // a picture still being drawn is shown after this long at the latest
// The machine runs at most this far ahead of real time: short, so the
// card's batches come every few ms (the sound ring covers that and the
// device's period), long enough that a program only waiting for a key
// wakes the host a few hundred times a second at most.
constexpr uint64_t LEAD_NS = 4 * MS;
// A still screen (the program waiting, no key, no change on the display,
// only silence from the card, each for STILL_NS) has nothing to keep
// short: the lead grows to STILL_LEAD_NS and the host wakes 50 times a
// second, and looks at the display once a lead. A key ends it at once (the
// sleep ends on the event); the silence queued meanwhile is skipped when a
// sound starts (window_audio_ring.cpp).
constexpr uint64_t STILL_NS = 1000 * MS;
constexpr uint64_t STILL_LEAD_NS = 20 * MS;
constexpr uint64_t REST_NS = 2000 * MS;  // still this long: the sound device rests (window_audio.cpp)
// A sleep with a game controller plugged in lasts at most this long: the
// pads are looked at between (a button ends the sleep then). Longer than a
// still screen's sleep (its lead and a little), which stays one wake-up.
constexpr uint64_t PAD_LOOK_NS = 30 * MS;
constexpr uint64_t STALL_NS = 250 * MS;    // further behind than this: rebase, no burst
// After an input the machine runs this much of its time without a sleep, so
// the program's answer (at its next frame or tick) is ready for the next
// picture; the lead is slept off afterwards, the pace stays the same.
constexpr uint64_t ANSWER_NS = 24 * MS;
// A picture is finished once the program waits again, or once the display
// has not changed for this much machine time (a frame that ends in a delay
// loop). The display is looked at this often in machine time while the
// machine runs (memory the program writes directly is hashed to see it).
constexpr uint64_t FRAME_QUIET_NS = 2 * MS;
constexpr uint64_t LOOK_EVERY_NS = 500000;
// While the program waits the display changes only from its interrupt
// handlers: looked at when a wait begins and then this often.
constexpr uint64_t IDLE_LOOK_EVERY_NS = 4 * MS;
constexpr uint64_t REAL_EVERY_NS = 100000;  // machine time between two readings of real time at most
constexpr uint64_t RHYTHM_NS = 100 * MS;  // pictures closer than this are a run of frames
constexpr uint64_t SMOOTH_MAX_NS = 8 * MS;  // a picture is moved at most this far either way to even the intervals

class WindowHost : public Host {
public:
    WindowHost() : start_(std::chrono::steady_clock::now()) {}

    // The machine's clock: everything charged since power-on.
    uint64_t now_ns() override { return machine_; }

    void charge(uint64_t ns, bool idle) override {
        machine_ += ns;
        wait_sense_charge(ns, idle, busy_, wait_began_);
        idle_ = idle;
    }

    void poll() override {
        if (window_closed) return;
        bot_poll();
        // A program waiting for a key polls thousands of times a second of
        // machine time, and reading the clock is dear on some machines:
        // real time is read only once the machine moved on REAL_EVERY_NS
        // since, unless something is due on the machine's side.
        uint64_t look_every = still_ ? STILL_LEAD_NS : idle_ ? IDLE_LOOK_EVERY_NS : LOOK_EVERY_NS;
        bool look_due = window_ && (wait_began_ || machine_ - looked_at_ >= look_every);
        if (!look_due && !woken_ && !finished_ && !held_back_ && machine_ - real_read_at_ < REAL_EVERY_NS &&
            input_count() == inputs_seen_)
            return;
        real_read_at_ = machine_;
        uint64_t real = real_ns();
        last_real_ = real;
        uint64_t paced = real - base_;  // the machine time real time stands at
        if (input_count() != inputs_seen_) {
            inputs_seen_ = input_count();
            answer_until_ = machine_ + ANSWER_NS;
            input_real_ = real;
            window_audio_wake();
        }
        if (look_due) look(real);
        if (fast_ || session_active()) {
            // Fast-forward: the machine sets the pace, pictures are shown at
            // most every FRAME_NS. A session paces both machines to one
            // schedule itself (session.cpp).
            base_ = real - machine_;
            if (finished_ && (!fast_ || real - framed_ >= FRAME_NS)) capture(real, true, false);
        } else if (machine_ + STALL_NS < paced) {
            base_ = real - machine_;  // a long stall: go on from here
            ++rebases_;
            if (finished_) capture(real, true, false);
        } else {
            // A picture the program answers an input with is shown at once
            // on a still screen; in a run of frames (a match) it is shown at
            // its own time or its place in the rhythm, whichever is first.
            bool answering = machine_ < answer_until_;
            if (finished_) capture(real, answering && real - framed_ >= RHYTHM_NS, answering);
            if (!answering && machine_ > paced + lead(real)) {
                uint64_t until = real + (machine_ - paced);
                if (held_back_) until = std::min(until, std::max(handed_due_, real + MS / 2));
                sleep_until(until);
                real = last_real_ = real_ns();
            }
        }
        if (held_back_ && !window_video_waiting()) hand_over(held_due_);
        if (woken_ || real - serviced_ >= SERVICE_NS) service(real);
    }

    void display_used() override {
        if (window_ || window_closed) return;
        if (const char* why = window_video_open(real_ns())) no_display(why);
        window_input_open();
        window_video_hold(true);
        window_ = true;
        framed_ = real_ns();
        base_ = framed_ - machine_;  // opening the window took the host a while: no burst for it
        title();
    }

    void shutdown() override {
        window_closed = true;
        window_ = false;
        window_input_close();
        if (std::getenv("BLIP_WINDOW_PACING"))  // figures for a person tuning the pacing
            std::fprintf(stderr, "blip: pacing: %llu sleeps, %llu rebases, machine %.3f s, real %.3f s, taking pictures %.3f s\n",
                         (unsigned long long)sleeps_, (unsigned long long)rebases_, double(machine_) / 1e9,
                         double(real_ns()) / 1e9, double(presenting_ns_) / 1e9);
        bool video_up = window_video_close();
        bool audio_up = window_audio_close();
        if (video_up || audio_up) SDL_Quit();
    }

    // Held at a step for the other machine of a session: the window stays alive.
    void wait_service() override {
        uint64_t real = real_ns();
        if (real - serviced_ >= SERVICE_NS) service(real);
    }

    // How far the machine's clock is ahead of real time, as of the last
    // reading of real time (so rather more than less).
    double ahead_ms() const {
        uint64_t paced = last_real_ - base_;
        return machine_ > paced ? double(machine_ - paced) / double(MS) : 0;
    }

    // The host's own keys during a replay.
    void replay_key(SDL_Scancode code, bool down) {
        if (!down) return;
        if (code == SDL_SCANCODE_F12) replay_stop();
        if (code == SDL_SCANCODE_F11) {
            fast_ = !fast_;
            title();
        }
    }

private:
    uint64_t real_ns() const {
        return uint64_t(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count());
    }

    // What the display shows, as a number that changes when it does: the
    // VGA's serial (mode, colours, planar writes) and the memory the program
    // writes directly (text cells, the 256-colour frame). That memory is
    // compared with a copy first: a still screen is looked at hundreds of
    // times a second, and a compare costs a fraction of a hash.
    uint64_t display_look() {
        const uint8_t* at = nullptr;
        size_t n = 0;
        if (vga_is_text()) at = mem_base() + 0xB8000, n = 80 * 25 * 2;
        else if (vga_mode() == 0x13) at = mem_base() + 0xA0000, n = 64000;
        uint32_t serial = vga_frame_serial();
        if (serial == look_serial_ && n == look_copy_.size() && (n == 0 || std::memcmp(at, look_copy_.data(), n) == 0))
            return look_value_;
        look_serial_ = serial;
        look_copy_.assign(at, at + n);
        StateHash h;
        h.add_u64(serial);
        if (n) h.add(at, n);
        uint8_t d[DIGEST_BYTES];
        h.finish(d);
        std::memcpy(&look_value_, d, sizeof look_value_);
        return look_value_;
    }
    // Follows the display while the machine runs: a picture is finished
    // once it changed and then the program waits (idle) or the display
    // stays as it is for FRAME_QUIET_NS; one that keeps changing is shown
    // FRAME_NS after its first change at the latest.
    void look(uint64_t real) {
        looked_at_ = machine_;
        // The 256-colour frame is 64000 bytes to hash: looked at less often.
        if (vga_mode() == 0x13 && !wait_began_ && machine_ - hashed_at_ < 4 * LOOK_EVERY_NS) return;
        wait_began_ = false;
        hashed_at_ = machine_;
        uint64_t v = display_look();
        if (v != last_look_) {
            if (last_look_ == presented_look_) changed_at_real_ = real;
            look_changed_real_ = real;
            last_look_ = v;
            changed_at_ = machine_;
        }
        if (finished_ || v == presented_look_) return;
        if (idle_ || machine_ - changed_at_ >= FRAME_QUIET_NS || real - changed_at_real_ >= FRAME_NS) {
            finished_ = true;
            finished_at_ = machine_;
        }
    }

    // Takes the finished picture and decides when the presenter shows it:
    // at the real time of the machine time it was finished at, evened out to
    // the program's own frame rate, since a program's frames end at uneven
    // times within its ticks (by up to a few ms each way). Never more than
    // SMOOTH_MAX_NS from its time.
    void capture(uint64_t real, bool at_once, bool answer) {
        finished_ = false;
        framed_ = real;
        presented_look_ = last_look_;
        window_video_present(real, true);
        presenting_ns_ += real_ns() - real;
        if (!window_video_captured()) return;
        uint64_t due = base_ + finished_at_;
        if (finished_at_ - last_finished_ < 100 * MS) {
            uint64_t step = finished_at_ - last_finished_;
            interval_ = interval_ ? (interval_ * 15 + step) / 16 : step;
            // The next place in the rhythm, within SMOOTH_MAX_NS of its own
            // time either way: a frame the machine finished early waits, one
            // it finished late is shown as soon as it is there (the machine
            // runs a little ahead of real time, so most are there in time).
            // An answer to a key is never held back past its own time.
            if (shown_due_)
                due = std::clamp(shown_due_ + interval_, due - SMOOTH_MAX_NS, answer ? due : due + SMOOTH_MAX_NS);
        }
        // Not before it exists: the rhythm goes on from when it can be shown.
        due = std::max(due, real);
        // In order: never before the picture before it (a frame the program
        // draws in two parts gives two pictures a ms apart).
        if (shown_due_) due = std::max(due, shown_due_ + MS);
        last_finished_ = finished_at_;
        shown_due_ = due;
        due = at_once ? real : due;
        // The presenter keeps a few pictures waiting for their time (after
        // a key the machine runs a frame or two ahead); when it has no room
        // this one waits here for its turn, and a newer one takes its
        // place, at its time.
        if (due > handed_due_ && window_video_waiting()) {
            if (!held_back_) held_due_ = due;
            held_back_ = true;
            return;
        }
        hand_over(due);
    }

    void hand_over(uint64_t due) {
        held_back_ = false;
        handed_due_ = due;
        window_video_show_at(due);
    }

    uint64_t lead(uint64_t real) {
        bool was = still_;
        still_ = busy_ < WAIT_WORK_NS && real - input_real_ >= STILL_NS && real - look_changed_real_ >= STILL_NS &&
                 window_audio_silent_ms() >= STILL_NS / MS;
        if (still_ && !was) still_since_ = real;
        if (!still_ && was) window_audio_wake();
        if (still_ && real - still_since_ >= REST_NS) window_audio_rest();
        return still_ ? STILL_LEAD_NS : LEAD_NS;
    }

    // Until real time reaches until, or a host event arrives (then at once).
    void sleep_until(uint64_t until) {
        ++sleeps_;
        for (;;) {
            uint64_t real = real_ns();
            if (real >= until) return;
            uint64_t left = until - real;
            if (!window_ || left < MS) {
                std::this_thread::sleep_for(std::chrono::nanoseconds(left));
                if (!window_) return;
                continue;
            }
            // Waits in the X connection (or its like) for an event or the
            // time; the event stays queued for service. SDL's own wait
            // would look at the pads every ms (hundreds of wake-ups a
            // second on a still screen): pads are looked at by the host
            // (window_input_poll), and a sleep with a pad plugged in is cut
            // to PAD_LOOK_NS so a button still ends it soon.
            if (window_input_pads()) left = std::min(left, PAD_LOOK_NS);
            if (SDL_WaitEventTimeout(nullptr, int(left / MS)) || window_input_pads_moved()) {
                woken_ = true;
                return;
            }
        }
    }

    [[noreturn]] void no_display(const char* why) {
        std::fflush(stdout);
        std::fprintf(stderr,
                     "blip: no display: cannot open the window (%s).\n"
                     "To play without a window, run it headless with a script of keys and screenshots:\n"
                     "  BLIP_SCRIPT=file ./blip   (see README.md)\n",
                     why);
        window_closed = true;
        record_abandon();  // the run never started: an earlier recording stays
        machine_halt(1);
    }

    // Host events, a close, the audio clock, and the picture when one is due.
    void service(uint64_t real) {
        serviced_ = real;
        woken_ = false;
        if (!window_) return;
        window_input_poll(real);
        if (window_close_requested && !close_sent_) {
            close_sent_ = true;
            if (replaying()) replay_stop();
            input_close();  // the program ends at the next step it can
        }
        if (session_active() && session_title() != titled_) title();
        // A title note's end, a text cursor's blink; finished pictures come
        // through capture().
        window_video_present(real, false);
        if (!held_back_ && window_video_captured()) hand_over(real);
    }

    void title() {
        if (!window_) return;
        const char* t = !replaying() ? "BLIP" : fast_ ? "BLIP - replay (fast-forward)" : "BLIP - replay";
        titled_ = session_title();
        window_video_title(titled_.empty() ? t : "BLIP - " + titled_);
    }

    std::chrono::steady_clock::time_point start_;
    uint64_t machine_ = 0;     // the machine's clock
    uint64_t base_ = 0;        // real time at machine time 0, as the pacing stands now
    bool idle_ = false;        // the last charge was a poll that found nothing
    bool wait_began_ = false;  // the program began to wait since the display was last looked at
    uint64_t busy_ = 0;        // machine time charged since the program last waited
    bool woken_ = false;       // a host event ended the last sleep
    bool fast_ = false;        // a replay fast-forwards
    bool close_sent_ = false;
    uint64_t serviced_ = 0;    // real time host events were last looked at
    uint64_t framed_ = 0;      // real time the picture was last considered
    uint64_t presented_look_ = 0;  // display_look() at the last picture
    uint64_t last_look_ = 0;       // display_look() when last looked at
    uint32_t look_serial_ = ~0u;   // the display as display_look() last hashed it
    std::vector<uint8_t> look_copy_;
    uint64_t look_value_ = 0;
    uint64_t looked_at_ = 0, hashed_at_ = 0;  // machine time of the last look, the last hash
    uint64_t changed_at_ = 0;      // machine time the display last changed
    uint64_t changed_at_real_ = 0; // real time of the first change since the last picture
    bool finished_ = false;        // a finished picture is to be taken
    uint64_t finished_at_ = 0, last_finished_ = 0;  // machine times the last two pictures were finished at
    uint64_t interval_ = 0;        // the program's frame interval, averaged (machine ns)
    uint64_t shown_due_ = 0;       // real time the last picture was due
    uint64_t handed_due_ = 0;      // real time the last picture handed to the presenter is shown at
    bool held_back_ = false;       // a captured picture waits for the one before it
    uint64_t held_due_ = 0;        // and is shown at this real time
    uint64_t sleeps_ = 0, rebases_ = 0, presenting_ns_ = 0;
    uint64_t inputs_seen_ = 0, answer_until_ = 0;
    uint64_t real_read_at_ = 0;  // machine time real time was last read at
    uint64_t last_real_ = 0;     // and what it read
    bool still_ = false;         // a still screen: the long lead, the display looked at less often
    uint64_t still_since_ = 0;   // real time the screen became still
    uint64_t input_real_ = 0, look_changed_real_ = 0;  // real times of the last input, the last change on the display
    bool window_ = false;      // the window is open
    std::string titled_;       // the session's part of the title
};

WindowHost* the_host;

}  // namespace

double window_ahead_ms() { return the_host ? the_host->ahead_ms() : 0; }

void window_replay_key(SDL_Scancode code, bool down) {
    if (the_host) the_host->replay_key(code, down);
}

Host* window_host_create(const MachineConfig&) {
    audio_out_sink = window_audio_play;
    window_video_keep_folder();
    the_host = new WindowHost;
    return the_host;
}
