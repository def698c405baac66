// The window host's own files, host.ini and screenshots/, live in the
// player's folder in every role (a replay runs in a private folder, and so
// does a session's joiner), and are written without following what someone
// left at their names.
#include "tests/e2e.h"
#include "tests/session_run.h"
#include "tests/window_x.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <set>
#include <string>

namespace {

// Waits until the window's title holds what, or 5 s; the title then.
std::string await_title(const WindowGame& game, const std::string& what) {
    std::string title;
    for (double until = now_s() + 5; now_s() < until; sleep_s(0.02)) {
        title = game.title();
        if (title.find(what) != std::string::npos) break;
    }
    return title;
}

class WindowFiles : public XServerTest {
protected:
    // With "border = FF0000" in the player's host.ini: the border shows it
    // (in a wide window), then a screenshot and fullscreen on.
    void use_the_players_files() {
        sleep_s(1.0);
        ASSERT_TRUE(g.resize(1000, 500));
        sleep_s(0.5);
        std::vector<uint32_t> px;
        ASSERT_TRUE(g.pixels(px));
        ASSERT_FALSE(px.empty());
        EXPECT_EQ(px[0] & 0xFFFFFF, 0xFF0000u) << "the border of the player's host.ini";
        g.key("Print");
        std::string title = await_title(g, "screenshot saved");
        EXPECT_NE(title.find("screenshot saved: screenshots/blip-"), std::string::npos) << title;
        g.key("alt+Return");
        sleep_s(0.5);
    }
    WindowGame g;  // ends before the server does
};

TEST_F(WindowFiles, AReplayReadsAndKeepsThePlayersHostIniAndScreenshots) {
    BlipSetup prepare;
    prepare.script = "wait 120\n";  // about 6.6 s of play to replay
    prepare.env = {"BLIP_RECORD=run.rec"};
    BlipRun folder = run_blip(prepare);
    ASSERT_EQ(folder.status, 124) << folder.err;
    write_file(folder.dir + "/host.ini", "border = FF0000\n");
    std::string error;
    ASSERT_TRUE(g.start_in(x, folder.dir, {"BLIP_REPLAY=run.rec"}, error)) << error;
    use_the_players_files();
    ASSERT_TRUE(g.wait_end(20)) << "the replay ends with the recording";
    EXPECT_EQ(g.status, 124) << read_file(folder.dir + "/err.txt");  // as the recorded run ended
    std::set<std::string> shots = folder_names(folder.dir + "/screenshots");
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(read_file(folder.dir + "/screenshots/" + *shots.begin()).substr(1, 3), "PNG");
    std::string ini = read_file(folder.dir + "/host.ini");
    EXPECT_NE(ini.find("fullscreen = 1"), std::string::npos) << ini;
    EXPECT_NE(ini.find("border = FF0000"), std::string::npos) << ini;
}

// The joining side of a session plays in a private folder too.
TEST_F(WindowFiles, TheJoinerReadsAndKeepsThePlayersHostIniAndScreenshots) {
    Side host;
    ASSERT_TRUE(side_start(host, session_folder("wait 2000\n"), {"BLIP_HOST=0"}));
    ASSERT_TRUE(side_wait_for(host, "waiting for the other player...", 10000)) << host.err;
    std::string dir = session_folder("");
    write_file(dir + "/host.ini", "border = FF0000\n");
    std::string error;
    ASSERT_TRUE(g.start_in(x, dir, {"BLIP_JOIN=127.0.0.1:" + std::to_string(side_port(host))}, error)) << error;
    use_the_players_files();
    ASSERT_TRUE(g.close_message());
    ASSERT_TRUE(g.wait_end(20));
    side_finish(host, 10000);
    EXPECT_EQ(folder_names(dir + "/screenshots").size(), 1u);
    EXPECT_NE(read_file(dir + "/host.ini").find("fullscreen = 1"), std::string::npos) << read_file(dir + "/host.ini");
}

TEST_F(WindowFiles, LinksAtTheirNamesAreNeverFollowed) {
    std::string error;
    ASSERT_TRUE(g.start(x, "", "", error)) << error;
    std::string outside = g.dir + "/outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    write_file(outside + "/notes", "someone's notes");
    ASSERT_EQ(symlink((outside + "/notes").c_str(), (g.dir + "/host.ini").c_str()), 0);
    // Every name a screenshot of the next seconds could take first: a link
    // to a file that is not there.
    ASSERT_EQ(mkdir((g.dir + "/screenshots").c_str(), 0755), 0);
    std::time_t now = std::time(nullptr);
    for (std::time_t t = now; t < now + 20; ++t) {
        std::tm tm{};
        localtime_r(&t, &tm);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
        std::string name = g.dir + "/screenshots/blip-" + stamp + ".png";
        ASSERT_EQ(symlink((outside + "/shot-" + stamp).c_str(), name.c_str()), 0);
    }
    sleep_s(1.5);
    g.key("F12");
    std::string title = await_title(g, "not kept");
    EXPECT_NE(title.find("scaling: integer, not kept: cannot write " + g.dir + "/host.ini: not a regular file (a link)"),
              std::string::npos)
        << title;
    g.key("Print");
    title = await_title(g, "screenshot saved");
    EXPECT_NE(title.find("screenshot saved: screenshots/blip-"), std::string::npos) << title;
    EXPECT_NE(title.find("-1.png"), std::string::npos) << title;
    ASSERT_TRUE(g.close_message());
    ASSERT_TRUE(g.wait_end(5));
    EXPECT_EQ(read_file(outside + "/notes"), "someone's notes");
    EXPECT_EQ(folder_names(outside), (std::set<std::string>{"notes"}));
    struct stat st;
    ASSERT_EQ(lstat((g.dir + "/host.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    size_t pictures = 0;
    for (const std::string& n : folder_names(g.dir + "/screenshots"))
        pictures += lstat((g.dir + "/screenshots/" + n).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    EXPECT_EQ(pictures, 1u);
}

// A folder or a FIFO at host.ini: read as no settings (a FIFO never holds
// the window up), and a new setting is not kept, with why.
TEST_F(WindowFiles, AFolderOrAFifoAtHostIniIsPassedOver) {
    struct Case {
        const char* kind;
        int (*plant)(const char* path);
        bool (*still)(mode_t mode);
    } cases[] = {
        {"a folder", [](const char* p) { return mkdir(p, 0755); }, [](mode_t m) { return S_ISDIR(m); }},
        {"a FIFO", [](const char* p) { return mkfifo(p, 0644); }, [](mode_t m) { return S_ISFIFO(m); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::string dir = e2e_folder(true), ini = dir + "/host.ini";
        ASSERT_EQ(c.plant(ini.c_str()), 0);
        WindowGame game;
        std::string error;
        ASSERT_TRUE(game.start_in(x, dir, {}, error)) << error;
        sleep_s(1.0);
        game.key("F12");
        std::string title = await_title(game, "not kept");
        EXPECT_NE(title.find("not kept: cannot write " + ini + ": not a regular file (" + c.kind + ")"), std::string::npos)
            << title;
        ASSERT_TRUE(game.close_message());
        ASSERT_TRUE(game.wait_end(5));
        struct stat st;
        ASSERT_EQ(lstat(ini.c_str(), &st), 0);
        EXPECT_TRUE(c.still(st.st_mode));
    }
}

}  // namespace
