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
// keyboard, so a run that only prints its usage line opens none. It shows
// the display at the shape a VGA monitor gave it: text mode as 720 x 400,
// the 200-line modes stretched to 4:3, 640 x 480 and 800 x 600 with square
// pixels; enlarged without blur (shrinking is filtered so thin lines stay)
// and letterboxed in a window of any size.
//
// Keys go to the keyboard controller as set-1 scan codes by physical
// position. Closing the window ends the program the way a normal end does:
// the exit handlers run (config.ini is written), then the process ends.
#include "platform/devices/audio_out.h"
#include "platform/core/machine.h"
#include "platform/devices/kbc.h"
#include "platform/devices/vga.h"
#include "platform/dos/mouse_driver.h"
#include "platform/dos.h"
#include "platform/hosts/hosts.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

bool window_key_scan(int usage, uint8_t& scan, bool& e0);  // host_window_keys.cpp

// The key table is written in USB HID usages; SDL's scancodes are those.
static_assert(SDL_SCANCODE_A == 0x04 && SDL_SCANCODE_1 == 0x1E && SDL_SCANCODE_F12 == 0x45 &&
              SDL_SCANCODE_KP_ENTER == 0x58 && SDL_SCANCODE_KP_0 == 0x62 && SDL_SCANCODE_RALT == 0xE6);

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

constexpr uint32_t MAX_QUEUE_MS = 100;  // audio latency at most
constexpr uint32_t PRIME_MS = 40;

constexpr uint64_t BLINK_MS = 267;  // the VGA's blink phase (vga.cpp)
constexpr uint32_t GFX_LINEAR = 0xA0000, TEXT_LINEAR = 0xB8000;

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
        if (closed_) return;
        uint64_t now = now_ns();
        // Time the PC did not use (the host was slower, or busy presenting)
        // is not owed back as a burst later.
        if (charged_ < now) charged_ = now;
        if (charged_ - now > (idle_ ? AHEAD_IDLE_NS : AHEAD_BUSY_NS)) {
            while (charged_ > now && !closed_) {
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
        if (window_ || closed_) return;
        open();
    }

    void shutdown() override {
        closed_ = true;
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        texture_ = nullptr;
        renderer_ = nullptr;
        window_ = nullptr;
        if (audio_dev_) SDL_CloseAudioDevice(audio_dev_);
        audio_dev_ = 0;
        if (sdl_up_ || audio_up_) SDL_Quit();
        sdl_up_ = false;
        audio_up_ = false;
    }

    // The card's output, 8-bit unsigned mono at rate Hz, queued for SDL's
    // audio device (opened at the first samples and again when the rate
    // changes). Never waits: with more than MAX_QUEUE_MS queued the samples
    // are dropped, and a queue that ran dry is primed with PRIME_MS of
    // silence so the next batches arrive before they are due.
    void play_audio(const uint8_t* samples, uint32_t n, uint32_t rate) {
        if (closed_ || audio_failed_ || rate == 0) return;
        if (!audio_dev_ || rate != audio_rate_) {
            if (audio_dev_) SDL_CloseAudioDevice(audio_dev_);
            audio_dev_ = 0;
            if (!audio_up_ && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
                audio_failed_ = true;  // no sound on this host: play on without it
                return;
            }
            audio_up_ = true;
            SDL_AudioSpec want{}, have{};
            want.freq = int(rate);
            want.format = AUDIO_U8;
            want.channels = 1;
            want.samples = 512;
            audio_dev_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);  // SDL converts to the device
            if (!audio_dev_) {
                audio_failed_ = true;
                return;
            }
            audio_rate_ = rate;
            SDL_PauseAudioDevice(audio_dev_, 0);
        }
        uint32_t queued = SDL_GetQueuedAudioSize(audio_dev_);  // bytes = samples: U8 mono as queued
        if (queued > rate * MAX_QUEUE_MS / 1000) return;
        if (queued == 0) {
            std::string silence(rate * PRIME_MS / 1000, char(0x80));
            SDL_QueueAudio(audio_dev_, silence.data(), uint32_t(silence.size()));
        }
        SDL_QueueAudio(audio_dev_, samples, n);
    }

