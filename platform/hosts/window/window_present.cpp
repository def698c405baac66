// The window's presenter thread (window_present.h).
#include "platform/hosts/window/window_present.h"

#include "platform/hosts/hosts.h"

#include "platform/hosts/window/window_scale.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// ---- shared with the machine's thread, under mu ----
std::mutex mu;
std::condition_variable wake;
std::thread thread;
bool quit, started, start_ok;
std::string start_why;
// Pictures handed over wait here for their time, each as the area that
// changed since the one before: after a key the machine runs a frame or two
// ahead of real time, and every one of those frames is still to be shown.
struct Queued {
    std::vector<uint32_t> px;  // the area's pixels, row by row
    PictureArea area;
    int w = 0, h = 0;          // the picture's size
    PresentClock::time_point due;
};
constexpr size_t QUEUE_MAX = 3;
std::deque<Queued> queue;
std::vector<uint32_t> latest;    // the last picture handed over, whole
int latest_w, latest_h;
// The presenter's own picture: the queued ones applied in turn as they are due.
std::vector<uint32_t> frame;
int frame_w, frame_h;
PictureArea changed;             // what changed in it since the last upload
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
Drawing drawing;
SDL_Renderer* renderer;
SDL_Texture* texture;   // the mode's picture at its own size
SDL_Texture* enlarged;  // sharp scaling: the picture repeated by whole multiples
int tex_w, tex_h, big_w, big_h;
bool targets;           // the renderer can draw into a texture (sharp scaling)

// Drawing on the CPU, into the window's own pixels (no renderer then).
struct CpuDrawing {
    bool on = false;
    std::vector<uint32_t> picture;  // the presenter's copy of the frame
    int w = 0, h = 0;
    PictureArea changed;            // what changed in it since it was last drawn
    SDL_Surface* surface = nullptr; // the window's pixels as last drawn into
    int surface_w = 0, surface_h = 0;
    PictureLayout laid;             // the layout the tables were made for
    int laid_w = 0, laid_h = 0;     // and the picture's size then
    uint32_t laid_border = 0;
    ScaleAxis ax, ay;
    ScaleRows rows;
    std::vector<uint32_t> scratch;  // for a window whose pixels are not 0xRRGGBB words
};
CpuDrawing cpu;
bool drew_on_cpu;  // for the figures, once the presenter has stopped

// An OpenGL that draws on the CPU itself (Mesa's llvmpipe and softpipe,
// or SDL's own software renderer).
bool renderer_is_software(SDL_Renderer* r) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(r, &info) != 0) return false;
    if (info.flags & SDL_RENDERER_SOFTWARE) return true;
    if (!info.name || std::strncmp(info.name, "opengl", 6) != 0) return false;
    // The renderer's context is current on this thread.
    using gl_string_fn = const unsigned char* (*)(unsigned);
    auto gl_string = reinterpret_cast<gl_string_fn>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = gl_string ? gl_string(0x1F01 /* GL_RENDERER */) : nullptr;
    if (!name) return false;
    std::string n(reinterpret_cast<const char*>(name));
    for (char& c : n) c = char(std::tolower(static_cast<unsigned char>(c)));
    return n.find("llvmpipe") != std::string::npos || n.find("softpipe") != std::string::npos ||
           n.find("software") != std::string::npos;
}

// The window's own pixels for the CPU to draw into; false when the video
// driver has none.
bool cpu_start() {
    // SDL would otherwise give the window's pixels through a renderer again.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    cpu = CpuDrawing{};
    cpu.surface = SDL_GetWindowSurface(window);
    cpu.on = cpu.surface != nullptr;
    cpu.surface = nullptr;  // not drawn into yet
    return cpu.on;
}

