// Sessions as the internet treats them: strangers knock at the host's port,
// a machine is stopped for seconds, a key is changed on the way, a host
// goes before the start or never confirms the end. Two headless machines
// (or one and a peer written by hand) on 127.0.0.1 only, every wait bounded.
#include "platform/core/machine.h"
#include "platform/run/recording.h"
#include "platform/run/replay.h"
#include "tests/case_name.h"
#include "tests/e2e.h"
#include "tests/session_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The joiner's script: nothing of its own until the host's game ends it.
std::string joiner_waits(const std::vector<std::pair<int, std::string>>& host, std::vector<std::pair<int, std::string>> own = {}) {
    own.push_back({400, "wait 1"});
    return at_ticks(own, host);
}

// Real time a file was last written, in seconds.
double written_s(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return -1;
    return double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
}

// A process id that is no longer alive.
pid_t dead_pid() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

TEST(NetInternet, StrayConnectionsAreDroppedAndCountedAndThePlayerWhoJoinsPlays) {
    Side host;
    auto game = quick_game();
    ASSERT_TRUE(side_start(host, session_folder(at_ticks(game)), {"BLIP_HOST=127.0.0.1:0"}));
    ASSERT_TRUE(side_wait_for(host, "waiting for the other player...", 10000)) << host.err;
    int port = side_port(host);
    // Listening on the address named, and only that one is given out.
    EXPECT_TRUE(has(host.err, "joins with\n  BLIP_JOIN=127.0.0.1:" + std::to_string(port) + "\nwaiting")) << host.err;

    FakePeer silent, web, late;
    ASSERT_TRUE(silent.connect_to(port));
    {
        FakePeer scanner;  // connects and closes at once
        ASSERT_TRUE(scanner.connect_to(port));
    }
    ASSERT_TRUE(web.connect_to(port) && web.send("GET / HTTP/1.0\r\n\r\n"));
    EXPECT_TRUE(side_wait_for(host, "2 so far", 5000)) << host.err;
    EXPECT_TRUE(side_wait_for(host, "(it was silent for 10 s); 3 so far", 13000)) << host.err;
    ASSERT_TRUE(late.connect_to(port));
    sleep_ms(200);

    Side j;
    ASSERT_TRUE(side_start(j, session_folder(joiner_waits(game)), {"BLIP_JOIN=127.0.0.1:" + std::to_string(port)}));
    side_finish(j, 30000);
    side_finish(host, 10000);
    EXPECT_EQ(host.status, 0) << host.err;
    EXPECT_EQ(j.status, 0) << j.err;
    for (const char* why : {"(it closed)", "(it does not speak the game's protocol)", "(the other player took the seat); 4 so far"})
        EXPECT_TRUE(has(host.err, std::string("dropped a connection from 127.0.0.1 that did not join ") + why)) << host.err;
    EXPECT_TRUE(has(host.err, "blip: session: 127.0.0.1 joined")) << host.err;
}

TEST(NetInternet, AHostAddressThatCannotBeUsedIsRefused) {
    struct {
        const char* value;
        const char* message;
    } cases[] = {
        {"127.0.0.1", "BLIP_HOST: expected a port from 0 to 65535 or ADDRESS:PORT, got '127.0.0.1'"},
        {"127.0.0.1:", "expected a port from 0 to 65535"},
        {"[::1]:65536", "expected a port from 0 to 65535"},
        {"::1:5000", "an IPv6 address goes in brackets"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.value);
        Side h;
        ASSERT_TRUE(side_start(h, session_folder("wait 10\n"), {std::string("BLIP_HOST=") + c.value}));
        side_finish(h, 10000);
        EXPECT_EQ(h.status, 2) << h.err;
        EXPECT_TRUE(has(h.err, c.message)) << h.err;
    }
}

// One side is stopped for 3 s in the middle of a game, on a link with a
// round trip of 120 ms (so that a probe of the round trip is always on its
// way when the stop comes). The lost seconds are not played in a burst:
// from the stall on, both machines go on at the pace of real time, and the
// input delay stays what the link needs.
struct Stall {
    const char* name;
    bool host;  // which side is stopped
};

