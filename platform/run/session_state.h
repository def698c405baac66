// Inside a session (session.h): the state its four files share, and what
// each offers the others.
//   session_link.cpp   the link: buffered sends, receives, whole messages
//   session_start.cpp  the handshake, the host's seat and the joiner's private folder
//   session.cpp        lockstep in play: inputs, watermarks, digests, the end
//   session_pace.cpp   the real-time pace of the machine, and stalls of our own
#pragma once

#include "platform/run/net.h"
#include "platform/run/recording.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

constexpr uint64_t MS_NS = 1000000;
constexpr uint64_t SILENT_US = 10000000;  // a peer silent this long is gone

enum Role { NONE, HOST, JOIN };

struct Pending {
    RecordedEvent e;
    bool peer;  // from the other side
};

struct Digest {
    uint32_t tick;  // the BIOS tick of machine time it was taken at the start of
    uint64_t at_ns;
    uint32_t ordinal;
    uint8_t d[16];
};

struct SessionState {
    Role role = NONE;
    int fd = -1;
    std::string peer_name;
    std::string in, out;
    uint64_t heard_us = 0;  // real time the peer was last heard from

    NetStart start;  // the joiner: what the host sent
    std::string folder, home, tmp_home;  // tmp_home: TMPDIR before the joiner's folder took its place
    std::string auto_recording;  // the session's own recording, kept only for a disagreement
    bool disagreed = false;
    RunArgv argv_kept;

    bool live = false;  // in play
    std::chrono::steady_clock::time_point epoch;  // real time at power-on
    uint32_t delay_us = NET_MIN_DELAY_US;
    std::deque<std::pair<uint64_t, uint32_t>> delay_changes;  // machine time, new delay
    uint64_t promised = 0;        // my last watermark
    uint64_t input_at = 0, input_now = 0;  // my last input's stamp, and the machine time it came at
    uint64_t peer_wm = 0;         // the peer's
    uint64_t peer_now = 0;        // the peer's machine time, as it last said
    uint64_t next_service = 0, next_digest = 0, next_time = 0;
    uint64_t time_sent_us = 0, ping_sent_us = 0;
    uint32_t ping_seq = 0;
    uint32_t rtt_us = 0;     // the last round trip measured, shown in the title
    uint64_t titled_us = 0;  // real time the title last showed it
    // Stalls of this process (stopped, suspended, starved): real time it
    // last looked at the link in play, and when and how long the last
    // stall it noticed was. A round trip across one is not the link's.
    uint64_t pumped_us = 0, stall_end_us = 0, stall_us = 0;
    bool stale_pings = false;  // the PINGs now taken waited through a stall of ours
    DelayControl control;
    std::deque<Pending> mine, theirs;
    std::deque<Digest> my_digests, their_digests;
    bool peer_ended = false;
    NetMessage peer_end;
    bool closed_by_peer = false;
    bool waiting_shown = false;
    std::string title;
};

extern SessionState s;

uint64_t real_us();
std::string ms_text(uint64_t us);

// ---- session_link.cpp -----------------------------------------------------------------------------
void link_send(const std::string& bytes);
// Sends what the socket takes now. False with error when the link is lost.
bool link_flush(std::string& error);
// Waits up to timeout_ms for bytes and takes what came. False with error
// when the link is lost.
bool link_receive(int timeout_ms, std::string& error);
// The next whole message that has come; NET_NEED_MORE when none has.
NetParse link_take(NetMessage& m, std::string& error);
void link_close();
// Waits for a message of the handshake, answering PINGs on the way.
bool link_await(NetMessage& m, std::string& error);
// Listens at port on addr (a name or an address) alone, or on every
// address when addr is empty. -1 with error on failure.
int link_listen(const std::string& addr, uint16_t port, std::string& error);

// ---- session_start.cpp ----------------------------------------------------------------------------
// The joiner's private folder goes, and the current folder is home again.
void start_remove_folder();

// ---- session.cpp ----------------------------------------------------------------------------------
void set_title();
// Takes and handles everything that has come, waiting up to timeout_ms.
void pump(int timeout_ms);

// ---- session_pace.cpp -----------------------------------------------------------------------------
// Both clocks start.
void pace_start();
// Holds the machine at now to the real-time schedule, taking messages
// while it waits.
void pace(uint64_t now);
// At each look at the link in play: notes a stall of this process since
// the last look (true when there was one).
bool pace_note_stall();