// The CPU's copy of the frame takes in what changed (under mu).
void cpu_upload() {
    if (cpu.w != frame_w || cpu.h != frame_h) {
        cpu.picture.assign(frame.size(), 0);
        cpu.w = frame_w, cpu.h = frame_h;
        changed = {0, 0, frame_w, frame_h};
    }
    if (changed.empty()) return;
    for (int y = changed.y0; y < changed.y1; ++y) {
        size_t at = size_t(y) * size_t(frame_w) + size_t(changed.x0);
        std::memcpy(&cpu.picture[at], &frame[at], size_t(changed.x1 - changed.x0) * 4);
    }
    cpu.changed.add(changed);
    changed = {};
}

// Enlarges what changed (everything when the window, the layout or the
// border did) into the window's pixels and shows that part.
PictureLayout cpu_draw(Scaling mode, uint32_t colour, bool all, int& ow, int& oh) {
    ow = oh = 0;
    SDL_Surface* s = SDL_GetWindowSurface(window);
    if (!s) return {};
    ow = s->w, oh = s->h;
    int pw = cpu.w, ph = cpu.h;
    PictureLayout shown = window_layout(pw, ph, ow, oh, mode);
    const PictureLayout& l = cpu.laid;
    bool same = shown.x == l.x && shown.y == l.y && shown.w == l.w && shown.h == l.h && shown.kx == l.kx &&
                shown.ky == l.ky && shown.filtered == l.filtered && pw == cpu.laid_w && ph == cpu.laid_h;
    all = all || !same || s != cpu.surface || ow != cpu.surface_w || oh != cpu.surface_h || colour != cpu.laid_border;
    if (!same) {
        scale_axis(cpu.ax, pw, shown.w, shown.kx, shown.filtered);
        scale_axis(cpu.ay, ph, shown.h, shown.ky, shown.filtered);
    }
    cpu.laid = shown, cpu.laid_w = pw, cpu.laid_h = ph, cpu.laid_border = colour;
    cpu.surface = s, cpu.surface_w = ow, cpu.surface_h = oh;

    int x0 = 0, y0 = 0, x1 = shown.w, y1 = shown.h;
    if (!all) {
        if (cpu.changed.empty()) return shown;
        scale_reach(cpu.ax, cpu.changed.x0, cpu.changed.x1, x0, x1);
        scale_reach(cpu.ay, cpu.changed.y0, cpu.changed.y1, y0, y1);
    }
    cpu.changed = {};
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return shown;
    if (all) SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)));
    if (x1 > x0 && y1 > y0 && pw > 0) {
        const SDL_PixelFormat* f = s->format;
        bool words = f->BytesPerPixel == 4 && f->Rmask == 0xFF0000 && f->Gmask == 0xFF00 && f->Bmask == 0xFF;
        uint8_t* at = static_cast<uint8_t*>(s->pixels) + size_t(shown.y + y0) * size_t(s->pitch) +
                      size_t(shown.x + x0) * f->BytesPerPixel;
        if (words) {
            scale_draw(cpu.picture.data(), pw, cpu.ax, cpu.ay, x0, y0, x1, y1, reinterpret_cast<uint32_t*>(at),
                       s->pitch / 4, cpu.rows);
        } else {
            // Enlarged as words first, then put in the window's own format.
            int w = x1 - x0, h = y1 - y0;
            cpu.scratch.resize(size_t(w) * size_t(h));
            scale_draw(cpu.picture.data(), pw, cpu.ax, cpu.ay, x0, y0, x1, y1, cpu.scratch.data(), w, cpu.rows);
            SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_RGB888, cpu.scratch.data(), w * 4, f->format, at, s->pitch);
        }
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    SDL_Rect r = all ? SDL_Rect{0, 0, ow, oh} : SDL_Rect{shown.x + x0, shown.y + y0, x1 - x0, y1 - y0};
    // Fails when the window was resized meanwhile: drawn whole next time.
    if (SDL_UpdateWindowSurfaceRects(window, &r, 1) != 0) cpu.surface = nullptr;
    return shown;
}

