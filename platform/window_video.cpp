// The window host's picture. It shows the display at the shape a VGA
// monitor gave it: text mode as 720 x 400, the 200-line modes stretched to
// 4:3, 640 x 480 and 800 x 600 with square pixels; enlarged without blur
// (shrinking is filtered so thin lines stay) and letterboxed in a window of
// any size.
#include "platform/devices.h"
#include "platform/window.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr uint64_t MS = 1000000;
constexpr uint64_t BLINK_MS = 267;  // the VGA's blink phase (vga.cpp)
constexpr uint32_t GFX_LINEAR = 0xA0000, TEXT_LINEAR = 0xB8000;

bool sdl_up;
SDL_Window* window;
SDL_Renderer* renderer;
SDL_Texture* texture;
int tex_w, tex_h;
SDL_Rect shown;           // where the picture sits in the window, in output pixels

uint32_t serial;
bool dirty;               // the window needs drawing again (exposed, resized)
std::string look;         // the display memory (and blink phase) last shown
std::string pixels;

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

// Did the display change since the last picture? Display memory the
// program writes directly (text cells, the 13h frame) does not show in
// the VGA's serial, so that is compared too, and in text mode the blink
// phase of blinking characters and the cursor.
bool changed(uint64_t ms) {
    bool c = vga_frame_serial() != serial;
    serial = vga_frame_serial();
    std::string now_look;
    if (vga_is_text()) {
        const uint8_t* cells = mem_base() + TEXT_LINEAR;
        now_look.assign(reinterpret_cast<const char*>(cells), 80 * 25 * 2);
        const uint8_t* cursor = mem_ptr(SEG_BDA, 0x50);  // page 0 position
        const uint8_t* shape = mem_ptr(SEG_BDA, 0x60);
        now_look.append(reinterpret_cast<const char*>(cursor), 2);
        now_look.append(reinterpret_cast<const char*>(shape), 2);
        int col, row;
        bool cursor_on, blinking = false;
        vga_cursor(col, row, cursor_on);
        for (int i = 0; i < 80 * 25 && !blinking; ++i) blinking = cells[2 * i + 1] & 0x80;
        // The VGA's blink: 267 ms on, 267 ms off.
        if (cursor_on || blinking) now_look.push_back(char((ms / BLINK_MS) & 1));
    } else if (vga_mode() == 0x13) {
        now_look.assign(reinterpret_cast<const char*>(mem_base() + GFX_LINEAR), 64000);
    }
    if (now_look != look) {
        look.swap(now_look);
        c = true;
    }
    return c;
}

}  // namespace

const char* window_video_open(uint64_t now_ns) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // Audio is not opened here: window_audio_play opens it at the card's
    // first samples, at the card's rate.
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return SDL_GetError();
    sdl_up = true;
    // With no display server SDL falls back to drawing nowhere; that is
    // only wanted when asked for by name (SDL_VIDEODRIVER).
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!std::getenv("SDL_VIDEODRIVER") && driver &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0))
        return "DISPLAY and WAYLAND_DISPLAY are not set";

    int w = 640, h = 480;
    initial_size(w, h);
    window = SDL_CreateWindow("BLIP", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) return SDL_GetError();
    SDL_SetWindowMinimumSize(window, 320, 240);
    renderer = SDL_CreateRenderer(window, -1, 0);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) return SDL_GetError();
    SDL_StopTextInput();  // keys only: no input method composing text over them
    dirty = true;
    window_video_present(now_ns);
    return nullptr;
}

bool window_video_close() {
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    bool was_up = sdl_up;
    sdl_up = false;
    return was_up;
}

SDL_Window* window_video_window() { return window; }

void window_video_dirty() { dirty = true; }

bool window_video_mouse(int wx, int wy, int& x, int& y) {
    if (shown.w <= 0 || shown.h <= 0) return false;
    int ww = 0, wh = 0, ow = 0, oh = 0;
    SDL_GetWindowSize(window, &ww, &wh);
    SDL_GetRendererOutputSize(renderer, &ow, &oh);
    if (ww <= 0 || wh <= 0) return false;
    int64_t ox = int64_t(wx) * ow / ww - shown.x, oy = int64_t(wy) * oh / wh - shown.y;
    int range_w, range_h;
    mouse_driver_range(range_w, range_h);
    x = int(ox < 0 ? -1 : ox * range_w / shown.w);
    y = int(oy < 0 ? -1 : oy * range_h / shown.h);
    return true;
}

void window_video_present(uint64_t now_ns) {
    if (SDL_GetWindowFlags(window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) return;
    bool fresh = changed(now_ns / MS);
    if (fresh) {
        int w = 0, h = 0;
        vga_render_rgb(w, h, pixels, now_ns / MS);
        if (w != tex_w || h != tex_h) {
            if (texture) SDL_DestroyTexture(texture);
            texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
            tex_w = w, tex_h = h;
        }
        if (texture) SDL_UpdateTexture(texture, nullptr, pixels.data(), w * 4);
    } else if (!dirty) {
        return;
    }
    dirty = false;

    // The shape on the monitor: 200 lines filled a 4:3 screen; text mode
    // keeps its 720 x 400 cells' shape; the others have square pixels.
    int aw = tex_w, ah = tex_h;
    if (!vga_is_text() && tex_h == 200) ah = tex_w * 3 / 4;
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(renderer, &ow, &oh);
    if (aw <= 0 || ah <= 0 || ow <= 0 || oh <= 0) return;
    SDL_Rect dst;
    if (int64_t(ow) * ah > int64_t(oh) * aw) {
        dst.h = oh, dst.w = int(int64_t(oh) * aw / ah);
    } else {
        dst.w = ow, dst.h = int(int64_t(ow) * ah / aw);
    }
    dst.x = (ow - dst.w) / 2, dst.y = (oh - dst.h) / 2;
    shown = dst;
    // Nearest keeps pixels sharp when enlarging; shrinking (800 x 600 in
    // a small window) would drop whole lines, and one-pixel ship outlines
    // with them, so that is filtered instead.
    if (texture)
        SDL_SetTextureScaleMode(texture, dst.w < aw || dst.h < ah ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    if (texture) SDL_RenderCopy(renderer, texture, nullptr, &dst);
    SDL_RenderPresent(renderer);
}
