// The run's header: what a machine needs to start the way another one did
// (the machine that made it, the settings, the time of day, the program's
// arguments and variables, its settings files). A recording starts with it
// and a session's START carries it; both write and read it here, with one
// set of bounds (docs/recording.md has the layout).
#pragma once

#include "platform/core/machine.h"
#include "platform/run/bytes.h"

#include <cstdint>
#include <string>
#include <vector>

// Bounds the reader holds a header to.
constexpr uint32_t RUN_MAX_STRING = 1024;          // an argument, a variable
constexpr uint32_t RUN_MAX_LIST = 64;              // arguments, variables, data files
constexpr uint32_t RUN_MAX_SETTINGS = 64u << 10;   // a settings file kept whole
constexpr uint32_t RUN_MAX_NAME = 64;              // a data or settings file's name
constexpr uint64_t RUN_MAX_DATA_SIZE = uint64_t(1) << 40;
constexpr int64_t RUN_MAX_UNIX_TIME = 0x7F000000;  // DOS's time is 32 bits and a run adds its length
// The header's bytes cannot be more than its bounds allow: the lists full
// of the longest strings and both settings files at their largest.
constexpr uint32_t RUN_MAX_HEADER = 2 * RUN_MAX_LIST * (RUN_MAX_STRING + 2) + 2 * (RUN_MAX_SETTINGS + RUN_MAX_NAME + 8) + 64;

struct RecordedFile {
    std::string name;
    bool present = false;
    std::string content;  // a settings file's bytes
};

// A data file the program reads: its name, and its size and SHA-256 (or
// that there was none).
struct RecordedData {
    std::string name;
    bool present = false;
    uint64_t size = 0;
    uint8_t sha[32] = {};
};

struct RecordingHeader {
    // The machine that made the run: the version of its timing (the costs
    // and device timings every machine time depends on) and whether its
    // memory had the sanitizer build's layout. A run plays the same only on
    // a machine that agrees in both.
    uint32_t machine_timing = MACHINE_TIMING_VERSION;
    bool poisoned_layout = MEM_POISONING;
    // The machine's settings.
    uint32_t mem_kb = 560, ems_pages = 256;
    bool mouse = true, vesa = true, sb = true;
    uint16_t sb_port = 0x220;
    uint8_t sb_irq = 5, sb_dma = 1;
    // The time of day at power-on, and the date: DOS's time then.
    uint32_t clock_seconds = 0;
    int64_t unix_time = 0;
    std::vector<std::string> args;         // the program's arguments after its name
    std::vector<std::string> environment;  // NAME=VALUE, the variables the program reads
    std::vector<RecordedFile> files;       // the settings files as they were (run_settings_files)
};

// The header's bytes, appended to out.
void run_header_put(std::string& out, const RecordingHeader& h);
// Reads a header; false with error saying what is wrong and at which byte.
bool run_header_read(ByteReader& r, RecordingHeader& h, std::string& error);
// A data file's entry: name, present, and when present size and SHA-256.
void run_data_put(std::string& out, const RecordedData& d);
bool run_data_read(ByteReader& r, RecordedData& d, std::string& error);

// True when the run was made by a machine that times it as this one does;
// else why not, in words for the player.
bool run_header_same_machine(const RecordingHeader& h, std::string& why);

// The header of a run about to start with cfg: arguments from argv (after
// the program's name), the program's variables from environment (the
// machine's, machine_program_environment), the settings files from the
// current folder. False with error when any is larger than a header keeps.
bool run_header_make(const MachineConfig& cfg, int argc, char** argv, const std::vector<std::string>& environment,
                     RecordingHeader& h, std::string& error);
// The machine's settings a header carries, into cfg.
void run_header_configure(const RecordingHeader& h, MachineConfig& cfg);

// The program's arguments a run starts with when another run's header
// gives them (a replay, a joiner): this program's own name, then the
// header's. Kept here for as long as the program runs.
struct RunArgv {
    std::vector<std::string> store;
    std::vector<char*> ptrs;
};
// Starts this run as the header's: the machine's environment becomes the
// header's program variables and argc, argv its arguments (held in kept).
// AB_CHDIR and AB_CHAIN stay for the program to see, but the machine never
// acts on them here (dos.cpp): when the header sets them, stderr says so,
// as "blip: <setter> sets AB_CHDIR; <ignorer> ignores it".
void run_header_take(const RecordingHeader& h, const char* setter, const char* ignorer, int& argc, char**& argv,
                     RunArgv& kept);