// A queued picture's pixels: its area of the latest picture (under mu).
void take(Queued& q) {
    int aw = q.area.empty() ? 0 : q.area.x1 - q.area.x0;
    q.px.resize(size_t(aw) * size_t(q.area.empty() ? 0 : q.area.y1 - q.area.y0));
    for (int y = q.area.y0; aw && y < q.area.y1; ++y)
        std::memcpy(&q.px[size_t(y - q.area.y0) * size_t(aw)], &latest[size_t(y) * size_t(q.w) + size_t(q.area.x0)],
                    size_t(aw) * 4);
}

// The presenter's picture moves on to a queued one (under mu).
void apply(const Queued& q) {
    if (q.w != frame_w || q.h != frame_h) {
        frame.assign(size_t(q.w) * size_t(q.h), 0);
        frame_w = q.w, frame_h = q.h;
        changed = {};
    }
    int aw = q.area.empty() ? 0 : q.area.x1 - q.area.x0;
    for (int y = q.area.y0; aw && y < q.area.y1; ++y)
        std::memcpy(&frame[size_t(y) * size_t(frame_w) + size_t(q.area.x0)], &q.px[size_t(y - q.area.y0) * size_t(aw)],
                    size_t(aw) * 4);
    changed.add(q.area);
}

// Brings the texture up to date with what changed in the frame (under mu).
void upload() {
    if (cpu.on) {
        cpu_upload();
        return;
    }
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

// Whether OpenGL here is software, found out by another run of this
// program (window_gl_probe), so that this process loads no OpenGL when the
// CPU is to draw: OpenGL and the compiler a software one brings hold some
// 70 MB. -1 when the probe cannot tell (it could not start, or took more
// than 5 s).
int gl_software_elsewhere() {
    if (!window_gl_probe_here) return -1;
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return -1;
    exe[n] = 0;
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) env.push_back(*e);
    env.push_back("BLIP_GL_PROBE=1");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {exe, nullptr};
    pid_t pid;
    if (posix_spawn(&pid, exe, nullptr, nullptr, argv, envp.data()) != 0) return -1;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 || std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!WIFEXITED(status)) return -1;
    int code = WEXITSTATUS(status);
    return code == 0 ? 0 : code == 1 ? 1 : -1;
}

// The CPU draws when asked to, or by default when the GPU's OpenGL is
// software after all (or there is none); the renderer otherwise, and
// whenever the window has no pixels of its own.
void open_drawing() {
    bool want_cpu = drawing == Drawing::cpu;
    if (drawing == Drawing::automatic && gl_software_elsewhere() == 1) want_cpu = true;
    if (!want_cpu) {
        renderer = SDL_CreateRenderer(window, -1, 0);
        if (drawing == Drawing::automatic && (!renderer || renderer_is_software(renderer))) {
            if (renderer) SDL_DestroyRenderer(renderer);
            renderer = nullptr;
            want_cpu = true;
        }
    }
    if (want_cpu && cpu_start()) return;
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, 0);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (renderer) targets = SDL_RenderTargetSupported(renderer);
}

