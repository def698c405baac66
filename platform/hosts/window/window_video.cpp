// The window host's picture. Every mode is shown on a 4:3 screen, as a VGA
// monitor showed it (the 200-line modes and text mode stretched, 640 x 480
// and 800 x 600 with square pixels), as the largest centred 4:3 rectangle
// the scaling setting allows (window_layout). Only what changed is drawn
// again and handed to the presenter (window_present.cpp), which uploads it
// and shows it at the time the host says it is due; a picture is presented
// when the display changed or the window needs it, not on a fixed grid.
//
// Host keys of its own (window_input.cpp calls them): Alt+Enter fullscreen,
// F12 the next scaling, Print Screen a screenshot. Scaling and fullscreen
// are kept in host.ini in the player's folder, and screenshots go there too.
#include "platform/bios/bios.h"
#include "platform/core/file_replace.h"
#include "platform/core/parts.h"
#include "platform/devices/kbc.h"
#include "platform/devices/vga.h"
#include "platform/dos/mouse_driver.h"
#include "platform/hosts/shots.h"
#include "platform/hosts/window/window.h"
#include "platform/hosts/window/window_layout.h"
#include "platform/hosts/window/window_present.h"
#include "platform/run/replay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern const uint8_t window_icon_rgba[];  // gen/window_icon.cpp: 64 x 64, RGBA
constexpr int WINDOW_ICON_SIZE = 64;

namespace {

constexpr uint64_t MS = 1000000;
constexpr uint64_t BLINK_MS = 267;           // the VGA's blink phase (vga.cpp)
constexpr uint64_t TITLE_NOTE_NS = 1000 * MS;  // a note in the window title stays this long
constexpr uint64_t KEYS_NS = 6000 * MS;        // the window's keys stay in the title this long after it opens
constexpr uint64_t SETTLE_NS = 6 * MS;       // a change is shown at once when the program waits, else after this
constexpr uint32_t GFX_LINEAR = 0xA0000, TEXT_LINEAR = 0xB8000;
constexpr const char* TITLE = "BLIP";

bool sdl_up;
SDL_Window* window;
bool presenting;        // the presenter thread runs
PresentClock::time_point epoch;  // the host's real time 0
bool pointer_hidden;

WindowSettings settings;
WindowSettings kept;    // as read from host.ini or last saved
uint32_t serial;
bool pending;           // the display changed and is not taken yet
bool captured;          // a new picture is taken, not yet handed to the presenter
bool held;              // the host says when captured pictures are due (window_video_show_at)
uint64_t pending_since;
uint64_t title_note_until;
std::string title_text = TITLE;  // the title without a note (the host's: a replay, a session)
std::string note_text;
uint64_t keys_until;    // the window's keys are told in the title until then
bool keys_told;
std::string look;       // the display memory (and blink phase) last shown
std::string pixels;     // the mode's whole picture, 0xRRGGBB
int pixels_w, pixels_h;
PictureArea taken;      // what changed in pixels since the last hand-over

// The player's folder (absolute), where host.ini and screenshots/ are.
std::string player_folder = ".";

uint64_t host_now_ns() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(PresentClock::now() - epoch).count());
}

void title_note(const std::string& note, uint64_t now_ns);

// Only a regular file is read (a FIFO would hold the window up for ever);
// anything else reads as no settings.
std::string read_settings_file() {
    std::string text;
    int fd = open((player_folder + "/" + WINDOW_SETTINGS_FILE).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return text;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buf[WINDOW_SETTINGS_MAX_BYTES];
        size_t have = 0;
        for (ssize_t n; have < sizeof buf && (n = read(fd, buf + have, sizeof buf - have)) > 0;) have += size_t(n);
        text.assign(buf, have);
    }
    close(fd);
    return text;
}

// A setting that cannot be kept is said so in the title and on standard
// error; it holds for this run all the same.
void save_settings(const std::string& shown = "", uint64_t now_ns = host_now_ns()) {
    kept = settings;
    std::string error;
    if (file_replace_whole(player_folder + "/" + WINDOW_SETTINGS_FILE, window_settings_format(settings), error)) {
        if (!shown.empty()) title_note(shown, now_ns);
        return;
    }
    std::fprintf(stderr, "blip: %s\n", error.c_str());
    title_note((shown.empty() ? "" : shown + ", ") + "not kept: " + error, now_ns);
}

// The largest 4:3 size from a short list that fits the desktop with room
// for the window's frame.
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

