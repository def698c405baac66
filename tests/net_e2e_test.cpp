// Two headless machines in one game over 127.0.0.1: both players steer and
// fire from their own scripts, and both machines show the same game; the
// same through a relay that makes the link slow, jittery and bursty; and
// every fault ends the session with its message and status on the side that
// survives, within a time limit.
#include "platform/core/machine.h"
#include "platform/run/recording.h"
#include "tests/case_name.h"
#include "tests/e2e.h"
#include "tests/session_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <functional>
#include <map>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// What both machines look at, at the same ticks.
std::vector<std::pair<int, std::string>> looks() {
    return {{190, "screenshot a.png"}, {215, "screenshot b.png"}, {215, "digest b.txt"}, {265, "textshot t.txt"}};
}

// Player 1 on the host: starts a match, thrusts, fires, turns, then goes
// back to the title and quits through the exit dialog.
std::vector<std::pair<int, std::string>> host_commands() {
    auto c = looks();
    c.insert(c.end(), {{120, "down space"}, {121, "up space"}, {165, "down 3"}, {175, "up 3"}, {200, "down 1"}, {206, "up 1"}});
    for (int t = 180; t < 196; t += 2) c.insert(c.end(), {{t, "down 4"}, {t + 1, "up 4"}});
    c.insert(c.end(), {{240, "down esc"}, {241, "up esc"}, {280, "down esc"}, {281, "up esc"}, {290, "down y"},
                       {291, "up y"}, {310, "down space"}, {311, "up space"}, {340, "digest never.txt"}});
    return c;
}

// Player 2 on the joiner, with the keys printed for player 1: the joiner
// sends them as keypad 1, 2, 3 and keypad Enter.
std::vector<std::pair<int, std::string>> joiner_commands() {
    auto c = looks();
    c.insert(c.end(), {{165, "down 3"}, {172, "up 3"}, {178, "down 2"}, {184, "up 2"}});
    for (int t = 181; t < 199; t += 2) c.insert(c.end(), {{t, "down 4"}, {t + 1, "up 4"}});
    c.push_back({340, "digest never.txt"});
    return c;
}

std::string host_script() { return at_ticks(host_commands(), joiner_commands()); }
std::string joiner_script() { return at_ticks(joiner_commands(), host_commands()); }

struct Session {
    Side host, joiner, relay;
};

// A whole game, host and joiner both recording, the joiner through a relay
// with phases when any are given.
Session play(const std::vector<std::string>& phases) {
    Session s;
    std::string hdir = session_folder(host_script());
    std::string jdir = session_folder(joiner_script());
    EXPECT_TRUE(side_start(s.host, hdir, {"BLIP_HOST=0", "BLIP_RECORD=h.rec"}));
    EXPECT_TRUE(side_wait_for(s.host, "waiting for the other player...", 10000)) << s.host.err;
    int port = side_port(s.host);
    if (!phases.empty()) port = relay_start(s.relay, port, phases);
    EXPECT_NE(port, 0);
    EXPECT_TRUE(side_start(s.joiner, jdir, {"BLIP_JOIN=127.0.0.1:" + std::to_string(port), "BLIP_RECORD=j.rec"}));
    side_finish(s.joiner, 60000);
    side_finish(s.host, 10000);
    if (!phases.empty()) side_finish(s.relay, 10000);
    return s;
}

