// The window's presenter on SDL's dummy video driver (a window with pixels
// of its own and no display): pictures handed over ahead of their time
// are each shown, in order, at their time; with no more room the newest
// waiting one takes a picture in; and the window shows the last.
#include "platform/hosts/window/window_present.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

struct DummyWindow {
    SDL_Window* window = nullptr;
    std::string why;
    bool up = false;
    DummyWindow() {
        const char* old = std::getenv("SDL_VIDEODRIVER");
        saved = old ? old : "";
        had = old != nullptr;
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return;
        window = SDL_CreateWindow("present", 0, 0, 320, 240, 0);
        up = window && present_start(window, Drawing::cpu, why);
    }
    ~DummyWindow() {
        if (up) present_stop();
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
        if (had) setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
        else unsetenv("SDL_VIDEODRIVER");
    }
    std::string saved;
    bool had = false;
};

// Waits until n pictures were shown, or two seconds.
std::vector<uint64_t> shown_after(size_t n) {
    std::vector<uint64_t> ms, ns;
    std::vector<uint32_t> sizes;
    for (int i = 0; i < 200; ++i) {
        present_times(ms, ns, sizes);
        if (ns.size() >= n) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // and nothing more comes
    present_times(ms, ns, sizes);
    return ns;
}

TEST(WindowPresent, PicturesHandedOverAheadAreEachShownInOrderAndTheQueueIsBounded) {
    DummyWindow d;
    ASSERT_TRUE(d.up) << SDL_GetError() << " " << d.why;
    std::vector<uint32_t> px(320 * 240, 0);
    auto now = PresentClock::now();
    // Three frames a machine ahead of real time hands over at once.
    for (int i = 0; i < 3; ++i) {
        px[size_t(i)] = 0xFFFFFF;  // a pixel more each time
        present_picture(px.data(), 320, 240, {0, 0, 320, 1}, now + std::chrono::milliseconds(100 + 20 * i));
    }
    EXPECT_TRUE(present_waiting());  // no room for a fourth
    std::vector<uint64_t> ns = shown_after(3);
    ASSERT_EQ(ns.size(), 3u);
    EXPECT_LT(ns[0], ns[1]);
    EXPECT_LT(ns[1], ns[2]);
    EXPECT_FALSE(present_waiting());

    // Five at once: the last three share the third place, at its time.
    now = PresentClock::now();
    for (int i = 0; i < 5; ++i) {
        for (uint32_t& p : px) p = 0x102030u * uint32_t(i + 1);
        present_picture(px.data(), 320, 240, {0, 0, 320, 240}, now + std::chrono::milliseconds(100 + 20 * i));
    }
    ns = shown_after(6);
    EXPECT_EQ(ns.size(), 6u);
    // The window shows the last one.
    SDL_Surface* s = SDL_GetWindowSurface(d.window);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->format->BytesPerPixel, 4);
    uint32_t centre = static_cast<const uint32_t*>(s->pixels)[size_t(120) * size_t(s->pitch / 4) + 160];
    EXPECT_EQ(centre & 0xFFFFFF, 0x102030u * 5);
}

}  // namespace
