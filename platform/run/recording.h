// The recording format: what a run's inputs look like on disk, written by
// the machine under BLIP_RECORD and read back under BLIP_REPLAY. The layout
// is described in docs/recording.md.
//
// The reader is a pure function over a byte buffer: a recording is someone
// else's file, so every length and count is checked against the bytes that
// are really there before anything is allocated for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint16_t RECORDING_VERSION = 1;
constexpr char RECORDING_MAGIC[8] = {'B', 'L', 'I', 'P', 'R', 'E', 'C', 0x1A};

// Bounds the reader holds a file to.
constexpr size_t RECORDING_MAX_BYTES = 16u << 20;     // the whole file (days of play)
constexpr size_t RECORDING_MAX_EVENTS = 1u << 20;     // records in it (a day at ten a second)
constexpr uint32_t RECORDING_MAX_HEADER = 4u << 20;   // the header's body
constexpr uint32_t RECORDING_MAX_BLOCK = 64u << 10;   // one block's records
constexpr uint32_t RECORDING_MAX_STRING = 4096;       // an argument, a variable, a name
constexpr uint32_t RECORDING_MAX_CONTENT = 1u << 20;  // a settings file kept whole
constexpr uint32_t RECORDING_MAX_LIST = 64;           // arguments, variables, files in the header

struct RecordedFile {
    std::string name;
    bool present = false;
    std::string content;  // the header's settings files: their bytes
};

struct RecordingHeader {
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
    std::vector<RecordedFile> files;       // blip.cfg and config.ini as they were
};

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

// A data file the program read: its name, and its size and hash (or that
// there was none).
struct RecordedData {
    std::string name;
    bool present = false;
    uint64_t size = 0;
    uint8_t sha[32] = {};
};

struct Recording {
    uint16_t version = 0;
    RecordingHeader header;
    std::vector<RecordedEvent> events;
    std::vector<RecordedData> data;
    bool ended = false;      // the stream closes with its END record
    bool torn = false;       // the last block was cut short (the run was killed)
    size_t torn_at = 0;      // byte offset of the block that was cut short
};

// Reads a whole recording. False with error saying what is wrong (and at
// which byte) for anything that is not a recording this program can play;
// a torn tail is no error: torn is set and the events before it are kept.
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

uint32_t crc32(const void* data, size_t n);