class NetStall : public testing::TestWithParam<Stall> {};

TEST_P(NetStall, IsFollowedByPlayAtTheNormalPace) {
    // Marks at ticks 40, 150 and 180; the stop comes soon after the first.
    std::vector<std::pair<int, std::string>> marks = {{40, "digest m1.txt"}, {150, "digest m2.txt"}, {180, "digest m3.txt"}};
    auto game = quick_game(60);
    game.insert(game.end(), marks.begin(), marks.end());
    Side host, j, relay;
    ASSERT_TRUE(side_start(host, session_folder(at_ticks(game)), {"BLIP_HOST=0"}));
    ASSERT_TRUE(side_wait_for(host, "waiting for the other player...", 10000)) << host.err;
    int port = relay_start(relay, side_port(host), {"0:60:0:0"});
    ASSERT_NE(port, 0);
    ASSERT_TRUE(side_start(j, session_folder(joiner_waits(game, marks)), {"BLIP_JOIN=127.0.0.1:" + std::to_string(port)}));
    Side& victim = GetParam().host ? host : j;
    for (int i = 0; i < 300 && !file_exists(victim.dir + "/m1.txt"); ++i) sleep_ms(20);
    ASSERT_TRUE(file_exists(victim.dir + "/m1.txt"));
    sleep_ms(300);
    side_kill(victim, SIGSTOP);
    sleep_ms(3000);
    side_kill(victim, SIGCONT);
    side_finish(j, 30000);
    side_finish(host, 10000);
    side_finish(relay, 10000);
    EXPECT_EQ(host.status, 0) << host.err;
    EXPECT_EQ(j.status, 0) << j.err;
    for (const Side* side : {&host, &j}) {
        SCOPED_TRACE(side == &host ? "host" : "joiner");
        const std::string& d = side->dir;
        double stalled = written_s(d + "/m2.txt") - written_s(d + "/m1.txt");
        double after = written_s(d + "/m3.txt") - written_s(d + "/m2.txt");
        double stalled_machine = double(ns_per_ticks(110)) / 1e9, after_machine = double(ns_per_ticks(30)) / 1e9;
        EXPECT_GE(stalled, stalled_machine + 2.5) << "the stopped seconds were made up in a burst";
        EXPECT_GT(after, after_machine - 0.3) << "not at the pace of real time after the stall";
        EXPECT_LT(after, after_machine + 0.6) << "not at the pace of real time after the stall";
        EXPECT_EQ(read_file(d + "/m3.txt"), read_file(host.dir + "/m3.txt"));
    }
    std::vector<int> d = delays(host.err);
    ASSERT_FALSE(d.empty());
    EXPECT_LE(*std::max_element(d.begin(), d.end()), 120) << "the stop was taken for a slow link\n" << host.err;
    EXPECT_EQ(delays(j.err), d);
}

INSTANTIATE_TEST_SUITE_P(Table, NetStall, testing::Values(Stall{"the host stopped", true}, Stall{"the joiner stopped", false}),
                         [](const auto& p) { return case_name(p.param.name); });

TEST(NetInternet, ASideStoppedLongerThanTheOtherWaitsIsToldWhyTheGameEnded) {
    Side host, j;
    ASSERT_TRUE(side_start(host, session_folder("wait 1000\n"), {"BLIP_HOST=0"}));
    ASSERT_TRUE(side_wait_for(host, "waiting for the other player...", 10000)) << host.err;
    ASSERT_TRUE(side_start(j, session_folder("wait 1000\n"), {"BLIP_JOIN=127.0.0.1:" + std::to_string(side_port(host))}));
    ASSERT_TRUE(side_wait_for(j, "playing with", 10000)) << j.err;
    sleep_ms(500);
    side_kill(j, SIGSTOP);
    side_finish(host, 15000);
    side_kill(j, SIGCONT);
    side_finish(j, 10000);
    EXPECT_EQ(host.status, 1) << host.err;
    EXPECT_TRUE(has(host.err, "for 10 s")) << host.err;
    EXPECT_EQ(j.status, 1) << j.err;
    EXPECT_TRUE(has(j.err, "blip: session: this machine was silent for 1")) << j.err;
    EXPECT_TRUE(has(j.err, " s (it was stopped or suspended), and the other player gave up on it")) << j.err;
}

