// A run in the real window host under Xvfb, played with real X key events
// (xdotool) and ended by closing the window, then replayed headless: the
// replay ends at the same tick with the same machine state, display memory
// (so the title screen and its scores) included.
#include "platform/recording.h"
#include "tests/e2e.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

bool on_path(const char* program) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    for (size_t at = 0; at <= p.size();) {
        size_t end = p.find(':', at);
        if (end == std::string::npos) end = p.size();
        if (access((p.substr(at, end - at) + "/" + program).c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}


// An X server of the test's own on a display it picks itself.
struct Xvfb {
    pid_t pid = -1;
    std::string display;
    Xvfb() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], 3);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0), dup2(null, 1), dup2(null, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1024x768x24", nullptr);
            _exit(98);
        }
        close(fds[1]);
        char buf[16] = {};
        ssize_t n = read(fds[0], buf, sizeof buf - 1);  // the display number, once the server is up
        close(fds[0]);
        if (n > 0) display = ":" + std::string(buf, size_t(n - (buf[n - 1] == '\n')));
    }
    ~Xvfb() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

std::string run_tool(const std::string& display, const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) return "";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        setenv("DISPLAY", display.c_str(), 1);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(98);
    }
    close(out[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    close(out[0]);
    waitpid(pid, nullptr, 0);
    return text;
}

// What a window manager sends when the player clicks the close button:
// WM_DELETE_WINDOW, through libX11 (SDL's own dependency), looked up at run time.
bool ask_window_to_close(const std::string& display, unsigned long window) {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW);
    if (!x11) return false;
    using open_fn = void* (*)(const char*);
    using atom_fn = unsigned long (*)(void*, const char*, int);
    using send_fn = int (*)(void*, unsigned long, int, long, void*);
    using sync_fn = int (*)(void*, int);
    using close_fn = int (*)(void*);
    auto x_open = reinterpret_cast<open_fn>(dlsym(x11, "XOpenDisplay"));
    auto x_atom = reinterpret_cast<atom_fn>(dlsym(x11, "XInternAtom"));
    auto x_send = reinterpret_cast<send_fn>(dlsym(x11, "XSendEvent"));
    auto x_sync = reinterpret_cast<sync_fn>(dlsym(x11, "XSync"));
    auto x_close = reinterpret_cast<close_fn>(dlsym(x11, "XCloseDisplay"));
    if (!x_open || !x_atom || !x_send || !x_sync || !x_close) return false;
    void* d = x_open(display.c_str());
    if (!d) return false;
    // XClientMessageEvent, inside the 24-long XEvent union.
    struct ClientMessage {
        int type;
        unsigned long serial;
        int send_event;
        void* display;
        unsigned long window;
        unsigned long message_type;
        int format;
        long l[5];
    };
    union {
        ClientMessage c;
        long pad[24];
    } ev{};
    ev.c.type = 33;  // ClientMessage
    ev.c.display = d;
    ev.c.window = window;
    ev.c.message_type = x_atom(d, "WM_PROTOCOLS", 0);
    ev.c.format = 32;
    ev.c.l[0] = long(x_atom(d, "WM_DELETE_WINDOW", 0));
    ev.c.l[1] = 0;  // CurrentTime
    bool ok = x_send(d, window, 0, 0, &ev) != 0;
    x_sync(d, 0);
    x_close(d);
    return ok;
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(WindowReplay, ARunInTheWindowClosedByThePlayerReplaysHeadlessToTheSameState) {
    if (!on_path("Xvfb") || !on_path("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool (tools/setup.sh installs them)";
    Xvfb x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";

    // The game's folder, made the usual way.
    BlipSetup prepare;
    prepare.script = "wait 1\n";
    BlipRun folder = run_blip(prepare);
    ::remove((folder.dir + "/blip.cfg").c_str());
    ::remove((folder.dir + "/config.ini").c_str());

    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.dir.c_str()) != 0) _exit(99);
        int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0), dup2(null, 1), dup2(err, 2);
        for (const char* v : {"BLIP_SCRIPT", "BLIP_REPLAY", "BLIP_MEM", "BLIP_EMS", "BLIP_SB", "BLASTER", "AB_CHDIR",
                              "AB_CHAIN", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
            unsetenv(v);
        setenv("DISPLAY", x.display.c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("BLIP_RECORD", "run.rec", 1);
        std::string program = std::string(BLIP_GAME_DIR) + "/blip";
        execl(program.c_str(), program.c_str(), nullptr);
        _exit(98);
    }
    std::string window;
    for (int i = 0; i < 100 && window.empty(); ++i) {
        window = run_tool(x.display, {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)});
        if (window.empty()) sleep_ms(100);
    }
    ASSERT_FALSE(window.empty()) << "no window";
    window = window.substr(0, window.find('\n'));
    run_tool(x.display, {"xdotool", "windowfocus", "--sync", window});
    auto key = [&](const char* k) { run_tool(x.display, {"xdotool", "key", k}); };
    auto hold = [&](const char* k, int ms) {
        run_tool(x.display, {"xdotool", "keydown", k});
        sleep_ms(ms);
        run_tool(x.display, {"xdotool", "keyup", k});
    };
    sleep_ms(3500);
    key("space");  // past 50 ticks a key ends the logo
    sleep_ms(5000);
    key("space");  // a match
    sleep_ms(1800);
    hold("2", 400);
    hold("3", 150);
    for (int i = 0; i < 6; ++i) {
        key("4");
        sleep_ms(100);
    }
    hold("KP_3", 300);
    sleep_ms(1500);
    key("Escape");  // back to the title
    sleep_ms(2500);
    ASSERT_TRUE(ask_window_to_close(x.display, std::stoul(window)));
    int status = -1;
    for (int i = 0; i < 100; ++i) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        sleep_ms(100);
        if (i == 99) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "the window was closed but the game did not end";
        }
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(folder.dir + "/err.txt");
    EXPECT_TRUE(file_exists(folder.dir + "/config.ini")) << "a close ends as a normal end does";
    std::string bytes = read_file(folder.dir + "/run.rec");
    Recording rec;
    std::string error;
    ASSERT_TRUE(recording_parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), rec, error)) << error;
    ASSERT_TRUE(rec.ended);
    int keys = 0, closes = 0;
    for (const RecordedEvent& e : rec.events) {
        keys += e.kind == RecordedEvent::KEY;
        closes += e.kind == RecordedEvent::CLOSE;
    }
    EXPECT_GE(keys, 2 * 12) << "every key down and up";
    EXPECT_EQ(closes, 1);

    // The replay, with a look at the title screen a little before the end.
    uint64_t end_ticks = rec.events.back().at_ns * 1193182ull / 65536 / 1000000000ull;
    BlipSetup s;
    s.script = "wait " + std::to_string(end_ticks > 40 ? end_ticks - 40 : 1) + "\nscreenshot title.png\n";
    s.env = {"BLIP_REPLAY=run.rec"};
    s.files = {{"run.rec", bytes}};
    BlipRun r = run_blip(s);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("replay matched at tick " + std::to_string(end_ticks)), std::string::npos) << r.err;
    EXPECT_FALSE(read_file(r.dir + "/title.png").empty());
}

