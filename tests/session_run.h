// For session tests and the benchmark: headless blip machines started side
// by side in folders of their own, a relay between them, and a stand-in
// peer that speaks the protocol by hand (well or badly). Everything stays on
// 127.0.0.1, and every wait has a limit.
#pragma once

#include "platform/run/net.h"

#include <set>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// A script from commands at BIOS ticks: "wait" lines in between. Two
// scripts that must look at the same steps wait the same waits: each gets a
// "wait 0" at the other's ticks (a wait starts at the step it runs in, so
// scripts that wait differently drift apart by a few microseconds).
std::string at_ticks(std::vector<std::pair<int, std::string>> cmds, const std::vector<std::pair<int, std::string>>& other = {});
// A short game from the host's side: the title, and out through the exit
// dialog; the program ends by tick 160 plus later.
std::vector<std::pair<int, std::string>> quick_game(int later = 0);
bool has(const std::string& text, const std::string& part);
// Every "input delay N ms" a side reported, in order.
std::vector<int> delays(const std::string& err);

// A fresh folder with the game's data files and script.txt; removed when
// the test process ends.
std::string session_folder(const std::string& script, const std::vector<std::pair<std::string, std::string>>& files = {});

struct Side {
    std::string dir;
    pid_t pid = -1;
    int out_fd = -1, err_fd = -1;
    std::string out, err;
    int status = -1;  // exit status; 128 + signal; -1 while running or when it had to be killed
    bool timed_out = false;
};

// Starts program (default: the built blip) in dir with BLIP_SCRIPT=script.txt,
// BLIP_CLOCK=10:00:00 and env; nothing else of the test's own environment
// that the machine or the program reads.
bool side_start(Side& s, const std::string& dir, const std::vector<std::string>& env, const std::string& program = "");
// Reads its output until its standard error holds needle (true) or
// timeout_ms pass or it ends (false).
bool side_wait_for(Side& s, const std::string& needle, int timeout_ms);
// Reads everything until it ends; kills it after timeout_ms.
void side_finish(Side& s, int timeout_ms);
void side_kill(Side& s, int sig);
// The port a host says it is on, or 0.
int side_port(const Side& s);

// The relay (tests/relay): started towards host_port with phases
// "AT:DELAY:JITTER:HOLD" in ms; its own port, 0 on failure.
int relay_start(Side& s, int host_port, const std::vector<std::string>& phases);

// A peer written by hand.
struct FakePeer {
    int fd = -1;
    std::string in;
    ~FakePeer();
    bool connect_to(int port);           // as a joiner
    int listen_any();                    // as a host: its port
    bool accept_one(int timeout_ms);
    bool send(const std::string& bytes);
    // The next message, up to timeout_ms; false on a closed link, bad bytes or the time out.
    bool next(NetMessage& m, int timeout_ms);
    // As a joiner: takes START, sends READY, answers PINGs until GO.
    bool join_handshake(NetMessage* start = nullptr);
    // Drops the link with a reset instead of a close.
    void reset();
};

// The data file hashes of the built game, as a host would send them.
std::vector<NetDataFile> game_data_hashes();
// A host's START with those, and no settings files.
NetStart plain_start();