void expect_same_game(const Session& s) {
    const std::string& h = s.host.dir;
    const std::string& j = s.joiner.dir;
    EXPECT_EQ(s.host.status, 0) << s.host.err;
    EXPECT_EQ(s.joiner.status, 0) << s.joiner.err;
    for (const char* f : {"a.png", "b.png", "b.txt", "t.txt"}) {
        ASSERT_TRUE(file_exists(h + "/" + f)) << f << "\n" << s.host.err;
        EXPECT_EQ(read_file(h + "/" + f), read_file(j + "/" + f)) << f << " differs between the machines";
    }
    // The game ended itself on both, at the same step: no script ran out.
    EXPECT_FALSE(file_exists(h + "/never.txt"));
    EXPECT_FALSE(file_exists(j + "/never.txt"));
    // The host's settings files are its own; the joiner's folder is left as it was.
    EXPECT_TRUE(file_exists(h + "/config.ini"));
    // Nothing left in their temporary folders: the joiner's private one is gone.
    EXPECT_TRUE(folder_names(h + "/tmp").empty());
    EXPECT_TRUE(folder_names(j + "/tmp").empty());
    std::set<std::string> jnames = folder_names(j);
    EXPECT_FALSE(jnames.count("config.ini") || jnames.count("blip.cfg") || jnames.count("lpt1.txt"));

    // Player 2's keys reached the host's machine as keypad keys.
    std::string hrec = read_file(h + "/h.rec");
    Recording rec;
    std::string error;
    ASSERT_TRUE(recording_parse(reinterpret_cast<const uint8_t*>(hrec.data()), hrec.size(), rec, error)) << error;
    std::set<std::pair<int, bool>> keys;
    for (const RecordedEvent& e : rec.events)
        if (e.kind == RecordedEvent::KEY) keys.insert({e.scan, e.e0});
    for (std::pair<int, bool> k : {std::pair{0x50, false}, {0x51, false}, {0x1C, true}, {0x04, false}, {0x05, false}})
        EXPECT_TRUE(keys.count(k)) << "no key " << std::hex << k.first << " in the host's recording";

    // Each recording replays to its end, in a folder of either player's files.
    for (const char* name : {"h.rec", "j.rec"}) {
        BlipSetup r;
        r.script = "wait 1\n";
        r.env = {"BLIP_REPLAY=run.rec"};
        r.files = {{"run.rec", read_file((name[0] == 'h' ? h : j) + "/" + name)}};
        BlipRun run = run_blip(r);
        EXPECT_EQ(run.status, 0) << name << ": " << run.err;
        EXPECT_TRUE(has(run.err, "replay matched at tick")) << name << ": " << run.err;
    }
}

TEST(NetE2E, TwoMachinesOnLocalhostPlayTheSameGame) {
    Session s = play({});
    expect_same_game(s);
    EXPECT_TRUE(has(s.host.err, "playing with 127.0.0.1")) << s.host.err;
    EXPECT_TRUE(has(s.joiner.err, "input delay 28 ms")) << s.joiner.err;
}

TEST(NetE2E, ASlowJitteryBurstyLinkPlaysTheSameGameAndTheDelayFollowsIt) {
    // Two seconds clean, then 90 ms of one-way delay with 20 ms of jitter and
    // the first 200 ms of every second held back, then clean again.
    Session s = play({"0:0:0:0", "2000:90:20:200", "8000:0:0:0"});
    expect_same_game(s);
    std::vector<int> d = delays(s.host.err);
    ASSERT_GE(d.size(), 3u) << s.host.err;
    EXPECT_EQ(d.front(), 28);
    EXPECT_GE(*std::max_element(d.begin(), d.end()), 100) << s.host.err;
    EXPECT_LE(d.back(), 40) << "the delay did not come back down\n" << s.host.err;
    // The joiner used the same delays.
    EXPECT_EQ(delays(s.joiner.err), d) << s.joiner.err;
}

// ---- faults ---------------------------------------------------------------------------------------
// A real host that would play for half a minute, and what it says.
struct Hosted {
    Side host;
    int port = 0;
    explicit Hosted(std::vector<std::string> env = {}) {
        env.push_back("BLIP_HOST=0");
        side_start(host, session_folder("wait 100\npress space\nwait 500\n"), env);
        if (side_wait_for(host, "waiting for the other player...", 10000)) port = side_port(host);
    }
};

// A hand-written joiner that lets the host's machine run a while (so that
// the program is under way, its exit handlers in place) before the fault.
bool joined(Hosted& h, FakePeer& p) {
    if (!p.connect_to(h.port) || !p.join_handshake() || !p.send(net_time_bytes(0, 3000000000ull))) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    return true;
}

