// A run in the real window host under Xvfb, played with real X key events
// (xdotool) and ended by closing the window, then replayed headless: the
// replay ends at the same tick with the same machine state, display memory
// (so the title screen and its scores) included.
#include "platform/run/recording.h"
#include "tests/e2e.h"
#include "tests/window_x.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

class WindowReplay : public XServerTest {
protected:
    // The game in a window, in the folder a headless run left (without the
    // settings files and script that run wrote), focused for the keys.
    bool open_window(const std::string& dir, const std::string& setting, std::string& error) {
        for (const char* f : {"blip.cfg", "config.ini", "script.txt"}) ::remove((dir + "/" + f).c_str());
        if (!g.start_in(x, dir, {setting}, error)) return false;
        g.xdotool("windowfocus --sync " + std::to_string(g.window));
        return true;
    }
    WindowGame g;  // ends before the server does
};

TEST_F(WindowReplay, ARunInTheWindowClosedByThePlayerReplaysHeadlessToTheSameState) {
    // The game's folder, made the usual way.
    BlipSetup prepare;
    prepare.script = "wait 1\n";
    BlipRun folder = run_blip(prepare);
    std::string error;
    ASSERT_TRUE(open_window(folder.dir, "BLIP_RECORD=run.rec", error)) << error;
    auto hold = [&](const char* k, double s) {
        g.xdotool(std::string("keydown ") + k);
        sleep_s(s);
        g.xdotool(std::string("keyup ") + k);
    };
    sleep_s(3.5);
    g.key("space");  // past 50 ticks a key ends the logo
    sleep_s(5);
    g.key("space");  // a match
    sleep_s(1.8);
    hold("2", 0.4);
    hold("3", 0.15);
    for (int i = 0; i < 6; ++i) {
        g.key("4");
        sleep_s(0.1);
    }
    hold("KP_3", 0.3);
    sleep_s(1.5);
    g.key("Escape");  // back to the title
    sleep_s(2.5);
    ASSERT_TRUE(g.close_message());
    if (!g.wait_end(10)) FAIL() << "the window was closed but the game did not end";
    ASSERT_FALSE(g.signalled);
    EXPECT_EQ(g.status, 0) << read_file(folder.dir + "/err.txt");
    EXPECT_TRUE(file_exists(folder.dir + "/config.ini")) << "a close ends as a normal end does";
    std::string bytes = read_file(folder.dir + "/run.rec");
    Recording rec;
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

TEST_F(WindowReplay, AReplayInTheWindowTakesOnlyTheHostsKeys) {
    BlipSetup rec;
    rec.script = "wait 200\npress space\nwait 2000\n";
    rec.env = {"BLIP_RECORD=run.rec"};
    BlipRun made = run_blip(rec);
    ASSERT_EQ(made.status, 124);
    std::string error;
    ASSERT_TRUE(open_window(made.dir, "BLIP_REPLAY=run.rec", error)) << error;
    // The title is set just after the window opens, and after each F11;
    // for the first seconds the replay's keys follow it.
    std::string first = g.title();
    for (int i = 0; i < 30 && first.find("replay") == std::string::npos; ++i, sleep_s(0.1)) first = g.title();
    EXPECT_NE(first.find(" - keys: F11 fast-forward, F12 stop"), std::string::npos) << first;
    auto title_becomes = [&](const std::string& want) {
        std::string title;
        for (int i = 0; i < 30 && title != want; ++i) {
            title = g.title();
            title = title.substr(0, title.find(" - keys: "));
            if (title != want) sleep_s(0.1);
        }
        return title;
    };
    EXPECT_EQ(title_becomes("BLIP - replay"), "BLIP - replay");
    g.key("F11");
    EXPECT_EQ(title_becomes("BLIP - replay (fast-forward)"), "BLIP - replay (fast-forward)");
    g.key("F11");
    EXPECT_EQ(title_becomes("BLIP - replay"), "BLIP - replay");
    g.key("F12");
    ASSERT_TRUE(g.wait_end(5) && !g.signalled) << "F12 did not stop the replay";
    EXPECT_EQ(g.status, 0);
    std::string err = read_file(made.dir + "/err.txt");
    EXPECT_NE(err.find("replay stopped at tick "), std::string::npos) << err;
    EXPECT_FALSE(file_exists(made.dir + "/blip.cfg")) << "the replay wrote only in its own folder";
    EXPECT_FALSE(file_exists(made.dir + "/config.ini"));
}

}  // namespace