TEST(NetInternet, ATamperedKeyIsLocatedToTheTickItChanged) {
    Side host, j, relay;
    std::vector<std::pair<int, std::string>> keys = {{60, "down 1"}, {64, "up 1"}};
    ASSERT_TRUE(side_start(host, session_folder(at_ticks({{400, "wait 1"}}, keys)), {"BLIP_HOST=0", "BLIP_RECORD=h.rec"}));
    ASSERT_TRUE(side_wait_for(host, "waiting for the other player...", 10000)) << host.err;
    int port = relay_start(relay, side_port(host), {"tamper"});
    ASSERT_NE(port, 0);
    ASSERT_TRUE(side_start(j, session_folder(joiner_waits({}, keys)), {"BLIP_JOIN=127.0.0.1:" + std::to_string(port)}));
    side_finish(j, 30000);
    side_finish(host, 10000);
    side_finish(relay, 10000);
    EXPECT_EQ(host.status, 1) << host.err;
    EXPECT_EQ(j.status, 1) << j.err;
    // The joiner's keypad 1 (4F) reached the host as 4E: the first tick
    // whose digest can show it is the one after the step it was applied at.
    std::string bytes = read_file(host.dir + "/h.rec");
    Recording rec;
    std::string error;
    ASSERT_TRUE(recording_parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), rec, error)) << error;
    auto e = std::find_if(rec.events.begin(), rec.events.end(),
                          [](const RecordedEvent& r) { return r.kind == RecordedEvent::KEY && r.scan == 0x4E; });
    ASSERT_NE(e, rec.events.end()) << "the relay changed no key";
    std::string message = "the two machines disagree at tick " + std::to_string(ticks_of_ns(e->at_ns) + 1) + "\n";
    EXPECT_TRUE(has(host.err, message)) << message << host.err;
    EXPECT_TRUE(has(j.err, message)) << message << j.err;
}

// A host written by hand that plays along but never confirms the end.
TEST(NetInternet, AJoinerWhoseHostNeverConfirmsTheEndSaysSo) {
    FakePeer host;
    int port = host.listen_any();
    ASSERT_NE(port, 0);
    Side j;
    ASSERT_TRUE(side_start(j, session_folder(at_ticks(quick_game())), {"BLIP_JOIN=127.0.0.1:" + std::to_string(port)}));
    ASSERT_TRUE(host.accept_one(10000));
    NetStart st = plain_start();
    NetMessage m;
    ASSERT_TRUE(host.send(net_start_bytes(st)) && host.next(m, 10000) && m.type == NET_READY);
    ASSERT_TRUE(host.send(net_go_bytes(28000, 100) + net_time_bytes(0, 60000000000ull)));
    // Alive until the joiner's end, silent about its own.
    for (int i = 0; i < 150 && host.send(net_time_bytes(0, 60000000000ull)); ++i)
        while (host.next(m, 100)) {
        }
    side_finish(j, 15000);
    EXPECT_EQ(j.status, 0) << j.err;
    EXPECT_TRUE(has(j.err, "blip: session: the other player's machine never confirmed the end")) << j.err;
}

