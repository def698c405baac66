// The window host: SDL2, real time.
//
// Time: the machine's clock is the host's steady clock since power-on. The
// work the program does is charged at what it cost on the ~386 this machine
// stands for; when the charged time runs ahead of real time the host sleeps
// the difference at the next outermost platform call (poll), pumping events
// and presenting between slices of a long sleep, so the program runs at that PC's pace (and a counting
// delay calibrated on it means what it meant) without burning a core while
// it waits for a key.
//
// The window: opened the first time the program uses the screen or the
// keyboard, so a run that only prints its usage line opens none. The picture
// is window_video.cpp's, events and keys window_input.cpp's, sound
// window_audio.cpp's.
//
// Closing the window ends the program the way a normal end does: the exit
// handlers run (config.ini is written), then the process ends.
#include "platform/audio_out.h"
#include "platform/devices.h"
#include "platform/dos.h"
#include "platform/hosts.h"
#include "platform/window.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

bool window_closed;

namespace {

constexpr uint64_t MS = 1000000;
constexpr uint64_t SERVICE_NS = 2 * MS;     // host events are looked at this often
constexpr uint64_t FRAME_NS = 16 * MS;      // a new picture at most this often (~60 a second)
constexpr uint64_t SLEEP_SLICE_NS = 4 * MS;  // a long wait is slept in slices, events between
constexpr uint64_t AHEAD_BUSY_NS = 2 * MS;  // sleep once the PC is this far ahead of real time
constexpr uint64_t AHEAD_IDLE_NS = 1 * MS;  // ... or this far, while the program only polls
// A close waits for the program to have interrupts enabled (not inside a
// handler or a cli section), but not for longer than this.
constexpr uint64_t CLOSE_GRACE_NS = 2000 * MS;

class WindowHost : public Host {
public:
    WindowHost() : start_(std::chrono::steady_clock::now()) {}

    uint64_t now_ns() override {
        return uint64_t(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count());
    }

    void charge(uint64_t ns, bool idle) override {
        charged_ += ns;
        idle_ = idle;
    }

    void poll() override {
        if (window_closed) return;
        uint64_t now = now_ns();
        // Time the PC did not use (the host was slower, or busy presenting)
        // is not owed back as a burst later.
        if (charged_ < now) charged_ = now;
        if (charged_ - now > (idle_ ? AHEAD_IDLE_NS : AHEAD_BUSY_NS)) {
            while (charged_ > now && !window_closed) {
                uint64_t slice = charged_ - now < SLEEP_SLICE_NS ? charged_ - now : SLEEP_SLICE_NS;
                std::this_thread::sleep_for(std::chrono::nanoseconds(slice));
                now = now_ns();
                if (now - serviced_ >= SERVICE_NS) service(now);
            }
        } else if (now - serviced_ >= SERVICE_NS) {
            service(now);
        }
    }

    void display_used() override {
        if (window_ || window_closed) return;
        if (const char* why = window_video_open(now_ns())) no_display(why);
        window_ = true;
        framed_ = now_ns();
    }

    void shutdown() override {
        window_closed = true;
        window_ = false;
        bool video_up = window_video_close();
        bool audio_up = window_audio_close();
        if (video_up || audio_up) SDL_Quit();
    }

private:
    [[noreturn]] void no_display(const char* why) {
        std::fflush(stdout);
        std::fprintf(stderr,
                     "blip: no display: cannot open the window (%s).\n"
                     "To play without a window, run it headless with a script of keys and screenshots:\n"
                     "  BLIP_SCRIPT=file ./blip   (see README.md)\n",
                     why);
        window_closed = true;
        machine_halt(1);
    }

    // Host events, a close, and the picture when one is due.
    void service(uint64_t now) {
        serviced_ = now;
        if (!window_) return;
        window_input_poll();
        if (window_close_requested) {
            if (!close_at_) close_at_ = now;
            if (cpu_if() || now - close_at_ > CLOSE_GRACE_NS) finish();
        }
        if (now - framed_ >= FRAME_NS) {
            framed_ = now;
            window_video_present(now);
        }
    }

    // The window is closed: end as a normal end does. From here on no host
    // call touches SDL (the exit handlers make platform calls) until
    // shutdown takes the window down.
    [[noreturn]] void finish() {
        window_closed = true;
        SDL_HideWindow(window_video_window());
        dos_exit(0);
    }

    std::chrono::steady_clock::time_point start_;
    uint64_t charged_ = 0;     // the PC's time: everything charged since power-on
    bool idle_ = false;        // the last charge was a poll that found nothing
    uint64_t serviced_ = 0;    // when host events were last looked at
    uint64_t framed_ = 0;      // when the picture was last considered
    uint64_t close_at_ = 0;
    bool window_ = false;      // the window is open
};

}  // namespace

Host* window_host_create(const MachineConfig&) {
    audio_out_sink = window_audio_play;
    return new WindowHost;
}