// Without WAYLAND_DISPLAY and a folder in XDG_RUNTIME_DIR no Wayland
// display can be reached, and when SDL tries one all the same the Wayland
// library says so on standard error ("XDG_RUNTIME_DIR is invalid or not
// set"), before the game's own line about the missing display.
bool wayland_possible() {
    if (std::getenv("WAYLAND_DISPLAY") || std::getenv("WAYLAND_SOCKET")) return true;
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    struct stat st;
    return run && *run && ::stat(run, &st) == 0 && S_ISDIR(st.st_mode);
}

// Standard error goes nowhere while one of these lives (when asked to).
struct QuietStandardError {
    int saved = -1;
    explicit QuietStandardError(bool on) {
        if (!on) return;
        std::fflush(stderr);
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0) return;
        saved = ::dup(2);
        if (saved >= 0) ::dup2(null, 2);
        ::close(null);
    }
    ~QuietStandardError() {
        if (saved < 0) return;
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
    }
};

// The kept size, where it fits the desktop; and the kept place, where the
// window would stand on one of the displays (else centred).
void kept_place(int& x, int& y, int& w, int& h) {
    SDL_Rect r;
    if (settings.width > 0 && SDL_GetDisplayUsableBounds(0, &r) == 0 && settings.width <= r.w &&
        settings.height <= r.h)
        w = settings.width, h = settings.height;
    if (!settings.placed) return;
    SDL_Rect want{settings.x, settings.y, w, h}, on;
    for (int d = 0; d < SDL_GetNumVideoDisplays(); ++d)
        if (SDL_GetDisplayUsableBounds(d, &r) == 0 && SDL_IntersectRect(&want, &r, &on) && on.w >= w / 2 &&
            on.h >= h / 2) {
            x = settings.x, y = settings.y;
            return;
        }
}

// The window's size and place as it stands (not fullscreen, not
// maximised), to be kept in host.ini at the close.
void note_place() {
    if (!window || (SDL_GetWindowFlags(window) & (SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_MAXIMIZED |
                                                  SDL_WINDOW_MINIMIZED)))
        return;
    SDL_GetWindowSize(window, &settings.width, &settings.height);
    SDL_GetWindowPosition(window, &settings.x, &settings.y);
    settings.placed = true;
}

void set_icon() {
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(window_icon_rgba), WINDOW_ICON_SIZE,
                                                           WINDOW_ICON_SIZE, 32, WINDOW_ICON_SIZE * 4,
                                                           SDL_PIXELFORMAT_RGBA32);
    if (!icon) return;
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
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

// Renders what changed into the mode's picture and adds it to what the
// presenter is owed.
void take(uint64_t ms) {
    int w = 0, h = 0, rect[4] = {};
    if (!vga_render_rgb_update(w, h, pixels, ms, rect)) return;
    if (w != pixels_w || h != pixels_h) {
        pixels_w = w, pixels_h = h;
        taken = {0, 0, w, h};
        return;
    }
    taken.add({rect[0], rect[1], rect[0] + rect[2], rect[1] + rect[3]});
}

// The title: a note while it lasts, else the host's title, with the
// window's own keys after it for the first seconds (they are told nowhere
// else in the window).
void show_title() {
    std::string t = title_note_until ? note_text : title_text;
    if (!title_note_until && !replaying()) t += window_bot_title();
    if (!title_note_until && keys_until)
        t += replaying() ? " - keys: F11 fast-forward, F12 stop, Print Screen or Ctrl+F5 screenshot"
                         : " - keys: Alt+Enter fullscreen, F12 scaling, Print Screen or Ctrl+F5 screenshot";
    SDL_SetWindowTitle(window, t.c_str());
}

void title_note(const std::string& note, uint64_t now_ns) {
    note_text = std::string(TITLE) + " - " + note;
    title_note_until = now_ns + TITLE_NOTE_NS;
    show_title();
}

// SDL's video and the window with its presenter.
const char* create() {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // The host looks at the pads itself (window_input_poll): SDL's wait
    // would otherwise poll them every ms while one is plugged in.
    SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
    // Audio is not opened here: window_audio_play opens it at the card's
    // first samples, at the card's rate.
    bool init;
    {
        QuietStandardError quiet(!wayland_possible());
        init = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) == 0 || SDL_Init(SDL_INIT_VIDEO) == 0;
    }
    if (!init) return SDL_GetError();
    sdl_up = true;
    // With no display server SDL falls back to drawing nowhere; that is
    // only wanted when asked for by name (SDL_VIDEODRIVER).
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!std::getenv("SDL_VIDEODRIVER") && driver &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0))
        return "DISPLAY and WAYLAND_DISPLAY are not set";

    settings = window_settings_parse(read_settings_file());
    window_bot_start(settings.computer);
    int w = 640, h = 480;
    initial_size(w, h);
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    kept_place(x, y, w, h);
    kept = settings;
    uint32_t flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (settings.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window = SDL_CreateWindow(TITLE, x, y, w, h, flags);
    if (window) window_video_title_base();
    if (!window) return SDL_GetError();
    SDL_SetWindowMinimumSize(window, 320, 240);
    set_icon();
    static std::string why;
    if (!present_start(window, settings.drawing, why)) return why.c_str();
    presenting = true;
    present_settings(settings.scaling, settings.border);
    SDL_StopTextInput();  // keys only: no input method composing text over them
    return nullptr;
}

}  // namespace

