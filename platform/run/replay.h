// Recording and replaying runs. Everything that reaches the machine from
// outside goes through the input funnel (input.cpp), which applies it at the
// machine time of the current step and, under BLIP_RECORD, writes it down
// (record.cpp); under BLIP_REPLAY the funnel is fed from a recording instead
// (replay.cpp), in a private folder the run may write to.
#pragma once

#include "platform/core/machine.h"
#include "platform/run/recording.h"

#include <cstdint>
#include <string>

// ---- the input funnel (input.cpp) --------------------------------------------------
// Hosts call these from their poll: the input is applied now, at the machine
// time of this step. During a replay the host's own input is not taken.
void input_key(uint8_t scan, bool e0, bool down);
void input_mouse_move(int x, int y);
void input_mouse_button(int button, bool down);
void input_release_all();
// The window was closed: the program ends as at a normal end, once it has
// interrupts enabled (not inside a handler or a cli section), or after
// CLOSE_GRACE_NS of machine time.
void input_close();
constexpr uint64_t CLOSE_GRACE_NS = 150000000ull;

// A replay applies a recorded input through here.
void input_apply(const RecordedEvent& e);

// How many inputs the funnel has applied since power-on.
uint64_t input_count();

// machine_step runs these at every outermost step, before and after the
// host's poll.
void input_step();
void input_step_polled();
// The machine time before which input_step and input_step_polled have
// nothing to do (the next checkpoint to record, the replay's next record);
// 0 at every step (a session, a signal, a close waiting).
uint64_t input_quiet_until();
// The run is stopped from outside the program (the script ran out, a
// signal): the recording's end says so, and a replay stops there too.
[[noreturn]] void input_stop(int status);
// machine_halt: the run ends with status; gives the status to exit with.
int input_end(int status);
// The time and ordinal of the current step: what a record made now carries.
void input_now(uint64_t& at_ns, uint32_t& ordinal);
// SIGINT and SIGTERM end the run from outside at the next step (a second one
// ends the process at once).
void input_catch_signals();
// The signal caught, or 0.
int input_signal();

uint64_t ticks_of_ns(uint64_t ns);  // BIOS ticks in a span of machine time

// ---- recording (record.cpp) ---------------------------------------------------------
// Starts the recording of this run at path. The file is written beside path
// first and takes path's place once the run is under way (a second of
// machine time, or its end), so a run that fails to start leaves an existing
// file as it was.
bool record_begin(const std::string& path, int argc, char** argv, std::string& error);
bool recording();
void record_event(const RecordedEvent& e);
void record_checkpoint_if_due();
uint64_t record_next_checkpoint_ns();
void record_end(bool outside, int status);
// The run could not start after all (no display): the file is not kept.
void record_abandon();
// The program opens a file (dos.cpp): a data file it reads for the first
// time is named in the recording with its hash.
void record_file_opened(const char* name, const std::string& path, bool reading);

// ---- replay (replay.cpp) -------------------------------------------------------------
// Reads and checks the recording at path (its format, its data files against
// the current folder). False with error for anything that would not play.
bool replay_load(const std::string& path, std::string& error);
bool replaying();
// The machine's settings from the recording.
void replay_configure(MachineConfig& cfg);
// Makes the private folder, puts the run's files in it and moves there.
bool replay_enter_folder(std::string& error);
// After power-on: the program's environment and arguments from the recording.
void replay_begin(int& argc, char**& argv);
// At every outermost step: the records that are due. Before the host's poll
// only the checkpoints (a recording takes them there); after it the inputs,
// which a recording's host applied in its poll.
void replay_step(uint64_t now, uint32_t ordinal, bool before_poll);
// The machine time of the recording's next record (0: the replay ends at the
// next step).
uint64_t replay_next_ns();
// The run ends (the program's own end, or stopped): compares the final
// digest, reports, removes the folder. Gives the status to exit with.
int replay_end(int status, bool outside);
// A host key: the viewer stops the replay.
[[noreturn]] void replay_stop();
// The program asks to chain to another program (never done in a replay):
// ends the replay here if the recorded run ended here.
void replay_exec();
// A file name the program writes, kept inside the replay's folder.
std::string replay_confine(const char* name);
// A description for the window title and messages.
uint64_t replay_last_ns();
