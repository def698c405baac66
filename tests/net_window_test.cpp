// The window host under Xvfb as the joiner of a session with a headless
// host: real X key events in the window reach the host's machine at the
// same machine time as the window's own (the digests compared every second
// and at the end match), and closing the window ends the game on both; the
// title shows the session.
#include "platform/run/recording.h"
#include "tests/e2e.h"
#include "tests/session_run.h"
#include "tests/window_x.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

class NetWindow : public XServerTest {};

TEST_F(NetWindow, KeysInTheWindowReachTheHeadlessHostAtTheSameMachineTime) {
    // The host starts a match and waits; the player in the window plays.
    Side host;
    ASSERT_TRUE(side_start(host, session_folder("wait 120\npress space\nwait 2000\n"), {"BLIP_HOST=0", "BLIP_RECORD=h.rec"}));
    ASSERT_TRUE(side_wait_for(host, "waiting for the other player...", 10000)) << host.err;
    WindowGame win;
    std::string error;
    ASSERT_TRUE(win.start_in(x, session_folder(""),
                             {"BLIP_JOIN=127.0.0.1:" + std::to_string(side_port(host)), "BLIP_RECORD=j.rec"}, error))
        << error;
    win.xdotool("windowfocus --sync " + std::to_string(win.window));
    std::string title;  // set a moment after the window shows
    for (int i = 0; i < 50 && title.find("playing") == std::string::npos; ++i, sleep_s(0.1)) title = win.title();
    EXPECT_NE(title.find("BLIP - playing with 127.0.0.1, input delay "), std::string::npos) << title;
    // A note in the title (the scaling key's) gives way to the session's
    // text again, with the round trip beside the delay.
    win.xdotool("key F12");
    std::string noted;
    for (int i = 0; i < 20 && noted.find("scaling") == std::string::npos; ++i, sleep_s(0.05)) noted = win.title();
    EXPECT_NE(noted.find("BLIP - scaling: "), std::string::npos) << noted;
    sleep_s(1.5);
    title = win.title();
    EXPECT_NE(title.find("BLIP - playing with 127.0.0.1, input delay "), std::string::npos) << title;
    EXPECT_NE(title.find(" ms, round trip "), std::string::npos) << title;
    auto hold = [&](const char* k, int ms) {
        win.xdotool(std::string("keydown ") + k);
        sleep_s(ms / 1000.0);
        win.xdotool(std::string("keyup ") + k);
    };
    sleep_s(5.5);  // the match is on
    hold("3", 300);
    for (int i = 0; i < 4; ++i) hold("4", 60);
    hold("1", 200);
    sleep_s(1.5);
    ASSERT_TRUE(win.close_message());
    ASSERT_TRUE(win.wait_end(20));
    side_finish(host, 10000);
    std::string win_err = read_file(win.dir + "/err.txt");

    // Both ended at the same step in the same state: the window's player
    // closed it, the host was told so.
    EXPECT_EQ(win.status, 0) << win_err;
    EXPECT_EQ(host.status, 1) << host.err;
    EXPECT_NE(host.err.find("the other player closed the window"), std::string::npos) << host.err;
    EXPECT_EQ(host.err.find("disagree"), std::string::npos) << host.err;
    EXPECT_TRUE(file_exists(host.dir + "/config.ini"));

    // The window's 1, 3 and 4 reached the host's machine as keypad 1, 3 and Enter.
    std::string bytes = read_file(host.dir + "/h.rec");
    Recording rec;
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
