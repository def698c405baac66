// The window's presenter thread (window_present.h).
#include "platform/hosts/window/window_present.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// ---- shared with the machine's thread, under mu ----
std::mutex mu;
std::condition_variable wake;
std::thread thread;
bool quit, started, start_ok;
std::string start_why;
std::vector<uint32_t> frame;     // the latest picture handed over
int frame_w, frame_h;
PictureArea changed;             // what changed in it since the last upload
bool picture_pending;            // a picture waits for its time
PresentClock::time_point due;
bool redraw_pending;
Scaling scaling = Scaling::sharp;
uint32_t border;
PictureLayout shown_now;         // as last drawn
int output_w, output_h;
std::vector<uint64_t> times_ms, times_ns;
std::vector<uint32_t> times_size;  // the picture's width << 16 | height
PresentClock::time_point started_at;

// ---- the presenter's own ----
SDL_Window* window;
SDL_Renderer* renderer;
SDL_Texture* texture;   // the mode's picture at its own size
SDL_Texture* enlarged;  // sharp scaling: the picture repeated by whole multiples
int tex_w, tex_h, big_w, big_h;
bool targets;           // the renderer can draw into a texture (sharp scaling)

// Brings the texture up to date with what changed in the frame (under mu).
void upload() {
    if (frame_w != tex_w || frame_h != tex_h || !texture) {
        if (texture) SDL_DestroyTexture(texture);
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, frame_w, frame_h);
        tex_w = frame_w, tex_h = frame_h;
        changed = {0, 0, frame_w, frame_h};
        if (!texture) return;
        SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
    }
    if (changed.empty()) return;
    SDL_Rect r{changed.x0, changed.y0, changed.x1 - changed.x0, changed.y1 - changed.y0};
    SDL_UpdateTexture(texture, &r, frame.data() + size_t(r.y) * size_t(frame_w) + size_t(r.x), frame_w * 4);
    changed = {};
}

// Draws the texture into the window as the layout says; where it went.
PictureLayout draw(Scaling mode, uint32_t colour, int& ow, int& oh) {
    PictureLayout shown;
    ow = oh = 0;
    SDL_GetRendererOutputSize(renderer, &ow, &oh);
    SDL_SetRenderDrawColor(renderer, uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour), 255);
    SDL_RenderClear(renderer);
    if (tex_w > 0 && tex_h > 0 && ow > 0 && oh > 0 && texture) {
        shown = window_layout(tex_w, tex_h, ow, oh, mode);
        SDL_Rect dst{shown.x, shown.y, shown.w, shown.h};
        bool repeat = shown.filtered && (shown.kx > 1 || shown.ky > 1) && targets;
        if (repeat) {
            // Sharp: repeat whole pixels first so every line keeps one width,
            // then the filter blends only at the seams of the last fraction.
            int bw = tex_w * shown.kx, bh = tex_h * shown.ky;
            if (!enlarged || bw != big_w || bh != big_h) {
                if (enlarged) SDL_DestroyTexture(enlarged);
                enlarged = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, bw, bh);
                big_w = bw, big_h = bh;
                if (enlarged) SDL_SetTextureScaleMode(enlarged, SDL_ScaleModeLinear);
            }
            repeat = enlarged && SDL_SetRenderTarget(renderer, enlarged) == 0;
            if (repeat) {
                SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
                SDL_RenderCopy(renderer, texture, nullptr, nullptr);
                SDL_SetRenderTarget(renderer, nullptr);
                SDL_RenderCopy(renderer, enlarged, nullptr, &dst);
            }
        }
        if (!repeat) {
            SDL_SetTextureScaleMode(texture, shown.filtered ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
            SDL_RenderCopy(renderer, texture, nullptr, &dst);
        }
    }
    SDL_RenderPresent(renderer);
    return shown;
}