const char* window_video_open(uint64_t now_ns) {
    epoch = PresentClock::now() - std::chrono::nanoseconds(now_ns);
    if (!window)
        if (const char* why = create()) return why;
    if (!keys_told) {
        keys_told = true;
        keys_until = now_ns + KEYS_NS;
        show_title();
    }
    window_video_present(now_ns, true);
    return nullptr;
}

const char* window_video_open_bare() {
    if (window) return nullptr;
    epoch = PresentClock::now();
    return create();
}

namespace {

// Intervals between changed pictures, those under 100 ms (a running match,
// not a screen waiting for a key): their mean and spread.
void report() {
    std::vector<uint64_t> shown_ms, shown_at;
    std::vector<uint32_t> sizes;
    present_times(shown_ms, shown_at, sizes);
    double sum = 0, sum2 = 0;
    size_t n = 0;
    for (size_t i = 1; i < shown_at.size(); ++i) {
        double ms = double(shown_at[i] - shown_at[i - 1]) / double(MS);
        if (ms >= 100) continue;
        sum += ms, sum2 += ms * ms, ++n;
    }
    std::fprintf(stderr, "blip: drawing: %s\n", present_drawing());
    if (n >= 2) {
        double mean = sum / double(n), sd = std::sqrt(std::max(0.0, sum2 / double(n) - mean * mean));
        std::fprintf(stderr, "blip: pictures: %zu intervals under 100 ms, mean %.2f ms, sd %.2f ms\n", n, mean, sd);
    }
    // A match frame by frame: intervals between two pictures of the same
    // game mode (640 x 480 or more), so the title, help and setup screens
    // and the changes of mode between them do not count, nor the match's
    // opening (its first OPENING pictures: the lettering, and the rays
    // drawn in two parts a frame).
    constexpr size_t OPENING = 60;
    sum = sum2 = 0, n = 0;
    std::vector<double> frames;
    size_t in_mode = 0;
    for (size_t i = 1; i < shown_at.size(); ++i) {
        uint32_t size = sizes[i];
        in_mode = sizes[i - 1] == size ? in_mode + 1 : 0;
        bool game_mode = (size >> 16) >= 640 && (size & 0xFFFF) >= 480;
        if (!game_mode || in_mode < OPENING || shown_at[i] - shown_at[i - 1] >= 100 * MS) continue;
        double ms = double(shown_at[i] - shown_at[i - 1]) / double(MS);
        frames.push_back(ms), sum += ms, sum2 += ms * ms, ++n;
    }
    if (n >= 10) {
        std::sort(frames.begin(), frames.end());
        double mean = sum / double(n), sd = std::sqrt(std::max(0.0, sum2 / double(n) - mean * mean));
        std::fprintf(stderr, "blip: match frames: %zu intervals, mean %.2f ms, sd %.2f ms, p1 %.1f ms, p99 %.1f ms\n", n,
                     mean, sd, frames[n / 100], frames[n * 99 / 100]);
    }
    // Key to the next picture shown (in a match that is the next frame,
    // whether it answers the key or not; on a still screen the answer).
    std::vector<uint64_t> lat;
    for (uint64_t k : window_input_key_times()) {
        auto it = std::lower_bound(shown_ms.begin(), shown_ms.end(), k);
        if (it != shown_ms.end() && *it - k <= 500) lat.push_back(*it - k);
    }
    std::sort(lat.begin(), lat.end());
    if (!lat.empty())
        std::fprintf(stderr, "blip: key to the next picture: %zu keys, median %llu ms, p90 %llu ms, max %llu ms\n",
                     lat.size(), (unsigned long long)lat[lat.size() / 2], (unsigned long long)lat[lat.size() * 9 / 10],
                     (unsigned long long)lat.back());
}

}  // namespace

bool window_video_close() {
    // The window's size and place are kept for the next start.
    note_place();
    if (window && (settings.width != kept.width || settings.height != kept.height || settings.x != kept.x ||
                   settings.y != kept.y || settings.placed != kept.placed))
        save_settings();
    if (presenting) present_stop();
    if (window && presenting && window_stats_wanted()) report();
    presenting = false;
    if (window) SDL_DestroyWindow(window);
    window = nullptr;
    pixels_w = pixels_h = 0;
    bool was_up = sdl_up;
    sdl_up = false;
    return was_up;
}

