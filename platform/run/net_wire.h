// Two machines in one game over TCP: the session protocol's messages, as
// bytes (docs/protocol.md has the layout).
//
// A session is a stream of messages, each a frame: type (1 byte), payload
// length (4 bytes, little-endian), payload. Every type has a fixed payload
// size or, for the few that carry text or files, a hard upper bound; the
// reader refuses a frame whose length is wrong for its type before it waits
// for, or keeps, a byte of its payload. The reader is a pure function over
// bytes: whatever the peer sends, nothing is allocated beyond those bounds.
//
// The order of a session:
//   host  -> joiner  START   what makes the run identical (settings, time of
//                            day, environment, settings files, data hashes)
//   joiner -> host   READY   the joiner has checked START and is set up
//                    REFUSE  ... or it will not play (text: why)
//   host  -> joiner  PING    round trips measured before play (the joiner
//   joiner -> host   PONG    answers every PING; in play both sides PING)
//   host  -> joiner  GO      the starting input delay; both power on
//   both ways        EVENT   an input stamped with the machine time it applies at
//                    TIME    the sender's machine time and its watermark
//                    DIGEST  the machine state digest at each BIOS tick
//                    BYE     the session ends (and why)
//   host  -> joiner  DELAY   a new input delay from a machine time on
#pragma once

#include "platform/run/recording.h"
#include "platform/run/run_header.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint16_t NET_VERSION = 2;
constexpr char NET_MAGIC[8] = {'B', 'L', 'I', 'P', 'N', 'E', 'T', 0x1A};

enum NetType : uint8_t {
    NET_START = 1,
    NET_READY = 2,
    NET_REFUSE = 3,
    NET_GO = 4,
    NET_EVENT = 5,
    NET_TIME = 6,
    NET_DELAY = 7,
    NET_DIGEST = 8,
    NET_PING = 9,
    NET_PONG = 10,
    NET_BYE = 11,
};

constexpr size_t NET_FRAME_HEADER = 5;
// Bounds on what a peer may send; START's header has the run header's.
constexpr uint32_t NET_MAX_DATA_ENTRY = RUN_MAX_NAME + 1 + 1 + 10 + 32;
constexpr uint32_t NET_MAX_START = 8 + 2 + RUN_MAX_HEADER + 10 + RUN_MAX_LIST * NET_MAX_DATA_ENTRY;
constexpr uint32_t NET_MAX_TEXT = 512;  // a REFUSE's reason
// Input delays: at least one game frame (half a BIOS tick), at most a second.
constexpr uint32_t NET_MIN_DELAY_US = 28000;
constexpr uint32_t NET_MAX_DELAY_US = 1000000;

using NetDataFile = RecordedData;

struct NetStart {
    uint16_t version = NET_VERSION;
    RecordingHeader header;           // the machine, settings, time of day, args, environment, settings files
    std::vector<RecordedData> data;   // the data files' hashes
};

// Why a session ends (BYE).
enum NetBye : uint8_t {
    BYE_END = 1,       // the program ended itself at at_ns/ordinal, with status and digest
    BYE_CLOSED = 2,    // the player closed the window
    BYE_STOPPED = 3,   // stopped from outside (a signal, the script ran out)
    BYE_DISAGREE = 4,  // the digests differ at at_ns
    BYE_FAULT = 5,     // the sender met a fault (a bad message, a lost link)
};

struct NetMessage {
    NetType type = NET_PING;
    // EVENT: kind, the input's fields, at_ns.
    RecordedEvent event;
    uint64_t at_ns = 0;     // EVENT, DELAY, DIGEST, BYE
    uint64_t now_ns = 0;    // TIME
    uint64_t wm_ns = 0;     // TIME: nothing is sent stamped earlier than this
    uint32_t delay_us = 0;  // GO, DELAY
    uint32_t rtt_us = 0;    // GO
    uint32_t seq = 0;       // PING, PONG
    uint64_t stamp = 0;     // PING, PONG: the pinger's own clock, echoed
    uint32_t second = 0;    // DIGEST: the BIOS tick of the digest
    uint32_t ordinal = 0;   // DIGEST, BYE
    uint8_t digest[16] = {};  // DIGEST, BYE (END)
    uint8_t why = 0;        // BYE
    uint8_t status = 0;     // BYE (END)
    uint16_t version = 0;   // READY
    std::string text;       // REFUSE
    NetStart start;         // START
};

enum NetParse { NET_NEED_MORE = 0, NET_OK = 1, NET_BAD = -1 };

// Reads the frame at the start of data[0..n). NET_OK: out holds it and used
// its size; NET_NEED_MORE: the frame is not complete yet (and is allowed to
// be as long as it says); NET_BAD: error says what is wrong.
NetParse net_parse(const uint8_t* data, size_t n, size_t& used, NetMessage& out, std::string& error);
// The payload of a START: version first so that another version is told
// apart (version set, error says so) from a malformed one.
bool net_parse_start(const uint8_t* p, size_t n, NetStart& out, std::string& error);
// The longest payload a frame of this type may have (0: no such type).
uint32_t net_max_payload(uint8_t type);
// A refused frame that is a START of another protocol version: no fault in
// the peer's bytes, only another program (error says which versions).
bool net_other_version(const NetMessage& m);

// ---- writing ----------------------------------------------------------------------------------
std::string net_start_bytes(const NetStart& s);
std::string net_ready_bytes(uint16_t version = NET_VERSION);
std::string net_refuse_bytes(const std::string& why);
std::string net_go_bytes(uint32_t delay_us, uint32_t rtt_us);
std::string net_event_bytes(const RecordedEvent& e);  // e.at_ns: when it applies
std::string net_time_bytes(uint64_t now_ns, uint64_t wm_ns);
std::string net_delay_bytes(uint64_t at_ns, uint32_t delay_us);
std::string net_digest_bytes(uint32_t second, uint64_t at_ns, uint32_t ordinal, const uint8_t digest[16]);
std::string net_ping_bytes(NetType type, uint32_t seq, uint64_t stamp);
std::string net_bye_bytes(NetBye why, uint64_t at_ns, uint32_t ordinal, uint8_t status, const uint8_t digest[16]);
// Any frame, for tests that send what no well-behaved peer would.
std::string net_frame(uint8_t type, const std::string& payload);