void run() {
    renderer = SDL_CreateRenderer(window, -1, 0);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    {
        std::lock_guard<std::mutex> lock(mu);
        started = true;
        start_ok = renderer != nullptr;
        if (!renderer) start_why = SDL_GetError();
        redraw_pending = true;
    }
    wake.notify_all();
    if (!renderer) return;
    targets = SDL_RenderTargetSupported(renderer);
    std::unique_lock<std::mutex> lock(mu);
    while (!quit) {
        bool new_picture = picture_pending && PresentClock::now() >= due;
        if (!new_picture && !redraw_pending) {
            if (picture_pending) wake.wait_until(lock, due);
            else wake.wait(lock);
            continue;
        }
        if (new_picture) {
            upload();
            picture_pending = false;
        }
        redraw_pending = false;
        Scaling mode = scaling;
        uint32_t colour = border;
        lock.unlock();
        PictureLayout shown;
        int ow = 0, oh = 0;
        bool drawn = !(SDL_GetWindowFlags(window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
        if (drawn) shown = draw(mode, colour, ow, oh);
        uint64_t ms = SDL_GetTicks64();
        uint64_t ns = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(PresentClock::now() - started_at).count());
        lock.lock();
        if (drawn) shown_now = shown, output_w = ow, output_h = oh;
        if (drawn && new_picture && times_ms.size() < 1000000)
            times_ms.push_back(ms), times_ns.push_back(ns), times_size.push_back(uint32_t(tex_w) << 16 | uint32_t(tex_h));
    }
    lock.unlock();
    if (enlarged) SDL_DestroyTexture(enlarged);
    if (texture) SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    enlarged = texture = nullptr;
    renderer = nullptr;
    tex_w = tex_h = big_w = big_h = 0;
}

}  // namespace

bool present_start(SDL_Window* w, std::string& why) {
    window = w;
    {
        std::lock_guard<std::mutex> lock(mu);
        quit = started = start_ok = picture_pending = redraw_pending = false;
        frame_w = frame_h = 0;
        frame.clear();
        times_ms.clear(), times_ns.clear(), times_size.clear();
        started_at = PresentClock::now();
    }
    thread = std::thread(run);
    std::unique_lock<std::mutex> lock(mu);
    wake.wait(lock, [] { return started; });
    if (start_ok) return true;
    why = start_why;
    lock.unlock();
    thread.join();
    return false;
}

void present_stop() {
    if (!thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mu);
        quit = true;
    }
    wake.notify_all();
    thread.join();
}

void present_picture(const uint32_t* px, int w, int h, PictureArea area, PresentClock::time_point at) {
    if (w <= 0 || h <= 0) return;
    {
        std::lock_guard<std::mutex> lock(mu);
        area = {std::clamp(area.x0, 0, w), std::clamp(area.y0, 0, h), std::clamp(area.x1, 0, w), std::clamp(area.y1, 0, h)};
        if (w != frame_w || h != frame_h) {
            frame.assign(size_t(w) * size_t(h), 0);
            frame_w = w, frame_h = h;
            area = {0, 0, w, h};
            changed = {};
        }
        if (!area.empty())
            for (int y = area.y0; y < area.y1; ++y)
                std::memcpy(&frame[size_t(y) * size_t(w) + size_t(area.x0)], px + size_t(y) * size_t(w) + size_t(area.x0),
                            size_t(area.x1 - area.x0) * 4);
        changed.add(area);
        // A newer picture before the last one was shown takes its place
        // but not its time: a picture that keeps changing is still shown.
        if (!picture_pending || at < due) due = at;
        picture_pending = true;
    }
    wake.notify_all();
}

bool present_waiting() {
    std::lock_guard<std::mutex> lock(mu);
    return picture_pending;
}

void present_redraw() {
    {
        std::lock_guard<std::mutex> lock(mu);
        redraw_pending = true;
    }
    wake.notify_all();
}

void present_settings(Scaling s, uint32_t colour) {
    {
        std::lock_guard<std::mutex> lock(mu);
        scaling = s;
        border = colour;
        redraw_pending = true;
    }
    wake.notify_all();
}

bool present_layout(PictureLayout& shown, int& out_w, int& out_h) {
    std::lock_guard<std::mutex> lock(mu);
    shown = shown_now;
    out_w = output_w, out_h = output_h;
    return shown.w > 0 && shown.h > 0 && out_w > 0 && out_h > 0;
}

void present_times(std::vector<uint64_t>& ms, std::vector<uint64_t>& ns, std::vector<uint32_t>& sizes) {
    std::lock_guard<std::mutex> lock(mu);
    ms = times_ms;
    ns = times_ns;
    sizes = times_size;
}