void drain(FakePeer& p) {
    NetMessage m;
    while (p.next(m, 3000)) {
    }
}

// A real joiner, ended from outside in the middle of the game.
void real_joiner_ended(Hosted& h, int sig) {
    Side j;
    side_start(j, session_folder("wait 1000\n"), {"BLIP_JOIN=127.0.0.1:" + std::to_string(h.port)});
    side_wait_for(j, "playing with", 10000);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    side_kill(j, sig);
    side_finish(j, 5000);
    if (sig == SIGINT) {
        EXPECT_EQ(j.status, 1) << j.err;
        EXPECT_TRUE(has(j.err, "stopped by signal 2")) << j.err;
    }
}

struct Fault {
    const char* name;
    std::function<void(Hosted&)> peer;  // plays the other side against the host
    const char* message;                // on the host's standard error
    int status;
};

const Fault faults[] = {
    {"the joiner killed in the middle", [](Hosted& h) { real_joiner_ended(h, SIGKILL); }, "the other player is gone", 1},
    {"Ctrl-C on the joiner", [](Hosted& h) { real_joiner_ended(h, SIGINT); }, "the other player stopped the game", 1},
    {"the connection reset",
     [](Hosted& h) {
         FakePeer p;
         if (joined(h, p)) p.reset();
     },
     "the connection was reset", 1},
    {"garbage after the start",
     [](Hosted& h) {
         FakePeer p;
         if (joined(h, p)) p.send("\xee\x01\x02\x03 not a message");
         drain(p);
     },
     "a message of unknown type 238", 1},
    {"a message longer than any",
     [](Hosted& h) {
         FakePeer p;
         if (joined(h, p)) p.send(std::string("\x03\x00\x00\x00\x40", 5));
         drain(p);
     },
     "an oversized message (type 3, 1073741824 bytes", 1},
    {"an input for a time already promised",
     [](Hosted& h) {
         FakePeer p;
         RecordedEvent e;
         e.kind = RecordedEvent::KEY, e.scan = 0x39, e.down = true, e.at_ns = 5;
         if (joined(h, p)) p.send(net_event_bytes(e));
         drain(p);
     },
     "an input for a time already promised", 1},
    {"a joiner that answers but never lets the host on",
     [](Hosted& h) {
         FakePeer p;
         if (!joined(h, p)) return;
         for (int i = 0; i < 80 && p.send(net_time_bytes(0, 3000000000ull)); ++i)
             std::this_thread::sleep_for(std::chrono::milliseconds(200));
     },
     "the other player has not moved on for 10 s", 1},
    {"a digest that is not the host's",
     [](Hosted& h) {
         FakePeer p;
         uint8_t zero[16] = {};
         if (joined(h, p)) p.send(net_digest_bytes(18, ns_per_ticks(18) + 1, 0, zero));
         drain(p);
     },
     "the two machines disagree at tick 18", 1},
    {"another protocol version",
     [](Hosted& h) {
         FakePeer p;
         NetMessage m;
         if (p.connect_to(h.port) && p.next(m, 10000)) p.send(net_ready_bytes(99));
         while (p.next(m, 3000)) {
         }
     },
     "the other player speaks session protocol version 99, this program 2", 2},
    {"a joiner that goes silent",
     [](Hosted& h) {
         FakePeer p;
         if (joined(h, p)) std::this_thread::sleep_for(std::chrono::milliseconds(11500));
     },
     "the other player has been silent for 10 s", 1},
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class NetE2EFault : public testing::TestWithParam<Fault> {};

TEST_P(NetE2EFault, EndsTheSessionOnTheHostWithItsMessageAndStatus) {
    const Fault& f = GetParam();
    Hosted h;
    ASSERT_NE(h.port, 0) << h.host.err;
    std::thread peer([&] { f.peer(h); });
    side_finish(h.host, 25000);
    peer.join();
    EXPECT_FALSE(h.host.timed_out) << "the host hung";
    EXPECT_EQ(h.host.status, f.status) << h.host.err;
    EXPECT_TRUE(has(h.host.err, f.message)) << h.host.err;
    // A fault in play: the exit handlers ran, config.ini is written.
    if (f.status == 1) {
        EXPECT_TRUE(file_exists(h.host.dir + "/config.ini")) << h.host.err;
    }
    // Only a disagreement keeps the session's own recording.
    EXPECT_EQ(file_exists(h.host.dir + "/blip-host-disagree.rec"), has(f.message, "disagree"));
}

INSTANTIATE_TEST_SUITE_P(Table, NetE2EFault, testing::ValuesIn(faults), [](const auto& p) { return case_name(p.param.name); });

TEST(NetE2E, CtrlCOnTheHostEndsBothSidesAndTheHostWritesItsSettings) {
    Hosted h;
    ASSERT_NE(h.port, 0) << h.host.err;
    Side j;
    ASSERT_TRUE(side_start(j, session_folder("wait 1000\n"), {"BLIP_JOIN=127.0.0.1:" + std::to_string(h.port)}));
    ASSERT_TRUE(side_wait_for(j, "playing with", 10000)) << j.err;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    side_kill(h.host, SIGINT);
    side_finish(h.host, 10000);
    side_finish(j, 10000);
    EXPECT_EQ(h.host.status, 1) << h.host.err;
    EXPECT_TRUE(has(h.host.err, "stopped by signal 2")) << h.host.err;
    EXPECT_TRUE(file_exists(h.host.dir + "/config.ini")) << "the host's exit handlers did not run";
    EXPECT_EQ(j.status, 1) << j.err;
    EXPECT_TRUE(has(j.err, "the other player stopped the game")) << j.err;
}

TEST(NetE2E, AStalledJoinerIsShownAsWaitingWithinAboutASecond) {
    Hosted h;
    ASSERT_NE(h.port, 0) << h.host.err;
    FakePeer p;
    ASSERT_TRUE(p.connect_to(h.port) && p.join_handshake());
    // Nothing from the joiner: the host waits at the first watermark.
    EXPECT_TRUE(side_wait_for(h.host, "waiting for the other player\n", 3000)) << h.host.err;
    p.reset();
    side_finish(h.host, 10000);
    EXPECT_EQ(h.host.status, 1) << h.host.err;
}

// A host written by hand, and a real joiner that must refuse it or ignore
// what it must not act on; the joiner's folder stays as it was.
TEST(NetE2E, TheJoinerRefusesAStartItCannotPlayAndRunsNothing) {
    struct Case {
        const char* name;
        std::function<void(NetStart&)> change;
        const char* message;
    } cases[] = {
        {"another version", [](NetStart& s) { s.version = 99; }, "the host speaks session protocol version 99, this program 2"},
        {"another machine timing", [](NetStart& s) { s.header.machine_timing = MACHINE_TIMING_VERSION + 1; },
         "the host's machine is not this one's: made on another version of the machine"},
        {"the other memory layout", [](NetStart& s) { s.header.poisoned_layout = !MEM_POISONING; },
         MEM_POISONING ? "made on a plain build, whose memory layout differs" : "made on a sanitizer build, whose memory layout differs"},
        {"other data files", [](NetStart& s) { s.data[0].sha[0] ^= 1; }, "other data files: vant.lcr differs"},
        {"a data file the joiner lacks", [](NetStart& s) { s.data[4].name = "bpttl002.lcr"; },
         "a data file bpttl002.lcr that this program does not read"},
        {"a settings file with a path", [](NetStart& s) { s.header.files[0].name = "../blip.cfg"; },
         "a settings file that is not blip.cfg or config.ini"},
        {"a data file with a path", [](NetStart& s) { s.data[1].name = "/etc/passwd"; }, "not a plain file name"},
        {"a settings file too large", [](NetStart& s) { s.header.files[1].present = true, s.header.files[1].content.assign(70000, 'x'); },
         "config.ini larger than 64 KB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePeer host;
        int port = host.listen_any();
        ASSERT_NE(port, 0);
        std::string jdir = session_folder("wait 100\n");
        std::set<std::string> before = folder_names(jdir);
        Side j;
        ASSERT_TRUE(side_start(j, jdir, {"BLIP_JOIN=127.0.0.1:" + std::to_string(port)}));
        ASSERT_TRUE(host.accept_one(10000));
        NetStart st = plain_start();
        c.change(st);
        host.send(net_start_bytes(st));
        NetMessage m;
        bool refused = host.next(m, 10000) && m.type == NET_REFUSE;
        side_finish(j, 15000);
        EXPECT_FALSE(j.timed_out);
        EXPECT_EQ(j.status, 2) << j.err;
        EXPECT_TRUE(has(j.err, c.message)) << j.err;
        EXPECT_TRUE(refused) << "the host was not told why";
        if (refused) {
            EXPECT_TRUE(has(m.text, c.message)) << m.text;
        }
        EXPECT_EQ(folder_names(jdir), before);
        EXPECT_TRUE(folder_names(jdir + "/tmp").empty());
    }
}

TEST(NetE2E, OtherDataFilesAreNamedOnBothSidesBeforeTheStart) {
    Hosted h;
    ASSERT_NE(h.port, 0) << h.host.err;
    std::string jdir = session_folder("wait 100\n");
    write_file(jdir + "/bpsfx.dbk", read_file(jdir + "/bpsfx.dbk") + "x");
    Side j;
    ASSERT_TRUE(side_start(j, jdir, {"BLIP_JOIN=127.0.0.1:" + std::to_string(h.port)}));
    side_finish(j, 15000);
    side_finish(h.host, 15000);
    EXPECT_EQ(j.status, 2) << j.err;
    EXPECT_EQ(h.host.status, 2) << h.host.err;
    EXPECT_TRUE(has(j.err, "bpsfx.dbk differs")) << j.err;
    EXPECT_TRUE(has(h.host.err, "the other player refused: other data files: bpsfx.dbk differs")) << h.host.err;
}

TEST(NetE2E, TheHostsChainAndFolderAreNotActedOnByTheJoiner) {
    // The chained program notes the folder it ran in.
    std::string tools = session_folder("");
    std::string marker = tools + "/ran.txt";
    std::string chain = tools + "/chain.sh";
    write_file(chain, "#!/bin/sh\npwd >> " + marker + "\n");
    chmod(chain.c_str(), 0755);
    std::string hdir = session_folder(at_ticks(quick_game()));
    Side host;
    ASSERT_TRUE(side_start(host, hdir, {"BLIP_HOST=0", "AB_CHAIN=" + chain, "AB_CHDIR=" + tools}));
    ASSERT_TRUE(side_wait_for(host, "waiting for the other player...", 10000)) << host.err;
    std::string jdir = session_folder(at_ticks({{400, "wait 1"}}, quick_game()));
    std::set<std::string> before = folder_names(jdir);
    Side j;
    ASSERT_TRUE(side_start(j, jdir, {"BLIP_JOIN=localhost:" + std::to_string(side_port(host))}));
    side_finish(j, 30000);
    side_finish(host, 10000);
    EXPECT_EQ(j.status, 0) << j.err;
    EXPECT_EQ(host.status, 0) << host.err;
    EXPECT_TRUE(has(j.err, "the host sets AB_CHDIR and AB_CHAIN; the joiner ignores them")) << j.err;
    EXPECT_EQ(read_file(marker), tools + "\n") << "the chain ran other than once, on the host, in AB_CHDIR";
    EXPECT_EQ(folder_names(jdir), before);
    EXPECT_TRUE(folder_names(jdir + "/tmp").empty());
    EXPECT_TRUE(folder_names(hdir + "/tmp").empty()) << "the session's own recording was left behind";
}

// A host written by hand that plays along, then says the machines differ:
// the joiner ends with the message, and keeps its recording of the game
// beside it (made without BLIP_RECORD), which replays.
TEST(NetE2E, TheJoinerEndsOnADisagreementAndKeepsItsRecording) {
    FakePeer host;
    int port = host.listen_any();
    ASSERT_NE(port, 0);
    Side j;
    ASSERT_TRUE(side_start(j, session_folder("wait 200\n"), {"BLIP_JOIN=127.0.0.1:" + std::to_string(port)}));
    ASSERT_TRUE(host.accept_one(10000));
    NetStart st = plain_start();
    st.header.environment = {"BLASTER=A220 I5 D1 T3"};
    NetMessage m;
    uint8_t zero[16] = {};
    ASSERT_TRUE(host.send(net_start_bytes(st)) && host.next(m, 10000) && m.type == NET_READY);
    ASSERT_TRUE(host.send(net_go_bytes(28000, 100) + net_time_bytes(0, 5000000000ull) +
                          net_digest_bytes(18, ns_per_ticks(18) + 1, 0, zero)));
    drain(host);
    side_finish(j, 15000);
    EXPECT_EQ(j.status, 1) << j.err;
    EXPECT_TRUE(has(j.err, "the two machines disagree at tick 18")) << j.err;
    EXPECT_TRUE(has(j.err, "recording of the game is kept as blip-join-disagree.rec")) << j.err;
    BlipSetup r;
    r.script = "wait 1\n";
    r.env = {"BLIP_REPLAY=run.rec"};
    r.files = {{"run.rec", read_file(j.dir + "/blip-join-disagree.rec")}};
    BlipRun run = run_blip(r);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(has(run.err, "replay matched at tick")) << run.err;
}

TEST(NetE2E, AJoinerThatCannotReachTheHostStopsBeforeTheStart) {
    FakePeer closed;
    int port = closed.listen_any();  // a port nobody will accept on once closed
    ::close(closed.fd);
    closed.fd = -1;
    struct {
        std::string join, message;
    } cases[] = {
        {"nonsense", "BLIP_JOIN: expected HOST:PORT, got 'nonsense'"},
        {"127.0.0.1:0", "expected a port from 1 to 65535"},
        {"::1:5000", "an IPv6 address goes in brackets"},
        {"127.0.0.1:" + std::to_string(port), "cannot reach 127.0.0.1 port"},
        {"[::1]:" + std::to_string(port), "cannot reach"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.join);
        Side j;
        ASSERT_TRUE(side_start(j, session_folder("wait 10\n"), {"BLIP_JOIN=" + c.join}));
        side_finish(j, 15000);
        EXPECT_EQ(j.status, 2) << j.err;
        EXPECT_TRUE(has(j.err, c.message)) << j.err;
    }
}

TEST(NetE2E, AHostOverIPv6PlaysWithAJoinerOnOne) {
    Side host, j;
    auto game = quick_game();
    game.push_back({125, "digest d.txt"});
    ASSERT_TRUE(side_start(host, session_folder(at_ticks(game)), {"BLIP_HOST=0"}));
    ASSERT_TRUE(side_wait_for(host, "waiting for the other player...", 10000)) << host.err;
    ASSERT_TRUE(side_start(j, session_folder(at_ticks({{125, "digest d.txt"}, {400, "wait 1"}}, game)),
                           {"BLIP_JOIN=[::1]:" + std::to_string(side_port(host))}));
    side_finish(j, 30000);
    side_finish(host, 10000);
    if (has(j.err, "cannot reach")) GTEST_SKIP() << "no IPv6 loopback here";
    EXPECT_EQ(j.status, 0) << j.err;
    EXPECT_EQ(host.status, 0) << host.err;
    EXPECT_TRUE(has(host.err, "[::1] joined")) << host.err;
    EXPECT_EQ(read_file(host.dir + "/d.txt"), read_file(j.dir + "/d.txt"));
}

}  // namespace
