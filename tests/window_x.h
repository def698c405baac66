// For the window host's end-to-end tests: an Xvfb server of the test's own,
// the game started in a window on it, real X key events through xdotool, a
// window manager's close message, and the server's screen read back from
// the frame buffer file Xvfb keeps (-fbdir).
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// Xvfb and xdotool are installed (the set-up script installs them).
bool x_tools_present();

struct XServer {
    pid_t pid = -1;
    int display = -1;
    std::string fbdir;
    bool start(std::string& error);  // 1280 x 1024, 24 bits, a free display number
    ~XServer();
    std::string name() const { return ":" + std::to_string(display); }
};

// A test with an X server of its own, skipped where the tools are missing.
class XServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    XServer x;
};

struct Screen {
    int width = 0, height = 0;
    std::vector<uint32_t> px;  // 0xRRGGBB
    uint32_t at(int x, int y) const { return px[size_t(y) * width + x]; }
};
bool x_screen(const XServer& x, Screen& s);

struct XRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The game in a window, its standard output in out.txt and its standard
// error in err.txt of its folder.
struct WindowGame {
    const XServer* x = nullptr;
    std::string dir;
    pid_t pid = -1;
    unsigned long window = 0;
    int status = -1;         // once ended: the exit code, or 128 + the signal
    bool signalled = false;  // once ended: by a signal rather than an exit
    // In a fresh folder with the data files, host.ini and blip.cfg given
    // (none written where empty).
    bool start(const XServer& server, const std::string& host_ini, const std::string& blip_cfg, std::string& error);
    // In a folder made beforehand, e.g. by a headless run, with extra
    // NAME=VALUE settings in the environment.
    bool start_in(const XServer& server, const std::string& folder, const std::vector<std::string>& env,
                  std::string& error);
    ~WindowGame();
    // Runs xdotool with these arguments on the server; its standard output.
    std::string xdotool(const std::string& args) const;
    void key(const std::string& keys) const;  // xdotool key names, e.g. "F2", "alt+Return"
    bool geometry(XRect& r) const;
    std::string title() const;
    bool resize(int w, int h) const;
    // The part of the window that is not the border colour.
    bool picture(uint32_t border, XRect& r) const;
    // The window's pixels now.
    bool pixels(std::vector<uint32_t>& out) const;
    // Waits until the window's pixels differ from before (true) or timeout.
    bool wait_change(const std::vector<uint32_t>& before, double timeout_s) const;
    bool close_message() const;  // WM_DELETE_WINDOW
    // Waits up to timeout_s for the process to end; true when it did.
    bool wait_end(double timeout_s);
};

double now_s();
void sleep_s(double s);