SDL_Window* window_video_window() { return window; }

void window_video_title(const std::string& title) {
    title_text = title;
    if (window) show_title();
}

void window_video_dirty() {
    if (presenting) present_redraw();
}

bool window_video_mouse(int wx, int wy, int& x, int& y) {
    PictureLayout shown;
    int ww = 0, wh = 0, ow = 0, oh = 0;
    if (!window || !presenting || !present_layout(shown, ow, oh)) return false;
    SDL_GetWindowSize(window, &ww, &wh);
    if (ww <= 0 || wh <= 0) return false;
    int64_t ox = int64_t(wx) * ow / ww - shown.x, oy = int64_t(wy) * oh / wh - shown.y;
    // The program draws its own pointer over the picture; the desktop's
    // shows only outside it.
    bool over = ox >= 0 && oy >= 0 && ox < shown.w && oy < shown.h;
    if (over != pointer_hidden) {
        SDL_ShowCursor(over ? SDL_DISABLE : SDL_ENABLE);
        pointer_hidden = over;
    }
    int range_w, range_h;
    mouse_driver_range(range_w, range_h);
    x = int(ox < 0 ? -1 : ox * range_w / shown.w);
    y = int(oy < 0 ? -1 : oy * range_h / shown.h);
    return true;
}

void window_video_pointer_left() {
    if (pointer_hidden) SDL_ShowCursor(SDL_ENABLE);
    pointer_hidden = false;
}

void window_video_set_computer(int computer) {
    settings.computer = computer;
    save_settings();
}

void window_video_title_base() {
    if (window) show_title();
}

void window_video_present(uint64_t now_ns, bool program_waits) {
    if (!window) return;
    bool note_ends = title_note_until && now_ns >= title_note_until, keys_end = keys_until && now_ns >= keys_until;
    if (note_ends) title_note_until = 0;
    if (keys_end) keys_until = 0;
    if (note_ends || keys_end) show_title();
    // The host says when a picture is finished (program_waits); between
    // those only text mode is looked at here, for the blink of the cursor
    // and of blinking characters, which moves with real time.
    bool text = vga_is_text();
    if ((program_waits || text) && changed(now_ns / MS) && !pending) {
        pending = true;
        pending_since = now_ns;
    }
    bool show = pending && (program_waits || (text && now_ns - pending_since >= SETTLE_NS));
    if (show) {
        take(now_ns / MS);
        pending = false;
        captured = true;
    }
    if (captured && !held) window_video_show_at(now_ns);
}

void window_video_hold(bool hold) { held = hold; }

bool window_video_captured() { return captured; }

bool window_video_waiting() { return presenting && present_waiting(); }

void window_video_show_at(uint64_t due_ns) {
    if (!captured || !presenting) return;
    captured = false;
    present_picture(reinterpret_cast<const uint32_t*>(pixels.data()), pixels_w, pixels_h, taken,
                    epoch + std::chrono::nanoseconds(due_ns));
    taken = {};
}

void window_video_toggle_fullscreen() {
    note_place();  // the window's own size and place, kept for when it is a window again
    settings.fullscreen = !(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_SetWindowFullscreen(window, settings.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    save_settings();
    window_video_dirty();
}

void window_video_next_scaling(uint64_t now_ns) {
    settings.scaling = window_scaling_next(settings.scaling);
    save_settings(std::string("scaling: ") + window_scaling_name(settings.scaling), now_ns);
    if (presenting) present_settings(settings.scaling, settings.border);
}

void window_video_keep_folder() {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) player_folder = cwd;
}

void window_video_screenshot(uint64_t now_ns) {
    // screenshots/blip-YYYYMMDD-HHMMSS.png, a count added when one second
    // holds more than one. The name is taken by creating it, so a picture
    // never lands on an older one or through a link someone left there.
    std::string folder = player_folder + "/screenshots";
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        title_note("cannot make the screenshots folder: " + std::string(std::strerror(errno)), now_ns);
        return;
    }
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    std::string name, error;
    int taken = EEXIST;
    for (int n = 0; n < 100 && taken == EEXIST; ++n) {
        name = std::string("screenshots/blip-") + stamp + (n ? "-" + std::to_string(n) : "") + ".png";
        taken = file_take_name(player_folder + "/" + name);
    }
    std::string path = player_folder + "/" + name;
    if (taken != 0) {
        title_note(file_cannot_write(name, taken), now_ns);
        return;
    }
    if (shot_screen(path, now_ns / MS, error)) {
        title_note("screenshot saved: " + name, now_ns);
        return;
    }
    ::unlink(path.c_str());
    title_note(error, now_ns);
}