void run() {
    open_drawing();
    {
        std::lock_guard<std::mutex> lock(mu);
        started = true;
        start_ok = renderer != nullptr || cpu.on;
        if (!start_ok) start_why = SDL_GetError();
        redraw_pending = true;
    }
    wake.notify_all();
    if (!start_ok) return;
    std::unique_lock<std::mutex> lock(mu);
    while (!quit) {
        PresentClock::time_point now = PresentClock::now();
        bool new_picture = !queue.empty() && now >= queue.front().due;
        if (!new_picture && !redraw_pending) {
            if (!queue.empty()) wake.wait_until(lock, queue.front().due);
            else wake.wait(lock);
            continue;
        }
        if (new_picture) {
            // Those whose time has come (more than one when the presenter
            // was held up) are drawn as one.
            while (!queue.empty() && queue.front().due <= now) {
                apply(queue.front());
                queue.pop_front();
            }
            upload();
        }
        bool all = redraw_pending;
        redraw_pending = false;
        Scaling mode = scaling;
        uint32_t colour = border;
        lock.unlock();
        PictureLayout shown;
        int ow = 0, oh = 0;
        bool drawn = !(SDL_GetWindowFlags(window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
        if (drawn) shown = cpu.on ? cpu_draw(mode, colour, all, ow, oh) : draw(mode, colour, ow, oh);
        uint64_t ms = SDL_GetTicks64();
        uint64_t ns = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(PresentClock::now() - started_at).count());
        lock.lock();
        if (drawn) shown_now = shown, output_w = ow, output_h = oh;
        uint32_t size = cpu.on ? uint32_t(cpu.w) << 16 | uint32_t(cpu.h) : uint32_t(tex_w) << 16 | uint32_t(tex_h);
        if (drawn && new_picture && times_ms.size() < 1000000)
            times_ms.push_back(ms), times_ns.push_back(ns), times_size.push_back(size);
    }
    lock.unlock();
    if (enlarged) SDL_DestroyTexture(enlarged);
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    drew_on_cpu = cpu.on;
    cpu = CpuDrawing{};
    enlarged = texture = nullptr;
    renderer = nullptr;
    tex_w = tex_h = big_w = big_h = 0;
}

}  // namespace

bool present_start(SDL_Window* w, Drawing d, std::string& why) {
    window = w;
    drawing = d;
    drew_on_cpu = false;
    {
        std::lock_guard<std::mutex> lock(mu);
        quit = started = start_ok = redraw_pending = false;
        frame_w = frame_h = latest_w = latest_h = 0;
        frame.clear(), latest.clear(), queue.clear();
        changed = {};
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
        bool fresh = w != latest_w || h != latest_h;
        if (fresh) {
            latest.assign(size_t(w) * size_t(h), 0);
            latest_w = w, latest_h = h;
            area = {0, 0, w, h};
        }
        // Text mode and the 256-colour mode come whole: only what really
        // changed is taken (a text cursor's blink is one cell).
        PictureArea differs;
        for (int y = area.y0; y < area.y1 && !area.empty(); ++y) {
            const uint32_t* from = px + size_t(y) * size_t(w);
            uint32_t* to = &latest[size_t(y) * size_t(w)];
            int a = area.x0, b = area.x1;
            if (std::memcmp(from + a, to + a, size_t(b - a) * 4) == 0) continue;
            while (from[a] == to[a]) ++a;
            while (from[b - 1] == to[b - 1]) --b;
            std::memcpy(to + a, from + a, size_t(b - a) * 4);
            differs.add({a, y, b, y + 1});
        }
        if (fresh) differs = {0, 0, w, h};
        // With no room left the newest waiting picture takes this one in,
        // keeping its own time: a picture that keeps changing is still shown.
        if (queue.size() < QUEUE_MAX) queue.push_back(Queued{{}, {}, w, h, at});
        Queued& q = queue.back();
        if (q.w != w || q.h != h) q.area = {0, 0, w, h}, q.w = w, q.h = h;
        q.area.add(differs);
        take(q);
    }
    wake.notify_all();
}

bool present_waiting() {
    std::lock_guard<std::mutex> lock(mu);
    return queue.size() >= QUEUE_MAX;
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

const char* present_drawing() { return cpu.on || drew_on_cpu ? "cpu" : "gpu"; }

bool window_gl_probe_here;

int window_gl_probe() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 2;
    SDL_Window* w = SDL_CreateWindow("BLIP", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    SDL_Renderer* r = w ? SDL_CreateRenderer(w, -1, 0) : nullptr;
    int code = !r ? 1 : renderer_is_software(r) ? 1 : 0;  // no OpenGL at all: the CPU draws too
    if (r) SDL_DestroyRenderer(r);
    if (w) SDL_DestroyWindow(w);
    SDL_Quit();
    return code;
}
