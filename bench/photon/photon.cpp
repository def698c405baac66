// blip_photon GAME_DIR [SAMPLES]: the window host's key-to-photon latency,
// measured from outside as a player would see it. It starts the game from a
// copy of GAME_DIR on the X server of DISPLAY (run it under Xvfb), presses
// keys through the XTEST extension, and reads the window's pixels back
// until the answer shows:
//   - a still screen: ESC on the title opens the exit dialog in the middle
//     of the screen, N closes it again; the first changed pixel there is
//     the answer;
//   - a match: ESC ends the match at the next frame; the sun's rays always
//     cross the middle of the playfield, so the answer is the first picture
//     whose middle is all black (the title being set up) or whose top shows
//     the title's lettering.
// It prints the median, p90, p99 and the largest latency of each, in ms,
// and ends the game with the exit dialog.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

Display* dpy;
Window win;
pid_t game;
std::string folder;

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

[[noreturn]] void fail(const char* why) {
    std::fprintf(stderr, "blip_photon: %s\n", why);
    if (game > 0) kill(game, SIGTERM);
    std::exit(1);
}

bool copy_game(const std::string& from) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(from, ec))
        if (e.is_regular_file(ec))
            std::filesystem::copy_file(e.path(), folder + "/" + e.path().filename().string(), ec);
    return !ec;
}

Window find_window(Window w) {
    char* name = nullptr;
    if (XFetchName(dpy, w, &name) && name) {
        bool ours = std::strncmp(name, "BLIP", 4) == 0;
        XFree(name);
        if (ours) return w;
    }
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &kids, &n)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i) found = find_window(kids[i]);
    if (kids) XFree(kids);
    return found;
}

struct Area {
    int x, y, w, h;
};

// The pixels of a region of the window, 0xRRGGBB.
std::vector<uint32_t> grab(const Area& r) {
    std::vector<uint32_t> px;
    XImage* img = XGetImage(dpy, win, r.x, r.y, unsigned(r.w), unsigned(r.h), AllPlanes, ZPixmap);
    if (!img) return px;
    px.reserve(size_t(r.w) * size_t(r.h));
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x) px.push_back(uint32_t(XGetPixel(img, x, y)) & 0xFFFFFF);
    XDestroyImage(img);
    return px;
}

void key(KeySym sym, bool down) {
    XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, sym), down, CurrentTime);
    XFlush(dpy);
}

// Presses a key and reads the window back until answered(pixels) holds;
// the latency from the key going down, in ms (negative: no answer in 2 s).
double measure(KeySym sym, int hold_ms, const Area& r, const std::function<bool(const std::vector<uint32_t>&)>& answered) {
    double t0 = now_ms();
    key(sym, true);
    bool released = false;
    for (;;) {
        double t = now_ms();
        if (!released && t - t0 >= hold_ms) key(sym, false), released = true;
        if (answered(grab(r))) {
            double latency = now_ms() - t0;
            if (!released) {
                pause_ms(std::max(0, int(hold_ms - latency)));
                key(sym, false);
            }
            return latency;
        }
        if (t - t0 > 2000) {
            if (!released) key(sym, false);
            return -1;
        }
    }
}

void report(const char* what, std::vector<double> v) {
    if (v.empty()) return;
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size())))]; };
    std::printf("%s: %zu keys, median %.1f ms, p90 %.1f ms, p99 %.1f ms, max %.1f ms\n", what, v.size(), at(0.5), at(0.9),
                at(0.99), v.back());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: DISPLAY=:N blip_photon GAME_DIR [SAMPLES]\n");
        return 2;
    }
    int samples = argc > 2 ? std::max(1, std::min(1000, std::atoi(argv[2]))) : 20;
    dpy = XOpenDisplay(nullptr);
    if (!dpy) fail("cannot open the display (DISPLAY)");
    int ev, er, maj, min;
    if (!XTestQueryExtension(dpy, &ev, &er, &maj, &min)) fail("the X server has no XTEST");

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/blip-photon-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) fail("cannot make a folder");
    folder = buf.data();
    if (!copy_game(argv[1])) fail("cannot read the game folder");

    game = fork();
    if (game == 0) {
        if (chdir(folder.c_str()) != 0) _exit(127);
        setenv("SDL_AUDIODRIVER", std::getenv("SDL_AUDIODRIVER") ? std::getenv("SDL_AUDIODRIVER") : "dummy", 1);
        execl("./blip", "./blip", static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 100 && !win; ++i, pause_ms(100)) win = find_window(DefaultRootWindow(dpy));
    if (!win) fail("the game's window did not open");
    XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
    XWindowAttributes wa;
    XGetWindowAttributes(dpy, win, &wa);
    const int W = wa.width, H = wa.height;
    const Area middle{W / 2 - 12, H / 2 - 12, 24, 24};
    const Area sun{W / 2 - 40, H / 2 - 40, 80, 80};  // the rays of the sun reach past this every frame
    // BLIP_PHOTON_DRY: a key the match ignores instead of ESC, to see that
    // the match's own pictures never look like an answer.
    const bool dry = std::getenv("BLIP_PHOTON_DRY") != nullptr;
    const Area top{W * 2 / 5, H / 8, W / 5, H / 10};
    pause_ms(9000);  // the logo

    std::vector<double> still, match;
    for (int i = 0; i < samples; ++i) {
        XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
        std::vector<uint32_t> before = grab(middle);
        double t = measure(XK_Escape, 40, middle, [&](const std::vector<uint32_t>& px) { return px != before; });
        if (t >= 0) still.push_back(t);
        pause_ms(300);
        before = grab(middle);
        t = measure(XK_n, 40, middle, [&](const std::vector<uint32_t>& px) { return px != before; });
        if (t >= 0) still.push_back(t);
        pause_ms(400);
    }
    for (int i = 0; i < samples; ++i) {
        key(XK_space, true);
        pause_ms(40);
        key(XK_space, false);
        pause_ms(3500);  // the lettering and the rays before the ships may move
        double t = measure(dry ? XK_z : XK_Escape, 60, sun, [&](const std::vector<uint32_t>& px) {
            bool black = std::all_of(px.begin(), px.end(), [](uint32_t p) { return p == 0; });
            if (black) return true;
            std::vector<uint32_t> lettering = grab(top);
            size_t lit = size_t(std::count_if(lettering.begin(), lettering.end(), [](uint32_t p) { return p != 0; }));
            return lit * 2 > lettering.size();
        });
        if (t >= 0) match.push_back(t);
        if (dry) {
            key(XK_Escape, true), pause_ms(60), key(XK_Escape, false);
        }
        pause_ms(2500);  // the title's pause before it takes keys
    }
    report("still screen (title, exit dialog)", still);
    report("match (ESC at the next frame)", match);
    if (still.size() + match.size() < size_t(3 * samples)) std::printf("(%zu keys found no answer in 2 s)\n", size_t(3 * samples) - still.size() - match.size());

    // Quit through the dialog; then make sure the game is gone.
    key(XK_Escape, true), pause_ms(40), key(XK_Escape, false), pause_ms(500);
    key(XK_y, true), pause_ms(40), key(XK_y, false);
    int status = 0;
    for (int i = 0; i < 30 && waitpid(game, &status, WNOHANG) == 0; ++i) pause_ms(100);
    if (waitpid(game, &status, WNOHANG) == 0) kill(game, SIGTERM), waitpid(game, &status, 0);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    XCloseDisplay(dpy);
    return 0;
}
