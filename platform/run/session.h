// Two players on two machines (BLIP_HOST=[ADDRESS:]PORT, BLIP_JOIN=HOST:PORT): the
// machines start from the same state and apply the same inputs at the same
// machine times, so they show the same game (lockstep).
//
// Each side's inputs are stamped with its machine time plus the input delay
// and sent; both machines apply an input at the first machine step at or
// after its stamp. A machine steps at time T only once the other side has
// promised (its watermark) to send nothing stamped at T or earlier. The
// protocol is in net.h.
#pragma once

#include "platform/core/machine.h"
#include "platform/run/recording.h"

#include <cstdint>
#include <string>

// BLIP_HOST or BLIP_JOIN is set.
bool session_requested();
// Before the host is made. The host listens, waits for the other player (a
// connection that does not answer its START is dropped and counted) and
// sends what makes the run identical; the joiner connects, checks that and
// takes the host's machine settings into cfg. False with error when the
// session cannot start (exit status 2).
bool session_open(MachineConfig& cfg, int argc, char** argv, std::string& error);
// While the host waits for the other player, about every 100 ms: the lines
// the other player joins with ("BLIP_JOIN=ADDRESS:PORT", one a line). The
// window host shows them; false gives up waiting. Unset: the terminal only.
extern bool (*session_waiting_hook)(const std::string& joins);
// After the host is made: the joiner moves into its private folder; both
// measure the round trip, choose the input delay, and start together.
bool session_ready(std::string& error);
// After power-on: the joiner takes the host's program environment and
// arguments; both clocks start.
void session_begin(int& argc, char**& argv);

bool session_active();
// The joiner's run: everything it writes stays in its private folder, it
// never changes folder or runs a program.
bool session_private();
// Where a session records: BLIP_RECORD's path (from the folder the run
// started in), or else a temporary file of its own that is kept beside the
// player only when the machines disagree.
std::string session_recording_path(const char* record_path);

// The funnel's side: an input from this side's host, applied on both
// machines after the input delay.
void session_input(RecordedEvent e);
// At every outermost machine step, before the host's poll: messages, the
// digest, the wait for the other side's watermark, pacing to real time.
void session_step(uint64_t now, uint32_t ordinal);
// ... and after it: the inputs of both sides that are due.
void session_step_polled(uint64_t now, uint32_t ordinal);
// The run ends (the program's own end, or stopped from outside). Gives the
// status to exit with.
int session_end(int status, bool outside);
// The joiner's program asks to chain to another program (never done here):
// its run ends here if the host's did.
void session_exec();
// SIGINT or SIGTERM during a session: both sides end.
[[noreturn]] void session_signalled(int sig);
// "playing with 192.0.2.1, input delay 28 ms, round trip 3.1 ms" or
// "waiting for the other player", for the window title.
std::string session_title();
