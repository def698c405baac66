// The recording format: what a run's inputs look like on disk, written by
// the machine under BLIP_RECORD and read back under BLIP_REPLAY. The layout
// is described in docs/recording.md.
//
// The reader is a pure function over a byte buffer: a recording is someone
// else's file, so every length and count is checked against the bytes that
// are really there before anything is allocated for it.
#pragma once

#include "platform/run/run_header.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint16_t RECORDING_VERSION = 2;
constexpr char RECORDING_MAGIC[8] = {'B', 'L', 'I', 'P', 'R', 'E', 'C', 0x1A};

// Bounds the reader holds a file to.
constexpr size_t RECORDING_MAX_BYTES = 16u << 20;     // the whole file (days of play)
constexpr size_t RECORDING_MAX_EVENTS = 1u << 20;     // records in it (a day at ten a second)
constexpr uint32_t RECORDING_MAX_HEADER = RUN_MAX_HEADER;
constexpr uint32_t RECORDING_MAX_BLOCK = 64u << 10;   // one block's records
// A checkpoint every second of machine time: no record lies further than
// that (and the grace of the step it falls in) past the last one, power-on
// counting as one, so a replay never runs long without a check. The end
// may come later by what the program's exit handlers take (they run inside
// the step that ends the run, where no checkpoint is taken).
constexpr uint64_t RECORDING_CHECKPOINT_NS = 1000000000ull;
constexpr uint64_t RECORDING_CHECKPOINT_GRACE_NS = 1000000ull;
constexpr uint64_t RECORDING_END_GRACE_NS = 10000000000ull;

// One record of the stream. Times are machine nanoseconds since power-on;
// ordinal tells apart machine steps that happen at the same time (a step
// that cost nothing).
struct RecordedEvent {
    enum Kind : uint8_t {
        KEY = 1,          // scan, e0, down
        MOUSE_MOVE = 3,   // x, y (driver coordinates)
        MOUSE_BUTTON = 4, // button (0 left, 1 right), down
        RELEASE_ALL = 5,  // every held key comes up (the window lost focus)
        CLOSE = 6,        // the window was closed
        CHECKPOINT = 7,   // digest (its first 8 bytes), every second of machine time
        DATA = 8,         // the program read a data file: Recording::data[data]
        END = 9,          // the run ended: outside, status, digest
    };
    Kind kind = KEY;
    uint64_t at_ns = 0;
    uint32_t ordinal = 0;
    uint8_t scan = 0;
    bool e0 = false, down = false;
    uint8_t button = 0;
    int32_t x = 0, y = 0;
    uint8_t digest[16] = {};
    uint32_t data = 0;
    bool outside = false;  // END: stopped from outside (power off, a signal), not by the program
    uint8_t status = 0;
};

// The statuses of a run stopped from outside the program: a session's
// fault (1), the script run out (124), SIGINT and SIGTERM (128 + the signal).
// An END record from outside carries one of these and nothing else.
bool recording_outside_status(uint8_t status);

struct Recording {
    uint16_t version = 0;
    RecordingHeader header;
    std::vector<RecordedEvent> events;
    std::vector<RecordedData> data;
    bool ended = false;      // the stream closes with its END record
    bool torn = false;       // the last block was cut short (the run was killed)
    size_t good_bytes = 0;   // where the whole blocks end: the file's size unless torn
};

// Reads a whole recording. False with error saying what is wrong (and at
// which byte) for anything that is not a recording this program can play;
// a torn tail is no error: torn is set and the events before it are kept.
// A run killed between two blocks leaves a file without its end that is not
// torn; good_bytes says where either ends.
bool recording_parse(const uint8_t* data, size_t n, Recording& out, std::string& error);

// ---- writing ---------------------------------------------------------------------
// The file's start: magic, version, header.
std::string recording_header_bytes(const RecordingHeader& h);
// Appends one record to records; last_ns and last_ordinal are the time and
// ordinal of the record before (updated). A DATA record takes its file from d.
void recording_put_event(std::string& records, uint64_t& last_ns, uint32_t& last_ordinal, const RecordedEvent& e,
                         const RecordedData* d = nullptr);
// A block of count records that follow a record at start_ns, start_ordinal.
std::string recording_block_bytes(uint64_t start_ns, uint32_t start_ordinal, uint32_t count, const std::string& records);

