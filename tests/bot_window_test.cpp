// The computer player in the window, on an X server of the test's own: F8
// on the title seats it in player 2's seat and cycles its strength, the
// window's title says so, host.ini keeps it, and in the match that follows
// it plays player 2's keys (as the recording of the run shows).
#include "platform/run/recording.h"
#include "tests/e2e.h"
#include "tests/window_x.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class BotWindow : public XServerTest {};

std::string wait_title_text(const WindowGame& g, const std::string& want, double timeout_s) {
    std::string title;
    double until = now_s() + timeout_s;
    while (now_s() < until) {
        title = g.xdotool("getwindowname " + std::to_string(g.window));
        if (title.find(want) != std::string::npos) break;
        sleep_s(0.05);
    }
    return title;
}

TEST_F(BotWindow, F8SeatsTheComputerAsPlayerTwoAndItPlaysTheMatch) {
    WindowGame g;
    std::string error;
    std::string folder = e2e_folder(true);
    write_file(folder + "/host.ini", "border = 000000\n");
    ASSERT_TRUE(g.start_in(x, folder, {"BLIP_RECORD=run.rec"}, error)) << error;
    sleep_s(1.0);
    // The logo and the title are the 256-colour screens where F8 acts.
    g.key("F8");
    EXPECT_NE(wait_title_text(g, "vs computer (easy)", 5).find("BLIP - vs computer (easy)"), std::string::npos);
    g.key("F8");
    EXPECT_NE(wait_title_text(g, "vs computer (normal)", 5).find("BLIP - vs computer (normal)"), std::string::npos);
    sleep_s(0.5);
    EXPECT_NE(read_file(g.dir + "/host.ini").find("computer = normal"), std::string::npos) << read_file(g.dir + "/host.ini");
    // Past the logo (a key ends it), then a match: a few seconds of it.
    sleep_s(3.0);
    g.key("space");
    sleep_s(1.5);
    g.key("space");
    sleep_s(6.0);
    ASSERT_TRUE(g.close_message());
    ASSERT_TRUE(g.wait_end(10));
    std::string bytes = read_file(g.dir + "/run.rec");
    Recording rec;
    ASSERT_TRUE(recording_parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), rec, error)) << error;
    int keypad = 0;
    for (const RecordedEvent& e : rec.events)
        if (e.kind == RecordedEvent::KEY && ((e.scan >= 0x4F && e.scan <= 0x51 && !e.e0) || (e.scan == 0x1C && e.e0)))
            ++keypad;
    EXPECT_GT(keypad, 4) << "the computer played player 2's keys";
}

}  // namespace