TEST(WindowReplay, AReplayInTheWindowTakesOnlyTheHostsKeys) {
    if (!on_path("Xvfb") || !on_path("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool (tools/setup.sh installs them)";
    Xvfb x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    BlipSetup rec;
    rec.script = "wait 200\npress space\nwait 2000\n";
    rec.env = {"BLIP_RECORD=run.rec"};
    BlipRun made = run_blip(rec);
    ASSERT_EQ(made.status, 124);
    ::remove((made.dir + "/blip.cfg").c_str());
    ::remove((made.dir + "/config.ini").c_str());
    ::remove((made.dir + "/script.txt").c_str());

    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(made.dir.c_str()) != 0) _exit(99);
        int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0), dup2(null, 1), dup2(err, 2);
        for (const char* v : {"BLIP_SCRIPT", "BLIP_RECORD", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) unsetenv(v);
        setenv("DISPLAY", x.display.c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("BLIP_REPLAY", "run.rec", 1);
        std::string program = std::string(BLIP_GAME_DIR) + "/blip";
        execl(program.c_str(), program.c_str(), nullptr);
        _exit(98);
    }
    std::string window;
    for (int i = 0; i < 100 && window.empty(); ++i) {
        window = run_tool(x.display, {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)});
        if (window.empty()) sleep_ms(100);
    }
    ASSERT_FALSE(window.empty()) << "no window";
    window = window.substr(0, window.find('\n'));
    run_tool(x.display, {"xdotool", "windowfocus", "--sync", window});
    // The title is set just after the window opens, and after each F11.
    auto name_becomes = [&](const std::string& want) {
        std::string name;
        for (int i = 0; i < 30 && name != want + "\n"; ++i) {
            name = run_tool(x.display, {"xdotool", "getwindowname", window});
            if (name != want + "\n") sleep_ms(100);
        }
        return name;
    };
    EXPECT_EQ(name_becomes("BLIP - replay"), "BLIP - replay\n");
    run_tool(x.display, {"xdotool", "key", "F11"});
    EXPECT_EQ(name_becomes("BLIP - replay (fast-forward)"), "BLIP - replay (fast-forward)\n");
    run_tool(x.display, {"xdotool", "key", "F11"});
    EXPECT_EQ(name_becomes("BLIP - replay"), "BLIP - replay\n");
    run_tool(x.display, {"xdotool", "key", "F12"});
    int status = -1;
    for (int i = 0; i < 50 && waitpid(pid, &status, WNOHANG) != pid; ++i) sleep_ms(100);
    if (!WIFEXITED(status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(WIFEXITED(status)) << "F12 did not stop the replay";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string err = read_file(made.dir + "/err.txt");
    EXPECT_NE(err.find("replay stopped at tick "), std::string::npos) << err;
    EXPECT_FALSE(file_exists(made.dir + "/blip.cfg")) << "the replay wrote only in its own folder";
    EXPECT_FALSE(file_exists(made.dir + "/config.ini"));
}

}  // namespace
