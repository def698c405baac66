// The window host end to end: the built game in a real window on an Xvfb
// server of the test's own, driven by real X key events (xdotool) and a
// window manager's close message, its picture read back from the server.
#include "tests/e2e.h"
#include "tests/session_run.h"
#include "tests/window_x.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>

#include <cstdio>
#include <ostream>

namespace {

constexpr uint32_t BORDER = 0xFF00FF;  // no colour of the game's
const std::string HOST_INI = "border = FF00FF\n";

// Window shapes: 4:3, wide, tall.
const int shapes[][2] = {{960, 720}, {1200, 520}, {600, 860}};

XRect largest_43(int w, int h) {
    XRect r;
    if (int64_t(w) * 3 > int64_t(h) * 4) {
        r.h = h, r.w = h * 4 / 3;
    } else {
        r.w = w, r.h = w * 3 / 4;
    }
    r.x = (w - r.w) / 2, r.y = (h - r.h) / 2;
    return r;
}

bool near(const XRect& a, const XRect& b) {
    return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1 && std::abs(a.w - b.w) <= 1 && std::abs(a.h - b.h) <= 1;
}

std::string text(const XRect& r) {
    return std::to_string(r.w) + " x " + std::to_string(r.h) + " at " + std::to_string(r.x) + "," + std::to_string(r.y);
}

// At each window shape the picture is the largest centred 4:3 rectangle.
void expect_43_at_every_shape(WindowGame& g, const char* screen) {
    for (const auto& s : shapes) {
        ASSERT_TRUE(g.resize(s[0], s[1])) << screen;
        XRect want = largest_43(s[0], s[1]), got;
        double until = now_s() + 8;
        while (now_s() < until) {
            if (g.picture(BORDER, got) && near(got, want)) break;
            sleep_s(0.05);
        }
        EXPECT_TRUE(near(got, want)) << screen << " in " << s[0] << " x " << s[1] << ": " << text(got) << ", want "
                                     << text(want);
        std::printf("%s in %d x %d: picture %s\n", screen, s[0], s[1], text(got).c_str());
    }
}

// The title screen shows the players' scores in light green and light red;
// the logo has neither.
bool title_shown(const WindowGame& g) {
    std::vector<uint32_t> px;
    if (!g.pixels(px)) return false;
    // Strongly green and strongly red pixels: a smooth filter blends the
    // strokes, so not the exact colours.
    int green = 0, red = 0;
    for (uint32_t p : px) {
        int r = int(p >> 16), gr = int((p >> 8) & 0xFF), b = int(p & 0xFF);
        green += gr > 200 && r < 150 && b < 150;
        red += r > 200 && gr < 150 && b < 150;
    }
    return green > 50 && red > 50;
}

bool wait_title(const WindowGame& g, double timeout_s) {
    double until = now_s() + timeout_s;
    while (now_s() < until) {
        if (title_shown(g)) {
            sleep_s(0.5);  // the title reads keys once it is drawn
            return true;
        }
        sleep_s(0.1);
    }
    return false;
}

// Past the logo (a key ends it once its first 50 ticks are over; F9 on the
// title only clears the scores).
bool to_title(WindowGame& g) {
    double until = now_s() + 30;
    while (now_s() < until) {
        if (title_shown(g)) {
            // An F9 may still be drawing the title again: wait for a still picture.
            std::vector<uint32_t> a, b;
            g.pixels(a);
            for (int i = 0; i < 50; ++i) {
                sleep_s(0.3);
                g.pixels(b);
                if (a == b) break;
                a.swap(b);
            }
            sleep_s(0.3);
            return title_shown(g);
        }
        g.key("F9");
        sleep_s(0.4);
    }
    return false;
}

// A key that changes the screen; true once it did (then a moment to settle).
bool step(WindowGame& g, const std::string& keys) {
    std::vector<uint32_t> before;
    g.pixels(before);
    g.key(keys);
    bool changed = g.wait_change(before, 10);
    sleep_s(0.4);
    return changed;
}

std::string cfg_with_mode(int mode) {
    return "GRAVITY=20\nGRAVSIGN= 1\nDAMPING=950\nSUNON=1\nSUNDIAM=10\nSUNSIZE=30\nSUNSHOTS=3\nEDGE=2\n"
           "SHOTWARP=10\nVIDMODE=" + std::to_string(mode) + "\nBGCOLOR=0\nHYPER=0\nONE=1\nTWO=2\n";
}

size_t png_count(const std::string& dir) {
    size_t n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) ++n;
        }
        closedir(d);
    }
    return n;
}

