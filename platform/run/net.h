// Two machines in one game over TCP: the session protocol and its sockets.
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
//   joiner -> host   PONG    answers every PING, during play too)
//   host  -> joiner  GO      the starting input delay; both power on
//   both ways        EVENT   an input stamped with the machine time it applies at
//                    TIME    the sender's machine time and its watermark
//                    DIGEST  the machine state digest at each second
//                    BYE     the session ends (and why)
//   host  -> joiner  DELAY   a new input delay from a machine time on
#pragma once

#include "platform/run/recording.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint16_t NET_VERSION = 1;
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
// Bounds on what a peer may send.
constexpr uint32_t NET_MAX_START = 256u << 10;     // the START payload
constexpr uint32_t NET_MAX_SETTINGS = 64u << 10;   // blip.cfg or config.ini
constexpr uint32_t NET_MAX_STRING = 1024;          // an argument, a variable, a name
constexpr uint32_t NET_MAX_LIST = 64;              // arguments, variables, files
constexpr uint32_t NET_MAX_TEXT = 512;             // a REFUSE's reason
// Input delays: at least one game frame (half a BIOS tick), at most a second.
constexpr uint32_t NET_MIN_DELAY_US = 28000;
constexpr uint32_t NET_MAX_DELAY_US = 1000000;

struct NetDataFile {
    std::string name;
    bool present = false;
    uint64_t size = 0;
    uint8_t sha[32] = {};
};

struct NetStart {
    uint16_t version = NET_VERSION;
    RecordingHeader header;         // settings, time of day, args, environment, settings files
    std::vector<NetDataFile> data;  // the data files' hashes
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
    uint32_t second = 0;    // DIGEST: machine second of the digest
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

// ---- the input delay --------------------------------------------------------------------------
// Chooses the input delay from measured round trips: the smallest that lets
// an input reach the other machine before that machine's clock gets to the
// input's time (half the round trip, the watermark's interval and a margin
// for the host's scheduling), and at least one game frame. It rises at once
// when the worst round trip of the last second needs more, and falls only
// when the worst of the last few seconds needs clearly less (by two steps or
// an eighth of the delay, whichever is more) and the last change is that long ago: a spike
// raises it for as long as it lasts, and one good reading does not lower it.
struct DelayControl {
    static constexpr uint32_t MARGIN_US = 8000;
    static constexpr uint32_t STEP_US = 4000;           // delays are multiples of this
    static constexpr uint64_t RISE_WINDOW_US = 1000000;
    static constexpr uint64_t FALL_WINDOW_US = 3000000;
    static constexpr uint32_t FALL_BY_US = 8000;         // ... or delay / 8

    uint32_t delay_us = NET_MIN_DELAY_US;
    uint64_t changed_us = 0;
    struct Sample {
        uint64_t at_us;
        uint32_t rtt_us;
    };
    Sample samples[64] = {};
    size_t count = 0, head = 0;

    static uint32_t needed(uint32_t rtt_us);
    void sample(uint64_t at_us, uint32_t rtt_us);
    // The delay to use from now on; true when it changed.
    bool decide(uint64_t now_us);
    uint32_t worst_since(uint64_t since_us) const;
};

// ---- sockets ----------------------------------------------------------------------------------
// Listens on port (0: any free one) on every address, IPv6 and IPv4. -1 with
// error on failure.
int net_listen(uint16_t port, std::string& error);
uint16_t net_local_port(int fd);
// The host's own addresses, for the message that tells the other player
// where to join.
std::vector<std::string> net_addresses();
// Waits up to timeout_ms for a peer; -1 when none came (or on error).
int net_accept(int listen_fd, int timeout_ms, std::string& peer);
// Splits HOST:PORT ([v6]:PORT for a literal IPv6 address).
bool net_split(const std::string& hostport, std::string& host, uint16_t& port, std::string& error);
// Connects to host:port (every address the name resolves to), waiting up to
// timeout_ms. -1 with error on failure.
int net_connect(const std::string& host, uint16_t port, int timeout_ms, std::string& error);
// Non-blocking, Nagle off.
void net_tune(int fd);
