// The window host under Xvfb as the joiner of a session with a headless
// host: real X key events in the window reach the host's machine at the
// same machine time as the window's own (the digests compared every second
// and at the end match), and closing the window ends the game on both.
#include "platform/record/recording.h"
#include "tests/e2e.h"
#include "tests/session_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The X server and tools, as the window replay test has them.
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

TEST(NetWindow, KeysInTheWindowReachTheHeadlessHostAtTheSameMachineTime) {
    if (!on_path("Xvfb") || !on_path("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool (tools/setup.sh installs them)";
    Xvfb x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";

    // The host starts a match and waits; the player in the window plays.
    Side host, win;
    ASSERT_TRUE(side_start(host, session_folder("wait 120\npress space\nwait 2000\n"), {"BLIP_HOST=0", "BLIP_RECORD=h.rec"}));
    ASSERT_TRUE(side_wait_for(host, "waiting for the other player...", 10000)) << host.err;
    ASSERT_TRUE(side_start(win, session_folder(""),
                           {"BLIP_SCRIPT", "DISPLAY=" + x.display, "SDL_AUDIODRIVER=dummy",
                            "BLIP_JOIN=127.0.0.1:" + std::to_string(side_port(host)), "BLIP_RECORD=j.rec"}));
    std::string window;
    for (int i = 0; i < 100 && window.empty(); ++i) {
        window = run_tool(x.display, {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(win.pid)});
        if (window.empty()) sleep_ms(100);
    }
    ASSERT_FALSE(window.empty()) << "no window";
    window = window.substr(0, window.find('\n'));
    run_tool(x.display, {"xdotool", "windowfocus", "--sync", window});
    std::string title;  // set a moment after the window shows
    for (int i = 0; i < 50 && title.find("playing") == std::string::npos; ++i, sleep_ms(100))
        title = run_tool(x.display, {"xdotool", "getwindowname", window});
    EXPECT_NE(title.find("BLIP - playing with 127.0.0.1, input delay "), std::string::npos) << title;
    auto hold = [&](const char* k, int ms) {
        run_tool(x.display, {"xdotool", "keydown", k});
        sleep_ms(ms);
        run_tool(x.display, {"xdotool", "keyup", k});
    };
    sleep_ms(7000);  // the match is on
    hold("3", 300);
    for (int i = 0; i < 4; ++i) hold("4", 60);
    hold("1", 200);
    sleep_ms(1500);
    ASSERT_TRUE(ask_window_to_close(x.display, std::stoul(window)));
    side_finish(win, 20000);
    side_finish(host, 10000);

    // Both ended at the same step in the same state: the window's player
    // closed it, the host was told so.
    EXPECT_EQ(win.status, 0) << win.err;
    EXPECT_EQ(host.status, 1) << host.err;
    EXPECT_NE(host.err.find("the other player closed the window"), std::string::npos) << host.err;
    EXPECT_EQ(host.err.find("disagree"), std::string::npos) << host.err;
    EXPECT_TRUE(file_exists(host.dir + "/config.ini"));

    // The window's 1, 3 and 4 reached the host's machine as keypad 1, 3 and Enter.
    std::string bytes = read_file(host.dir + "/h.rec");
    Recording rec;
    std::string error;
    ASSERT_TRUE(recording_parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), rec, error)) << error;
    std::set<std::pair<int, bool>> keys;
    for (const RecordedEvent& e : rec.events)
        if (e.kind == RecordedEvent::KEY) keys.insert({e.scan, e.e0});
    for (std::pair<int, bool> k : {std::pair{0x4F, false}, {0x51, false}, {0x1C, true}})
        EXPECT_TRUE(keys.count(k)) << "no key " << std::hex << k.first << " in the host's recording";
    for (const std::string& path : {host.dir + "/h.rec", win.dir + "/j.rec"}) {
        BlipSetup r;
        r.script = "wait 1\n";
        r.env = {"BLIP_REPLAY=run.rec"};
        r.files = {{"run.rec", read_file(path)}};
        BlipRun run = run_blip(r);
        EXPECT_EQ(run.status, 0) << path << ": " << run.err;
        EXPECT_NE(run.err.find("replay matched at tick"), std::string::npos) << path << ": " << run.err;
    }
}

}  // namespace