class WindowE2E : public XServerTest {};

// Both ways of drawing: SDL's renderer and the CPU's own scaler (the one a
// software OpenGL, as on this server, gets by default).
class WindowScreens : public WindowE2E, public ::testing::WithParamInterface<const char*> {};

TEST_P(WindowScreens, EveryScreenIsTheLargestCentredFourThreeRectangle) {
    WindowGame g;
    std::string error;
    ASSERT_TRUE(g.start(x, HOST_INI + "drawing = " + GetParam() + "\n", "", error)) << error;
    ASSERT_TRUE(to_title(g));
    expect_43_at_every_shape(g, "title");
    ASSERT_TRUE(step(g, "F2"));
    expect_43_at_every_shape(g, "setup");
    ASSERT_TRUE(step(g, "Escape"));
    ASSERT_TRUE(wait_title(g, 10));
    ASSERT_TRUE(step(g, "F1"));
    expect_43_at_every_shape(g, "help");
    ASSERT_TRUE(step(g, "Escape"));
    ASSERT_TRUE(wait_title(g, 10));
    ASSERT_TRUE(step(g, "Escape"));  // the exit question
    ASSERT_TRUE(step(g, "y"));
    expect_43_at_every_shape(g, "exit screen");
    EXPECT_EQ(g.title(), "BLIP");  // the keys told at the start are gone by now
    g.key("space");
    ASSERT_TRUE(g.wait_end(10));
    EXPECT_EQ(g.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Drawing, WindowScreens, ::testing::Values("gpu", "cpu"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// Integer scaling keeps the 4:3 shape: whole lines or whole columns of the
// mode, whichever gives the larger picture, with a border around.
TEST_P(WindowScreens, IntegerScalingIsFourThreeWithWholeMultiplesOnOneAxis) {
    WindowGame g;
    std::string error;
    ASSERT_TRUE(g.start(x, HOST_INI + "scaling = integer\ndrawing = " + GetParam() + "\n", "", error)) << error;
    ASSERT_TRUE(to_title(g));
    struct Want {
        const char* screen;
        int window_w, window_h;
        XRect picture;
    } wants[] = {
        {"title", 1000, 760, {20, 20, 960, 720}},   // 320 x 200: 3 columns a pixel, 3.6 lines
        {"setup", 1000, 760, {140, 110, 720, 540}}, // 720 x 400: 1 column, 1.35 lines
        {"setup", 1160, 820, {47, 10, 1066, 800}},  // 2 lines a line, 1.48 columns
    };
    for (const Want& w : wants) {
        if (std::string(w.screen) == "setup" && title_shown(g)) {
            ASSERT_TRUE(step(g, "F2"));
        }
        ASSERT_TRUE(g.resize(w.window_w, w.window_h));
        XRect got;
        for (double until = now_s() + 8; now_s() < until; sleep_s(0.05))
            if (g.picture(BORDER, got) && near(got, w.picture)) break;
        EXPECT_TRUE(near(got, w.picture)) << w.screen << " in " << w.window_w << " x " << w.window_h << ": "
                                          << text(got) << ", want " << text(w.picture);
    }
    ASSERT_TRUE(g.close_message());
    ASSERT_TRUE(g.wait_end(5));
    EXPECT_EQ(g.status, 0);
}

class WindowMatch : public WindowE2E, public ::testing::WithParamInterface<int> {};

TEST_P(WindowMatch, MatchIsTheLargestCentredFourThreeRectangleAndACloseEndsIt) {
    WindowGame g;
    std::string error;
    ASSERT_TRUE(g.start(x, HOST_INI, cfg_with_mode(GetParam()), error)) << error;
    ASSERT_TRUE(to_title(g));
    ASSERT_TRUE(step(g, "space"));
    // The match: ships on black, where the title was a picture (fading out first).
    bool on_black = false;
    for (double until = now_s() + 10; !on_black && now_s() < until; sleep_s(0.1)) {
        std::vector<uint32_t> px;
        size_t black = 0;
        if (g.pixels(px))
            for (uint32_t p : px) black += p == 0;
        on_black = !px.empty() && black > px.size() * 8 / 10;
    }
    EXPECT_TRUE(on_black);
    expect_43_at_every_shape(g, ("match in mode " + std::to_string(GetParam())).c_str());
    ::remove((g.dir + "/config.ini").c_str());
    double t0 = now_s();
    ASSERT_TRUE(g.close_message());
    ASSERT_TRUE(g.wait_end(5));
    std::printf("close in a match (mode %d): ended after %.0f ms\n", GetParam(), (now_s() - t0) * 1000);
    EXPECT_EQ(g.status, 0);
    EXPECT_EQ(read_file(g.dir + "/config.ini").size(), 698u);
    EXPECT_TRUE(file_exists(g.dir + "/blip.cfg"));
}

INSTANTIATE_TEST_SUITE_P(Modes, WindowMatch, ::testing::Values(1, 2, 3));

TEST_F(WindowE2E, AltEnterPrintScreenAndCtrlF5NeverReachTheProgram) {
    WindowGame g;
    std::string error;
    ASSERT_TRUE(g.start(x, HOST_INI, "", error)) << error;
    // The window's keys are told in the title for the first seconds (set
    // a moment after the window shows).
    std::string first = g.title();
    for (double until = now_s() + 5; first.find(" - keys: ") == std::string::npos && now_s() < until; sleep_s(0.05))
        first = g.title();
    EXPECT_NE(first.find("BLIP - keys: Alt+Enter fullscreen, F12 scaling, Print Screen or Ctrl+F5 screenshot"),
              std::string::npos) << first;
    ASSERT_TRUE(to_title(g));
    // Enter on the title would start a match: Alt+Enter is the window's.
    g.key("alt+Return");
    sleep_s(1.0);
    EXPECT_TRUE(title_shown(g));
    EXPECT_NE(read_file(g.dir + "/host.ini").find("fullscreen = 1"), std::string::npos) << read_file(g.dir + "/host.ini");
    g.key("alt+Return");
    sleep_s(0.5);
    EXPECT_NE(read_file(g.dir + "/host.ini").find("fullscreen = 0"), std::string::npos);
    // Print Screen saves the display and says so in the title.
    g.key("Print");
    std::string title;
    double until = now_s() + 5;
    while (now_s() < until && title.find("screenshot") == std::string::npos) {
        title = g.xdotool("getwindowname " + std::to_string(g.window));
        sleep_s(0.02);
    }
    EXPECT_NE(title.find("screenshot saved: screenshots/blip-"), std::string::npos) << title;
    EXPECT_EQ(png_count(g.dir + "/screenshots"), 1u);
    // Ctrl+F5 does the same, for desktops that keep Print Screen; the F5
    // would start a match if it reached the title.
    g.key("ctrl+F5");
    for (double t = now_s() + 5; now_s() < t && png_count(g.dir + "/screenshots") < 2;) sleep_s(0.02);
    EXPECT_EQ(png_count(g.dir + "/screenshots"), 2u);
    sleep_s(0.5);
    EXPECT_TRUE(title_shown(g));
    ASSERT_TRUE(g.close_message());
    ASSERT_TRUE(g.wait_end(5));
    EXPECT_EQ(g.status, 0);
}

// The window comes back where the player left it, at the size it had.
TEST_F(WindowE2E, TheWindowKeepsItsSizeAndPlace) {
    WindowGame g;
    std::string error;
    ASSERT_TRUE(g.start(x, HOST_INI, "", error)) << error;
    ASSERT_TRUE(g.resize(900, 700));
    g.xdotool("windowmove --sync " + std::to_string(g.window) + " 130 90");
    XRect left;
    for (double until = now_s() + 5; now_s() < until; sleep_s(0.05))
        if (g.geometry(left) && left.x != 0) break;
    ASSERT_EQ(left.w, 900);
    ASSERT_TRUE(g.close_message());
    ASSERT_TRUE(g.wait_end(5));
    std::string ini = read_file(g.dir + "/host.ini");
    EXPECT_NE(ini.find("size = 900x700\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("border = FF00FF\n"), std::string::npos) << ini;
    WindowGame again;
    ASSERT_TRUE(again.start_in(x, g.dir, {}, error)) << error;
    XRect back;
    for (double until = now_s() + 5; now_s() < until; sleep_s(0.05))
        if (again.geometry(back) && back.x == left.x && back.y == left.y && back.w == left.w) break;
    EXPECT_EQ(back.x, left.x);
    EXPECT_EQ(back.y, left.y);
    EXPECT_EQ(back.w, 900);
    EXPECT_EQ(back.h, 700);
    ASSERT_TRUE(again.close_message());
    ASSERT_TRUE(again.wait_end(5));
    EXPECT_EQ(again.status, 0);
}

// A session's host started from the desktop has no terminal: its window
// shows the lines the other player joins with while it waits. Esc gives
// up; a joiner starts the game in the same window.
int yellow_pixels(const WindowGame& g) {
    std::vector<uint32_t> px;
    int n = 0;
    if (g.pixels(px))
        for (uint32_t p : px) n += (p >> 16) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) < 150;
    return n;
}

TEST_F(WindowE2E, AHostWaitingForTheOtherPlayerShowsHowToJoinAndEscGivesUp) {
    for (bool give_up : {true, false}) {
        std::string dir = e2e_folder(true);
        write_file(dir + "/host.ini", HOST_INI);
        WindowGame g;
        std::string error;
        ASSERT_TRUE(g.start_in(x, dir, {"BLIP_HOST=0"}, error)) << error;
        std::string shown = g.title();  // set a moment after the window shows
        for (double until = now_s() + 5; shown == "BLIP" && now_s() < until; sleep_s(0.05)) shown = g.title();
        EXPECT_EQ(shown, "BLIP - waiting for the other player");
        int yellow = 0;
        for (double until = now_s() + 5; yellow < 200 && now_s() < until; sleep_s(0.05)) yellow = yellow_pixels(g);
        EXPECT_GE(yellow, 200) << "no BLIP_JOIN lines in the window";  // the lines to give, in yellow
        XRect pic;
        EXPECT_TRUE(g.picture(BORDER, pic) && std::abs(pic.w * 3 - pic.h * 4) <= 8) << text(pic);
        std::string err = read_file(dir + "/err.txt");
        size_t at = err.find("hosting a game on port ");
        ASSERT_NE(at, std::string::npos) << err;
        int port = std::atoi(err.c_str() + at + 23);
        if (give_up) {
            g.key("Escape");
            ASSERT_TRUE(g.wait_end(5));
            EXPECT_EQ(g.status, 2);
            EXPECT_NE(read_file(dir + "/err.txt").find("gave up waiting for the other player"), std::string::npos);
            continue;
        }
        Side joiner;
        ASSERT_TRUE(side_start(joiner, session_folder("wait 400\n"), {"BLIP_JOIN=127.0.0.1:" + std::to_string(port)}));
        std::string title;
        for (double until = now_s() + 10; title.find("playing with") == std::string::npos && now_s() < until; sleep_s(0.1))
            title = g.title();
        EXPECT_NE(title.find("BLIP - playing with"), std::string::npos) << title;
        ASSERT_TRUE(g.close_message());
        ASSERT_TRUE(g.wait_end(10));
        side_finish(joiner, 10000);
    }
}

// ---- a close in every state ----
struct CloseCase {
    const char* state;
    std::vector<std::string> keys;  // from the title; "logo" stays on the logo
    bool from_title;
};

const CloseCase close_cases[] = {
    {"logo", {}, false},
    {"title", {}, true},
    {"setup", {"F2"}, true},
    {"help", {"F1"}, true},
    {"exit question", {"Escape"}, true},
    {"exit screen", {"Escape", "y"}, true},
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.state; }

class WindowClose : public WindowE2E, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(WindowClose, ACloseEndsPromptlyWithBothFilesWritten) {
    const CloseCase& c = GetParam();
    WindowGame g;
    std::string error;
    ASSERT_TRUE(g.start(x, HOST_INI, "", error)) << error;
    if (c.from_title) ASSERT_TRUE(to_title(g));
    else sleep_s(1.0);  // the logo is up for several seconds
    for (const std::string& k : c.keys) ASSERT_TRUE(step(g, k)) << k;
    ::remove((g.dir + "/config.ini").c_str());
    double t0 = now_s();
    ASSERT_TRUE(g.close_message());
    ASSERT_TRUE(g.wait_end(5)) << c.state;
    double ms = (now_s() - t0) * 1000;
    std::printf("close on the %s: ended after %.0f ms\n", c.state, ms);
    // 0.2 s on a desktop; the bound leaves room for a loaded test machine.
    EXPECT_LT(ms, 1500) << c.state;
    EXPECT_EQ(g.status, 0) << c.state;
    EXPECT_EQ(read_file(g.dir + "/config.ini").size(), 698u) << c.state;
    EXPECT_TRUE(file_exists(g.dir + "/blip.cfg")) << c.state;
}

INSTANTIATE_TEST_SUITE_P(States, WindowClose, ::testing::ValuesIn(close_cases),
                         [](const ::testing::TestParamInfo<CloseCase>& i) {
                             std::string n;
                             for (const char* p = i.param.state; *p; ++p) n += *p == ' ' ? '_' : *p;
                             return n;
                         });

// A German layout swaps Y and Z: the key labelled Y answers yes.
TEST_F(WindowE2E, LettersFollowTheDesktopLayout) {
    std::string cmd = "setxkbmap -display " + x.name() + " de 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "setxkbmap cannot load a German layout here";
    WindowGame g;
    std::string error;
    ASSERT_TRUE(g.start(x, HOST_INI, "", error)) << error;
    ASSERT_TRUE(to_title(g));
    ASSERT_TRUE(step(g, "Escape"));
    ASSERT_TRUE(step(g, "y"));  // xdotool finds y where the German layout has it: the US Z key
    g.key("space");             // the exit screen: any key
    ASSERT_TRUE(g.wait_end(10));
    EXPECT_EQ(g.status, 0);
}

// A click whose press and release arrive together still presses the button.
TEST_F(WindowE2E, AQuickClickOnYesInTheExitQuestion) {
    WindowGame g;
    std::string error;
    ASSERT_TRUE(g.start(x, HOST_INI, "", error)) << error;
    ASSERT_TRUE(to_title(g));
    ASSERT_TRUE(step(g, "Escape"));
    XRect pic;
    ASSERT_TRUE(g.picture(BORDER, pic));
    // YES sits about (147, 107) on the 320 x 200 screen.
    int wx = pic.x + 147 * pic.w / 320, wy = pic.y + 107 * pic.h / 200;
    g.xdotool("mousemove --window " + std::to_string(g.window) + " " + std::to_string(wx) + " " + std::to_string(wy));
    sleep_s(0.3);
    g.xdotool("click 1");  // through XTEST, as a real mouse
    bool left_title = false;
    for (double until = now_s() + 10; !left_title && now_s() < until; sleep_s(0.1)) {
        std::vector<uint32_t> px;
        size_t magenta = 0;
        if (g.pixels(px))
            for (uint32_t p : px) magenta += p == BORDER;
        // The exit screen is text mode: 4:3 in a 4:3 window, and not the title.
        left_title = !px.empty() && !title_shown(g) && magenta == 0;
        if (g.wait_end(0)) break;
    }
    EXPECT_TRUE(left_title || g.status == 0);
    g.key("space");
    ASSERT_TRUE(g.wait_end(10));
    EXPECT_EQ(g.status, 0);
}

// The sound device's thread, SDL's "SDLAudio..." (the dummy driver's here).
bool audio_thread(pid_t pid) {
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    bool found = false;
    if (DIR* d = opendir(tasks.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') found = found || read_file(tasks + "/" + e->d_name + "/comm").rfind("SDLAudio", 0) == 0;
        closedir(d);
    }
    return found;
}

// On a still, silent screen the sound device is closed (its callbacks would
// wake the game hundreds of times a second); a key brings it back, and the
// match's sound plays without running dry.
TEST_F(WindowE2E, TheSoundDeviceRestsOnAStillScreenAndComesBackForAMatch) {
    WindowGame g;
    std::string error;
    ASSERT_TRUE(g.start_in(x, e2e_folder(true), {"BLIP_WINDOW_STATS=1"}, error)) << error;
    ASSERT_TRUE(to_title(g));
    bool rested = false;
    for (double until = now_s() + 8; !rested && now_s() < until; sleep_s(0.2)) rested = !audio_thread(g.pid);
    EXPECT_TRUE(rested) << "the device is still open on the title";
    g.key("space");
    bool back = false;
    for (double until = now_s() + 3; !back && now_s() < until; sleep_s(0.05)) back = audio_thread(g.pid);
    EXPECT_TRUE(back) << "no device in the match";
    g.key("4 KP_Enter 4 KP_Enter");  // shots: sound
    sleep_s(2);
    ASSERT_TRUE(g.close_message());
    ASSERT_TRUE(g.wait_end(5));
    std::string err = read_file(g.dir + "/err.txt");
    EXPECT_NE(err.find("blip: sound: 0 underruns, 0 drops"), std::string::npos) << err;
}

TEST_F(WindowE2E, AHangUpEndsTheGameAsATerminateDoes) {
    for (int sig : {SIGHUP, SIGTERM}) {
        WindowGame g;
        std::string error;
        ASSERT_TRUE(g.start(x, HOST_INI, "", error)) << error;
        ASSERT_TRUE(to_title(g));
        ::remove((g.dir + "/config.ini").c_str());
        kill(g.pid, sig);
        ASSERT_TRUE(g.wait_end(5)) << sig;
        EXPECT_EQ(g.status, 0) << sig;
        EXPECT_EQ(read_file(g.dir + "/config.ini").size(), 698u) << sig;
    }
}

}  // namespace