// A host written by hand lowers the delay from a second to 28 ms; a tap
// of ESC made soon after (one tick long) still reaches the machine as a
// down and an up a game frame apart at least, not squeezed into one step.
TEST(NetInternet, ATapAfterTheDelayFellIsNotSqueezedIntoOneStep) {
    FakePeer host;
    int port = host.listen_any();
    ASSERT_NE(port, 0);
    Side j;
    ASSERT_TRUE(side_start(j, session_folder(at_ticks({{20, "down esc"}, {21, "up esc"}, {40, "wait 1"}})),
                           {"BLIP_JOIN=127.0.0.1:" + std::to_string(port), "BLIP_RECORD=j.rec"}));
    ASSERT_TRUE(host.accept_one(10000));
    NetMessage m;
    ASSERT_TRUE(host.send(net_start_bytes(plain_start())) && host.next(m, 10000) && m.type == NET_READY);
    ASSERT_TRUE(host.send(net_go_bytes(1000000, 100) + net_delay_bytes(1000000000ull, 28000) +
                          net_time_bytes(0, 60000000000ull)));
    while (host.next(m, 3000)) {
    }
    side_finish(j, 15000);
    std::string bytes = read_file(j.dir + "/j.rec");
    Recording rec;
    std::string error;
    ASSERT_TRUE(recording_parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), rec, error)) << error << j.err;
    std::vector<uint64_t> esc;
    for (const RecordedEvent& e : rec.events)
        if (e.kind == RecordedEvent::KEY && e.scan == 0x01) esc.push_back(e.at_ns);
    ASSERT_EQ(esc.size(), 2u) << j.err;
    EXPECT_GE(esc[1] - esc[0], 28000000u) << "the tap was squeezed";
}

// The host goes at each point of the start; the joiner's private folder
// goes with it, and the folders and recordings dead runs left in its
// TMPDIR go at its start.
TEST(NetInternet, TheJoinersPrivateFolderIsRemovedOnEveryPathOutOfTheStart) {
    struct Case {
        const char* name;
        std::function<void(FakePeer&)> host;  // after START
        const char* message;
    } cases[] = {
        {"the host closes", [](FakePeer& h) { ::close(h.fd), h.fd = -1; }, "the other player"},
        {"the host resets", [](FakePeer& h) { sleep_ms(100), h.reset(); }, "the other player"},
        {"the host resets after READY",
         [](FakePeer& h) {
             NetMessage m;
             h.next(m, 10000);
             h.reset();
         },
         "the other player is gone"},
        {"the host sends no GO",
         [](FakePeer& h) {
             NetMessage m;
             h.next(m, 10000);
             h.send(net_time_bytes(0, 1));
             h.next(m, 3000);
         },
         "the host sent an unexpected message before the start"},
    };
    std::string dead = std::to_string(dead_pid()), live = std::to_string(getpid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string jdir = session_folder("wait 100\n");
        std::string tmp = jdir + "/tmp/";
        mkdir((tmp + "blip-session-" + dead + "-a1b2c3").c_str(), 0700);
        write_file(tmp + "blip-session-" + dead + "-a1b2c3/config.ini", "x");
        mkdir((tmp + "blip-session-" + dead + "-g7h8i9").c_str(), 0700);  // a session's own recording's
        write_file(tmp + "blip-session-" + dead + "-g7h8i9/session.rec", "x");
        mkdir((tmp + "blip-session-" + live + "-d4e5f6").c_str(), 0700);
        // A run in another PID namespace: its id is nobody's here, but it
        // holds its folder's lock.
        std::string elsewhere = "blip-session-" + dead + "-j0k1l2";
        mkdir((tmp + elsewhere).c_str(), 0700);
        int held = open((tmp + elsewhere).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        write_file(tmp + "blip-session-notes.txt", "x");
        FakePeer host;
        int port = host.listen_any();
        ASSERT_NE(port, 0);
        Side j;
        ASSERT_TRUE(side_start(j, jdir, {"BLIP_JOIN=127.0.0.1:" + std::to_string(port)}));
        ASSERT_TRUE(host.accept_one(10000));
        NetStart st = plain_start();
        ASSERT_TRUE(host.send(net_start_bytes(st)));
        c.host(host);
        side_finish(j, 15000);
        EXPECT_EQ(j.status, 2) << j.err;
        EXPECT_TRUE(has(j.err, c.message)) << j.err;
        std::set<std::string> left = {"blip-session-" + live + "-d4e5f6", elsewhere, "blip-session-notes.txt"};
        EXPECT_EQ(folder_names(jdir + "/tmp"), left);
        close(held);
    }
}

}  // namespace