private:
    void open() {
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
        // Audio is not opened here: play_audio opens it at the card's first
        // samples, at the card's rate.
        if (SDL_Init(SDL_INIT_VIDEO) != 0) no_display(SDL_GetError());
        sdl_up_ = true;
        // With no display server SDL falls back to drawing nowhere; that is
        // only wanted when asked for by name (SDL_VIDEODRIVER).
        const char* driver = SDL_GetCurrentVideoDriver();
        if (!std::getenv("SDL_VIDEODRIVER") && driver &&
            (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0))
            no_display("DISPLAY and WAYLAND_DISPLAY are not set");

        int w = 640, h = 480;
        initial_size(w, h);
        window_ = SDL_CreateWindow("BLIP", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                   SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!window_) no_display(SDL_GetError());
        SDL_SetWindowMinimumSize(window_, 320, 240);
        renderer_ = SDL_CreateRenderer(window_, -1, 0);
        if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) no_display(SDL_GetError());
        SDL_StopTextInput();  // keys only: no input method composing text over them
        dirty_ = true;
        present(now_ns());
    }

    // The largest 4:3 size from a short list that fits the desktop with room
    // for the window's frame. Most of the game is 4:3; text is letterboxed.
    void initial_size(int& w, int& h) {
        SDL_Rect r;
        if (SDL_GetDisplayUsableBounds(0, &r) != 0) return;
        static const int sizes[][2] = {{1280, 960}, {960, 720}, {720, 540}, {640, 480}};
        for (const auto& s : sizes)
            if (s[0] <= r.w * 9 / 10 && s[1] <= r.h * 9 / 10) {
                w = s[0], h = s[1];
                return;
            }
    }

    [[noreturn]] void no_display(const char* why) {
        std::fflush(stdout);
        std::fprintf(stderr,
                     "blip: no display: cannot open the window (%s).\n"
                     "To play without a window, run it headless with a script of keys and screenshots:\n"
                     "  BLIP_SCRIPT=file ./blip   (see README.md)\n",
                     why);
        closed_ = true;
        machine_halt(1);
    }

    // Host events, a close, and the picture when one is due.
    void service(uint64_t now) {
        serviced_ = now;
        if (!window_) return;
        SDL_Event e;
        while (SDL_PollEvent(&e)) event(e);
        if (close_requested_) {
            if (!close_at_) close_at_ = now;
            if (cpu_if() || now - close_at_ > CLOSE_GRACE_NS) finish();
        }
        if (now - framed_ >= FRAME_NS) present(now);
    }

    void event(const SDL_Event& e) {
        switch (e.type) {
            case SDL_QUIT: close_requested_ = true; break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                // The machine's keyboard repeats held keys itself, at the PC's rate.
                if (!e.key.repeat) key(e.key.keysym.scancode, e.type == SDL_KEYDOWN, e.key.keysym.mod);
                break;
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_CLOSE: close_requested_ = true; break;
                    case SDL_WINDOWEVENT_FOCUS_LOST: kbc_release_all(); break;  // no key left stuck down
                    case SDL_WINDOWEVENT_EXPOSED:
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                    case SDL_WINDOWEVENT_RESTORED: dirty_ = true; break;
                    default: break;
                }
                break;
            case SDL_MOUSEMOTION: mouse_moved(e.motion.x, e.motion.y); break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (host_mouse_button && (e.button.button == SDL_BUTTON_LEFT || e.button.button == SDL_BUTTON_RIGHT)) {
                    mouse_moved(e.button.x, e.button.y);
                    host_mouse_button(e.button.button == SDL_BUTTON_RIGHT, e.type == SDL_MOUSEBUTTONDOWN);
                }
                break;
            default: break;
        }
    }

    // A window position (in SDL's window units) through the letterbox to the
    // mouse driver's coordinates; a pointer outside the picture is held at
    // its nearest edge by the driver.
    void mouse_moved(int wx, int wy) {
        if (!host_mouse_move || shown_.w <= 0 || shown_.h <= 0) return;
        int ww = 0, wh = 0, ow = 0, oh = 0;
        SDL_GetWindowSize(window_, &ww, &wh);
        SDL_GetRendererOutputSize(renderer_, &ow, &oh);
        if (ww <= 0 || wh <= 0) return;
        int64_t ox = int64_t(wx) * ow / ww - shown_.x, oy = int64_t(wy) * oh / wh - shown_.y;
        int range_w, range_h;
        mouse_driver_range(range_w, range_h);
        int64_t x = ox < 0 ? -1 : ox * range_w / shown_.w, y = oy < 0 ? -1 : oy * range_h / shown_.h;
        host_mouse_move(int(x), int(y));
    }

    void key(SDL_Scancode code, bool down, uint16_t mods) {
        if (code == SDL_SCANCODE_PAUSE) {
            // Ctrl with Pause is Break: the PC keyboard sends E0 46 E0 C6 at
            // once. Pause alone (E1 1D 45 ...) halts a PC in its BIOS; nothing
            // in this program needs it.
            if (down && (mods & KMOD_CTRL)) {
                kbc_key(0x46, true, true);
                kbc_key(0x46, true, false);
            }
            return;
        }
        uint8_t scan;
        bool e0;
        if (window_key_scan(code, scan, e0)) kbc_key(scan, e0, down);
    }

    // The window is closed: end as a normal end does. From here on no host
    // call touches SDL (the exit handlers make platform calls) until
    // shutdown takes the window down.
    [[noreturn]] void finish() {
        closed_ = true;
        SDL_HideWindow(window_);
        dos_exit(0);
    }

    // Did the display change since the last picture? Display memory the
    // program writes directly (text cells, the 13h frame) does not show in
    // the VGA's serial, so that is compared too, and in text mode the blink
    // phase of blinking characters and the cursor.
    bool changed(uint64_t ms) {
        bool c = vga_frame_serial() != serial_;
        serial_ = vga_frame_serial();
        std::string look;
        if (vga_is_text()) {
            const uint8_t* cells = mem_base() + TEXT_LINEAR;
            look.assign(reinterpret_cast<const char*>(cells), 80 * 25 * 2);
            const uint8_t* cursor = mem_ptr(SEG_BDA, 0x50);  // page 0 position
            const uint8_t* shape = mem_ptr(SEG_BDA, 0x60);
            look.append(reinterpret_cast<const char*>(cursor), 2);
            look.append(reinterpret_cast<const char*>(shape), 2);
            int col, row;
            bool cursor_on, blinking = false;
            vga_cursor(col, row, cursor_on);
            for (int i = 0; i < 80 * 25 && !blinking; ++i) blinking = cells[2 * i + 1] & 0x80;
            // The VGA's blink: 267 ms on, 267 ms off.
            if (cursor_on || blinking) look.push_back(char((ms / BLINK_MS) & 1));
        } else if (vga_mode() == 0x13) {
            look.assign(reinterpret_cast<const char*>(mem_base() + GFX_LINEAR), 64000);
        }
        if (look != look_) {
            look_.swap(look);
            c = true;
        }
        return c;
    }

    void present(uint64_t now) {
        framed_ = now;
        if (SDL_GetWindowFlags(window_) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) return;
        bool fresh = changed(now / MS);
        if (fresh) {
            int w = 0, h = 0;
            vga_render_rgb(w, h, pixels_, now / MS);
            if (w != tex_w_ || h != tex_h_) {
                if (texture_) SDL_DestroyTexture(texture_);
                texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
                tex_w_ = w, tex_h_ = h;
            }
            if (texture_) SDL_UpdateTexture(texture_, nullptr, pixels_.data(), w * 4);
        } else if (!dirty_) {
            return;
        }
        dirty_ = false;

        // The shape on the monitor: 200 lines filled a 4:3 screen; text mode
        // keeps its 720 x 400 cells' shape; the others have square pixels.
        int aw = tex_w_, ah = tex_h_;
        if (!vga_is_text() && tex_h_ == 200) ah = tex_w_ * 3 / 4;
        int ow = 0, oh = 0;
        SDL_GetRendererOutputSize(renderer_, &ow, &oh);
        if (aw <= 0 || ah <= 0 || ow <= 0 || oh <= 0) return;
        SDL_Rect dst;
        if (int64_t(ow) * ah > int64_t(oh) * aw) {
            dst.h = oh, dst.w = int(int64_t(oh) * aw / ah);
        } else {
            dst.w = ow, dst.h = int(int64_t(ow) * ah / aw);
        }
        dst.x = (ow - dst.w) / 2, dst.y = (oh - dst.h) / 2;
        shown_ = dst;
        // Nearest keeps pixels sharp when enlarging; shrinking (800 x 600 in
        // a small window) would drop whole lines, and one-pixel ship outlines
        // with them, so that is filtered instead.
        if (texture_)
            SDL_SetTextureScaleMode(texture_, dst.w < aw || dst.h < ah ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        if (texture_) SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
        SDL_RenderPresent(renderer_);
    }

    std::chrono::steady_clock::time_point start_;
    uint64_t charged_ = 0;     // the PC's time: everything charged since power-on
    bool idle_ = false;        // the last charge was a poll that found nothing
    uint64_t serviced_ = 0;    // when host events were last looked at
    uint64_t framed_ = 0;      // when the picture was last considered

    bool sdl_up_ = false;
    bool closed_ = false;      // window closed or host shut down: SDL is not touched again
    bool close_requested_ = false;
    uint64_t close_at_ = 0;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int tex_w_ = 0, tex_h_ = 0;
    SDL_AudioDeviceID audio_dev_ = 0;
    uint32_t audio_rate_ = 0;
    bool audio_up_ = false;     // SDL's audio subsystem initialised
    bool audio_failed_ = false;
    SDL_Rect shown_{};         // where the picture sits in the window, in output pixels

    uint32_t serial_ = 0;
    bool dirty_ = false;       // the window needs drawing again (exposed, resized)
    std::string look_;         // the display memory (and blink phase) last shown
    std::string pixels_;
};

WindowHost* audio_host;
void window_audio(const uint8_t* samples, uint32_t n, uint32_t rate) { audio_host->play_audio(samples, n, rate); }

}  // namespace

Host* window_host_create(const MachineConfig&) {
    WindowHost* h = new WindowHost;
    audio_host = h;
    audio_out_sink = window_audio;
    return h;
}
