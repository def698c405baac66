// The window host: SDL2, the machine's clock paced to real time.
//
// Time: the machine's clock is virtual here as in the headless host. It
// moves on only by what the work costs (the charges of platform calls and
// busy loops, at what they took on the ~386 this machine stands for), so the
// program sees exactly what it would see headless given the same inputs at
// the same machine times. The host paces that clock to real time at every
// outermost platform call (poll):
//   - ahead of real time: it sleeps until real time catches up or a host
//     event arrives, whichever is first, in one wait (no slices), so a
//     program that only polls for a key costs next to nothing;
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
#include "platform/core/machine.h"
#include "platform/core/parts.h"
#include "platform/devices/audio_out.h"
#include "platform/devices/vga.h"
#include "platform/dos.h"
#include "platform/hosts/hosts.h"
#include "platform/hosts/window/window.h"
#include "platform/record/digest.h"
#include "platform/record/replay.h"
#include "platform/net/session.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

bool window_closed;

namespace {

constexpr uint64_t MS = 1000000;
constexpr uint64_t SERVICE_NS = 2 * MS;    // host events are looked at this often while the machine runs
constexpr uint64_t FRAME_NS = 16 * MS;     // a new picture at most this often (~60 a second)
// Sleep once the machine is this far ahead of real time: the machine runs
// in bursts of this much of its time, one wait after each. A picture that is
// due and a host event end a wait early.
constexpr uint64_t AHEAD_NS = 16 * MS;
constexpr uint64_t STALL_NS = 250 * MS;    // further behind than this: rebase, no burst
// After an input the machine runs this much of its time without a sleep, so
// the program's answer (at its next frame or tick) is ready for the next
// picture; the lead is slept off afterwards, the pace stays the same.
constexpr uint64_t ANSWER_NS = 24 * MS;

class WindowHost : public Host {
public:
    WindowHost() : start_(std::chrono::steady_clock::now()) {}

    // The machine's clock: everything charged since power-on.
    uint64_t now_ns() override { return machine_; }

    void charge(uint64_t ns, bool idle) override {
        machine_ += ns;
        idle_ = idle;
    }

    void poll() override {
        if (window_closed) return;
        uint64_t real = real_ns();
        uint64_t paced = real - base_;  // the machine time real time stands at
        if (input_count() != inputs_seen_) {
            inputs_seen_ = input_count();
            answer_until_ = machine_ + ANSWER_NS;
        }
        if (fast_ || session_active()) {
            // Fast-forward: the machine sets the pace. A session paces both
            // machines to one schedule itself (session.cpp).
            base_ = real - machine_;
        } else if (machine_ + STALL_NS < paced) {
            base_ = real - machine_;  // a long stall: go on from here
            ++rebases_;
        } else if (machine_ >= answer_until_ && machine_ > paced + AHEAD_NS) {
            // Until real time reaches the machine's, or until the next
            // picture is due when the display has changed meanwhile.
            uint64_t until = real + (machine_ - paced);
            bool waiting = picture_waiting();
            if (waiting && framed_ + FRAME_NS <= real) {
                service(real);  // the new picture first, then the sleep at the next poll
                return;
            }
            if (waiting && framed_ + FRAME_NS < until) until = framed_ + FRAME_NS;
            sleep_until(until);
            real = real_ns();
        }
        if (woken_ || real - serviced_ >= SERVICE_NS || (real - framed_ >= FRAME_NS && picture_waiting()))
            service(real);
    }

    void display_used() override {
        if (window_ || window_closed) return;
        if (const char* why = window_video_open(real_ns())) no_display(why);
        window_input_open();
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
            std::fprintf(stderr, "blip: pacing: %llu sleeps, %llu rebases, machine %.3f s, real %.3f s\n",
                         (unsigned long long)sleeps_, (unsigned long long)rebases_, double(machine_) / 1e9,
                         double(real_ns()) / 1e9);
        bool video_up = window_video_close();
        bool audio_up = window_audio_close();
        if (video_up || audio_up) SDL_Quit();
    }

    // Held at a step for the other machine of a session: the window stays alive.
    void wait_service() override {
        uint64_t real = real_ns();
        if (real - serviced_ >= SERVICE_NS) service(real);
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
    // writes directly (text cells, the 256-colour frame).
    static uint64_t display_look() {
        StateHash h;
        h.add_u64(vga_frame_serial());
        if (vga_is_text()) h.add(mem_base() + 0xB8000, 80 * 25 * 2);
        else if (vga_mode() == 0x13) h.add(mem_base() + 0xA0000, 64000);
        uint8_t d[DIGEST_BYTES];
        h.finish(d);
        uint64_t v;
        std::memcpy(&v, d, sizeof v);
        return v;
    }
    // The display changed since the last picture.
    bool picture_waiting() const { return window_ && display_look() != presented_look_; }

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
            // time; the event stays queued for service.
            if (SDL_WaitEventTimeout(nullptr, int(left / MS))) {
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
        if (real - framed_ >= FRAME_NS) {
            framed_ = real;
            presented_look_ = display_look();
            window_video_present(real, true);
        } else {
            window_video_present(real, false);  // a window event's redraw, a title note's end
        }
    }

    void title() {
        if (!window_) return;
        const char* t = !replaying() ? "BLIP" : fast_ ? "BLIP - replay (fast-forward)" : "BLIP - replay";
        titled_ = session_title();
        SDL_SetWindowTitle(window_video_window(), titled_.empty() ? t : ("BLIP - " + titled_).c_str());
    }

    std::chrono::steady_clock::time_point start_;
    uint64_t machine_ = 0;     // the machine's clock
    uint64_t base_ = 0;        // real time at machine time 0, as the pacing stands now
    bool idle_ = false;        // the last charge was a poll that found nothing
    bool woken_ = false;       // a host event ended the last sleep
    bool fast_ = false;        // a replay fast-forwards
    bool close_sent_ = false;
    uint64_t serviced_ = 0;    // real time host events were last looked at
    uint64_t framed_ = 0;      // real time the picture was last considered
    uint64_t presented_look_ = 0;  // display_look() at the last picture
    uint64_t sleeps_ = 0, rebases_ = 0;
    uint64_t inputs_seen_ = 0, answer_until_ = 0;
    bool window_ = false;      // the window is open
    std::string titled_;       // the session's part of the title
};

WindowHost* the_host;

}  // namespace

void window_replay_key(SDL_Scancode code, bool down) {
    if (the_host) the_host->replay_key(code, down);
}

Host* window_host_create(const MachineConfig&) {
    audio_out_sink = window_audio_play;
    the_host = new WindowHost;
    return the_host;
}
