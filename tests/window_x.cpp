/*
 * Runs an Xvfb server and the game as child processes and watches the game from outside, through
 * xdotool and the server's mapped frame buffer file. The XServer has to be started first and
 * outlive the WindowGame, which keeps a pointer to it for the display name and the frame buffer
 * folder. Starting the game forks it and then searches for its window, whose id the later input,
 * geometry and pixel calls use. Waiting is done by polling against a deadline.
 */
#include "tests/window_x.h"

#include "tests/e2e.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

bool on_path(const char* program) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t at = 0;
    // With "/usr/bin:/bin" (13 characters) at goes 0, 9, 14; the last is past the end and stops
    // the walk.
    while (at <= p.size()) {
        size_t end = p.find(':', at);
        if (end == std::string::npos) end = p.size();
        std::string f = p.substr(at, end - at) + "/" + program;
        if (access(f.c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

// The casts to uint8_t stop a byte of 0x80 or more from sign-extending over the others. The caller
// makes sure four bytes exist at this offset.
uint32_t be32(const std::string& d, size_t at) {
    return uint32_t(uint8_t(d[at])) << 24 | uint32_t(uint8_t(d[at + 1])) << 16 | uint32_t(uint8_t(d[at + 2])) << 8 |
           uint32_t(uint8_t(d[at + 3]));
}

// Inside single quotes the shell takes everything literally but the quote itself, so that one
// closes, is escaped and reopens: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

// Steady clock, so a change of the wall clock cannot stretch or cut a wait; only differences
// between two readings mean anything.
double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void sleep_s(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

bool x_tools_present() { return on_path("Xvfb") && on_path("xdotool"); }

bool XServer::start(std::string& error) {
    fbdir = e2e_folder(false);
    int p[2];
    if (fbdir.empty() || pipe(p) != 0) {
        error = "no folder or pipe";
        return false;
    }
    pid = fork();
    if (pid == 0) {
        close(p[0]);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        // A descriptor from pipe() stays open across exec under the same number, so Xvfb can write
        // its chosen display number to it.
        std::string fd = std::to_string(p[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-fbdir", fbdir.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        // Reached only if exec failed; _exit skips the exit handlers and buffered output copied
        // from the test process.
        _exit(98);
    }
    // With the parent's copy closed, a server that dies gives end of file below instead of a wait
    // for the full 20 seconds.
    close(p[1]);
    std::string line;
    double until = now_s() + 20;
    // The number may arrive in pieces; only the newline shows it is whole, so "1" followed by
    // "2\n" is not taken for display 1.
    while (line.find('\n') == std::string::npos && now_s() < until) {
        pollfd f{p[0], POLLIN, 0};
        if (::poll(&f, 1, 200) <= 0) continue;
        char buf[32];
        ssize_t n = read(p[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, size_t(n));
    }
    close(p[0]);
    if (line.find('\n') == std::string::npos) {
        error = "Xvfb did not start";
        return false;
    }
    display = std::atoi(line.c_str());
    return true;
}

void XServerTest::SetUp() {
    if (!x_tools_present()) GTEST_SKIP() << "Xvfb and xdotool are not installed (tools/setup.sh installs them)";
    std::string error;
    ASSERT_TRUE(x.start(error)) << error;
}

XServer::~XServer() {
    // The guard matters: kill with pid -1 would signal every process the user may signal. SIGTERM
    // lets Xvfb remove its lock file and socket.
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

bool x_screen(const XServer& x, Screen& s) {
    // The XWD file Xvfb maps its screen into: a big-endian header, the
    // colour map, then the pixels, 32 bits each at depth 24.
    std::string d = read_file(x.fbdir + "/Xvfb_screen0");
    // The last header field read below ends at byte 80, so this covers all be32 calls.
    if (d.size() < 100) return false;
    uint32_t header = be32(d, 0), w = be32(d, 16), h = be32(d, 20), bpl = be32(d, 48), ncolours = be32(d, 76);
    // Each colour map entry takes 12 bytes: a 160-byte header and 256 colours put the pixels at
    // 3232.
    size_t at = size_t(header) + size_t(ncolours) * 12;
    if (w == 0 || h == 0 || w > 8192 || h > 8192 || bpl < w * 4 || d.size() < at + size_t(bpl) * h) return false;
    s.width = int(w), s.height = int(h);
    s.px.resize(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t i = 0; i < w; ++i) {
            // Rows are bpl bytes apart, which may exceed w * 4. Bytes 33 22 11 00 (hex) become
            // 0x112233.
            const uint8_t* p = reinterpret_cast<const uint8_t*>(d.data()) + at + size_t(y) * bpl + i * 4;
            s.px[size_t(y) * w + i] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];  // B G R x, little-endian
        }
    return true;
}

bool WindowGame::start(const XServer& server, const std::string& host_ini, const std::string& blip_cfg,
                       std::string& error) {
    std::string folder = e2e_folder(true);
    if (folder.empty()) {
        error = "no folder";
        return false;
    }
    if (!host_ini.empty()) write_file(folder + "/host.ini", host_ini);
    if (!blip_cfg.empty()) write_file(folder + "/blip.cfg", blip_cfg);
    return start_in(server, folder, {}, error);
}

bool WindowGame::start_in(const XServer& server, const std::string& folder, const std::vector<std::string>& env,
                          std::string& error) {
    x = &server;
    dir = folder;
    std::string program = std::string(BLIP_GAME_DIR) + "/blip";
    pid = fork();
    if (pid == 0) {
        // Comes before the opens, whose relative names must land in the game's folder.
        if (chdir(dir.c_str()) != 0) _exit(99);
        int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(out, 1);
        dup2(err, 2);
        // Settings from the tester's own shell must not reach the game. The env entries are
        // applied afterwards, so a test can still set any of these.
        for (const char* v : {"BLIP_SCRIPT", "BLIP_CLOCK", "BLIP_RECORD", "BLIP_REPLAY", "BLIP_MEM", "BLIP_EMS",
                              "BLIP_MOUSE", "BLIP_VESA", "BLIP_SB", "BLASTER", "KBDXT", "_DEBUG", "VEXSOUND", "AB_CHDIR",
                              "AB_CHAIN", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
            unsetenv(v);
        setenv("DISPLAY", server.name().c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        for (const std::string& e : env) {
            size_t eq = e.find('=');
            // Splits at the first '=', so a value may itself contain one; an entry without a name
            // ends the child with 97.
            if (eq == std::string::npos || eq == 0) _exit(97);
            setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
        }
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(98);
    }
    double until = now_s() + 20;
    while (now_s() < until) {
        std::string id = xdotool("search --name '^BLIP'");
        if (!id.empty()) {
            window = std::strtoul(id.c_str(), nullptr, 10);
            // The first picture is up once the window is mapped and drawn.
            sleep_s(0.3);
            return true;
        }
        // Serves as the pause between searches and also notices a game that ended before showing a
        // window.
        if (wait_end(0.1)) break;
    }
    error = "no window appeared; err.txt: " + read_file(dir + "/err.txt");
    return false;
}

WindowGame::~WindowGame() {
    // Once wait_end has reaped the process its pid may belong to another, so a known status rules
    // out the kill.
    if (pid > 0 && status < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// The arguments reach the shell unquoted, so callers quote what needs it, as the search for
// '^BLIP' does.
std::string WindowGame::xdotool(const std::string& args) const {
    std::string cmd = "DISPLAY=" + x->name() + " xdotool " + args + " 2>/dev/null";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

void WindowGame::key(const std::string& keys) const {
    // The key command names no window and types into the focused one, so focus has to be set
    // first.
    xdotool("windowfocus " + std::to_string(window));
    xdotool("key --delay 60 " + keys);
}

// A field missing from the output reads as -1, so a failed xdotool call gives false, as does a
// window starting left of or above the screen.
bool WindowGame::geometry(XRect& r) const {
    std::string g = xdotool("getwindowgeometry --shell " + std::to_string(window));
    auto value = [&](const char* name) {
        size_t at = g.find(std::string(name) + "=");
        return at == std::string::npos ? -1 : std::atoi(g.c_str() + at + std::strlen(name) + 1);
    };
    r = XRect{value("X"), value("Y"), value("WIDTH"), value("HEIGHT")};
    return r.w > 0 && r.h > 0 && r.x >= 0 && r.y >= 0;
}

std::string WindowGame::title() const {
    std::string t = xdotool("getwindowname " + std::to_string(window));
    if (!t.empty() && t.back() == '\n') t.pop_back();
    return t;
}

bool WindowGame::resize(int w, int h) const {
    // Moved to the corner first, so that as much as possible fits on the screen; pixels and
    // picture refuse a window that sticks out.
    xdotool("windowmove " + std::to_string(window) + " 0 0");
    xdotool("windowsize " + std::to_string(window) + " " + std::to_string(w) + " " + std::to_string(h));
    XRect r;
    double until = now_s() + 10;
    while (now_s() < until) {
        if (geometry(r) && r.w == w && r.h == h) return true;
        sleep_s(0.05);
    }
    return false;
}

bool WindowGame::pixels(std::vector<uint32_t>& out) const {
    XRect g;
    Screen s;
    if (!geometry(g) || !x_screen(*x, s) || g.x + g.w > s.width || g.y + g.h > s.height) return false;
    out.clear();
    for (int y = g.y; y < g.y + g.h; ++y)
        for (int i = g.x; i < g.x + g.w; ++i) out.push_back(s.at(i, y));
    return true;
}

bool WindowGame::picture(uint32_t border, XRect& r) const {
    XRect g;
    Screen s;
    if (!geometry(g) || !x_screen(*x, s) || g.x + g.w > s.width || g.y + g.h > s.height) return false;
    // Starts as an inside-out box that the first non-border pixel sets on all sides; x1 still -1
    // means nothing but border. Columns 2 to 7 give x 2, width 6, relative to the window.
    int x0 = g.w, y0 = g.h, x1 = -1, y1 = -1;
    for (int y = 0; y < g.h; ++y)
        for (int i = 0; i < g.w; ++i)
            if (s.at(g.x + i, g.y + y) != border) {
                x0 = std::min(x0, i), x1 = std::max(x1, i);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    if (x1 < 0) return false;
    r = XRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    return true;
}

bool WindowGame::wait_change(const std::vector<uint32_t>& before, double timeout_s) const {
    double until = now_s() + timeout_s;
    std::vector<uint32_t> now;
    while (now_s() < until) {
        // A failed read does not count as a change; it is simply tried again.
        if (pixels(now) && now != before) return true;
        sleep_s(0.05);
    }
    return false;
}

bool WindowGame::close_message() const {
    std::string cmd = "DISPLAY=" + x->name() + " " + shell_quote(BLIP_X_CLOSE) + " " + std::to_string(window);
    // True says only that the helper exited with 0; whether the game then ends is for wait_end to
    // tell.
    return std::system(cmd.c_str()) == 0;
}

bool WindowGame::wait_end(double timeout_s) {
    // The status is kept because a process can be reaped only once; later calls answer from it.
    if (status >= 0) return true;
    double until = now_s() + timeout_s;
    // Checks at least once, even with a timeout of 0.
    do {
        int st = 0;
        pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) {
            signalled = !WIFEXITED(st);
            // A game killed by SIGKILL (9) gives 137; signalled tells that from a plain exit code
            // of 137.
            status = signalled ? 128 + WTERMSIG(st) : WEXITSTATUS(st);
            return true;
        }
        sleep_s(0.002);
    } while (now_s() < until);
    return false;
}
