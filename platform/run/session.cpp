// Lockstep play between two machines (session.h), over the protocol of
// net.h; the start is in session_start.cpp, the link in session_link.cpp.
//
// Time: both machines' clocks are paced to real time (session_pace.cpp),
// from power-on together (the host waits half the measured round trip after
// sending GO); the side that runs ahead waits at the other's watermark.
//
// Inputs: stamped max(now + delay, last watermark sent), so stamps never go
// back even when the delay falls; and at least as long after this side's
// previous input as it came after it, up to a game frame, so that a fallen
// delay never squeezes a tap into one step. The watermark is sent with every input and
// in a TIME message every WATERMARK_NS of machine time (and at least every
// KEEPALIVE_US of real time, so that a side waiting for its peer still
// shows it is alive). Inputs are applied in order of (stamp, host first,
// arrival): both machines see the same order.
//
// The input delay: chosen by the host from PINGs (DelayControl in net.cpp)
// and changed by a DELAY message that takes effect on both machines at the
// machine time it names, which is never before the host's last watermark.
//
// Checking: the digest of the machine at the first step of every BIOS tick
// of machine time, sent and compared (each side keeps a short ring of its
// own until the other's arrives), so that a disagreement names the first
// tick at which the machines differ; the program's end, at the same step with
// the same status and digest on both.
#include "platform/run/session.h"

#include "platform/bios/bios.h"
#include "platform/core/parts.h"
#include "platform/devices/kbc.h"
#include "platform/devices/vga.h"
#include "platform/dos/mouse_driver.h"
#include "platform/run/digest.h"
#include "platform/dos.h"
#include "platform/run/net.h"
#include "platform/run/replay.h"
#include "platform/run/run_files.h"
#include "platform/run/session_state.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

SessionState s;

uint64_t real_us() {
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

std::string ms_text(uint64_t us) {
    char b[32];
    std::snprintf(b, sizeof b, us < 10000 ? "%.1f" : "%.0f", double(us) / 1000.0);
    return b;
}

void set_title() {
    s.title = std::string("playing with ") + s.peer_name + ", input delay " + ms_text(s.delay_us) + " ms";
    if (s.rtt_us) s.title += ", round trip " + ms_text(s.rtt_us) + " ms";
    s.titled_us = real_us();
}

namespace {

constexpr uint64_t WATERMARK_NS = 4 * MS_NS;   // machine time between TIME messages
constexpr uint64_t SERVICE_NS = 1 * MS_NS;     // machine time between looks at the socket
constexpr uint64_t KEEPALIVE_US = 250000;      // real time between TIME messages at the least
constexpr uint64_t PING_US = 100000;           // round-trip probes during play
constexpr uint64_t RTT_SHOWN_US = 1000000;     // the title's round trip is renewed this often
constexpr size_t DIGEST_RING = 64;             // ticks of digests kept for the other side's to compare
constexpr uint64_t NOTICE_US = 1000000;        // a wait this long is shown
constexpr size_t MAX_PENDING = 4096;           // inputs of the peer not yet applied
constexpr uint64_t TAP_NS = uint64_t(NET_MIN_DELAY_US) * 1000;  // one game frame

// ---- in play ------------------------------------------------------------------------------------
[[noreturn]] void end_with_fault(const std::string& message, NetBye why, uint64_t at_ns = 0) {
    s.live = false;
    std::fflush(stdout);
    std::fprintf(stderr, "blip: session: %s\n", message.c_str());
    link_send(net_bye_bytes(why, at_ns, 0, 1, nullptr));
    link_close();
    if (s.role == HOST) {
        // The host's run ends as at a normal end (config.ini is written),
        // but its recording says the end came from outside the program.
        if (recording()) record_end(true, 1);
        dos_run_atexit();
        machine_halt(1);
    }
    input_stop(1);
}

// The other side ended the session, or its link did. When this process
// had just been held about as long as the other waits for a silent peer,
// that is why, and the player here is told so.
[[noreturn]] void ended_by_peer(const std::string& message) {
    if (s.stall_us >= SILENT_US * 3 / 4 && real_us() - s.stall_end_us < 2000000)
        end_with_fault("this machine was silent for " + std::to_string((s.stall_us + 500000) / 1000000) +
                           " s (it was stopped or suspended), and the other player gave up on it",
                       BYE_FAULT);
    end_with_fault(message, BYE_FAULT);
}

[[noreturn]] void disagree(uint64_t at_ns, bool tell) {
    s.live = false;
    s.disagreed = true;
    std::fflush(stdout);
    std::fprintf(stderr, "the two machines disagree at tick %llu\n", (unsigned long long)ticks_of_ns(at_ns));
    if (tell) link_send(net_bye_bytes(BYE_DISAGREE, at_ns, 0, 1, nullptr));
    end_with_fault("the session ends", BYE_FAULT, at_ns);
}

void compare_digests() {
    while (!s.my_digests.empty() && !s.their_digests.empty()) {
        Digest& a = s.my_digests.front();
        Digest& b = s.their_digests.front();
        if (a.tick < b.tick) {
            s.my_digests.pop_front();
        } else if (b.tick < a.tick) {
            s.their_digests.pop_front();
        } else {
            if (a.at_ns != b.at_ns || a.ordinal != b.ordinal || std::memcmp(a.d, b.d, 16) != 0)
                disagree(a.at_ns < b.at_ns ? a.at_ns : b.at_ns, true);
            s.my_digests.pop_front();
            s.their_digests.pop_front();
        }
    }
}

void handle(const NetMessage& m) {
    switch (m.type) {
        case NET_EVENT:
            if (m.at_ns < s.peer_wm) end_with_fault("the other player sent an input for a time already promised", BYE_FAULT);
            if (s.theirs.size() >= MAX_PENDING) end_with_fault("the other player sends more input than a player can", BYE_FAULT);
            s.peer_wm = m.at_ns;
            s.theirs.push_back({m.event, true});
            break;
        case NET_TIME:
            if (m.wm_ns < s.peer_wm) end_with_fault("the other player's watermark went back", BYE_FAULT);
            s.peer_wm = m.wm_ns;
            if (m.now_ns > s.peer_now) s.peer_now = m.now_ns;
            break;
        case NET_DELAY:
            if (s.role != JOIN || m.at_ns < s.peer_wm || s.delay_changes.size() >= 16)
                end_with_fault("the other player sent a delay change out of turn", BYE_FAULT);
            s.delay_changes.push_back({m.at_ns, m.delay_us});
            s.peer_wm = m.at_ns;
            break;
        case NET_DIGEST: {
            if ((!s.their_digests.empty() && m.second <= s.their_digests.back().tick) || s.their_digests.size() >= DIGEST_RING)
                end_with_fault("the other player sent digests out of turn", BYE_FAULT);
            Digest d{m.second, m.at_ns, m.ordinal, {}};
            std::memcpy(d.d, m.digest, 16);
            s.their_digests.push_back(d);
            compare_digests();
            break;
        }
        case NET_PING:
            // One that waited here through a stall of this process would
            // measure the stall, not the link.
            if (!s.stale_pings) link_send(net_ping_bytes(NET_PONG, m.seq, m.stamp));
            break;
        case NET_PONG: {
            uint64_t now = real_us();
            // Not an answer to ours, or one that waited through a stall of ours.
            if (m.seq > s.ping_seq || m.stamp > now || m.stamp < s.stall_end_us) break;
            s.rtt_us = uint32_t(std::min<uint64_t>(now - m.stamp, UINT32_MAX));
            if (s.role == HOST) s.control.sample(now, s.rtt_us);
            if (!s.waiting_shown && now - s.titled_us >= RTT_SHOWN_US) set_title();
            break;
        }
        case NET_BYE:
            switch (m.why) {
                case BYE_END:
                    s.peer_ended = true;
                    s.peer_end = m;
                    s.peer_wm = UINT64_MAX;  // it sends nothing more
                    break;
                case BYE_DISAGREE: disagree(m.at_ns, false);
                case BYE_STOPPED: end_with_fault("the other player stopped the game", BYE_FAULT);
                case BYE_CLOSED: end_with_fault("the other player closed the window", BYE_FAULT);
                default: ended_by_peer("the other player's session failed");
            }
            break;
        default: end_with_fault("the other player sent a message that has no place in play", BYE_FAULT);
    }
}

}  // namespace

void pump(int timeout_ms) {
    s.stale_pings = pace_note_stall();
    std::string error;
    bool linked = link_flush(error) && link_receive(timeout_ms, error);
    // Stopped in the wait for bytes: what came meanwhile waited through it.
    if (pace_note_stall()) s.stale_pings = true;
    if (!linked) {
        if (s.peer_ended) {  // it said goodbye and went: nothing is missing
            link_close();
            return;
        }
        ended_by_peer(error);
    }
    NetMessage m;
    for (;;) {
        NetParse r = link_take(m, error);
        if (r == NET_BAD) end_with_fault("the other player sent " + error, BYE_FAULT);
        if (r == NET_NEED_MORE) break;
        s.heard_us = real_us();  // whole messages only: a byte now and then is not a peer alive
        handle(m);
        if (!s.live) return;
    }
    s.stale_pings = false;
    if (!link_flush(error)) end_with_fault(error, BYE_FAULT);
    if (s.fd >= 0 && real_us() - s.heard_us > SILENT_US) end_with_fault("the other player has been silent for 10 s", BYE_FAULT);
}

namespace {

uint32_t delay_at(uint64_t now) {
    while (!s.delay_changes.empty() && s.delay_changes.front().first <= now) {
        s.delay_us = s.delay_changes.front().second;
        s.delay_changes.pop_front();
        set_title();
        std::fprintf(stderr, "blip: session: input delay %s ms\n", ms_text(s.delay_us).c_str());
    }
    return s.delay_us;
}

void send_watermark(uint64_t now) {
    uint64_t wm = now + uint64_t(delay_at(now)) * 1000;
    if (wm > s.promised) s.promised = wm;
    link_send(net_time_bytes(now, s.promised));
    s.next_time = now + WATERMARK_NS;
    s.time_sent_us = real_us();
}

// Round-trip probes, and on the host a delay change when the controller asks.
void probe(uint64_t now) {
    uint64_t t = real_us();
    if (t - s.ping_sent_us < PING_US) return;
    s.ping_sent_us = t;
    link_send(net_ping_bytes(NET_PING, ++s.ping_seq, t));
    if (s.role != HOST) return;
    uint32_t last = s.delay_changes.empty() ? s.delay_us : s.delay_changes.back().second;
    s.control.delay_us = last;
    if (!s.control.decide(t) || s.control.delay_us == last) return;
    // From the last watermark on: the joiner has been promised nothing later.
    uint64_t at = s.promised > now ? s.promised : now;
    s.delay_changes.push_back({at, s.control.delay_us});
    link_send(net_delay_bytes(at, s.control.delay_us));
}

void service(uint64_t now, uint32_t ordinal) {
    s.next_service = now + SERVICE_NS;
    pump(0);
    if (!s.live) return;
    if (s.peer_ended && (now > s.peer_end.at_ns || (now == s.peer_end.at_ns && ordinal > s.peer_end.ordinal)))
        disagree(s.peer_end.at_ns, true);
    if (now >= s.next_digest) {
        uint64_t tick = ticks_of_ns(now);
        s.next_digest = ns_per_ticks(tick + 1) + 1;  // the first nanosecond of the next tick
        Digest d{uint32_t(tick), now, ordinal, {}};
        machine_digest(d.d);
        link_send(net_digest_bytes(d.tick, d.at_ns, d.ordinal, d.d));
        if (s.my_digests.size() >= DIGEST_RING) s.my_digests.pop_front();
        s.my_digests.push_back(d);
        compare_digests();
    }
    // The other side has not promised this step's inputs yet: wait for it,
    // keeping the window alive and the link answered.
    uint64_t waited_since = 0;
    while (now >= s.peer_wm) {
        uint64_t t = real_us();
        if (!waited_since) waited_since = t;
        if (waited_since < s.stall_end_us) waited_since = s.stall_end_us;  // a stall of ours is not the other's
        if (!s.waiting_shown && t - waited_since > NOTICE_US) {
            s.waiting_shown = true;
            s.title = "waiting for the other player";
            std::fprintf(stderr, "blip: session: waiting for the other player\n");
        }
        if (int sig = input_signal()) session_signalled(sig);
        // Alive but never letting this machine on is as good as gone.
        if (t - waited_since > SILENT_US) end_with_fault("the other player has not moved on for 10 s", BYE_FAULT);
        if (t - s.time_sent_us > KEEPALIVE_US) send_watermark(now);
        probe(now);
        if (Host* h = machine_host()) h->wait_service();
        pump(2);
        if (!s.live) return;
    }
    if (s.waiting_shown) {
        s.waiting_shown = false;
        set_title();
    }
    pace(now);
    if (!s.live) return;
    if (now >= s.next_time || real_us() - s.time_sent_us > KEEPALIVE_US) send_watermark(now);
    probe(now);
    std::string error;
    if (!link_flush(error)) end_with_fault(error, BYE_FAULT);
}

}  // namespace

bool session_requested() { return std::getenv("BLIP_HOST") || std::getenv("BLIP_JOIN"); }
bool session_active() { return s.live; }
bool session_private() { return s.role == JOIN; }
std::string session_title() { return s.title; }

void session_input(RecordedEvent e) {
    if (!s.live) return;
    if (s.role == JOIN && e.kind == RecordedEvent::KEY && !e.e0 && e.scan >= 0x02 && e.scan <= 0x05) {
        // The joiner's 1 2 3 4 are player 2's keys: keypad 1, 2, 3 and keypad Enter.
        static const uint8_t keypad[4] = {0x4F, 0x50, 0x51, 0x1C};
        e.e0 = e.scan == 0x05;
        e.scan = keypad[e.scan - 0x02];
    }
    uint64_t now = clock_now_ns();
    uint64_t at = now + uint64_t(delay_at(now)) * 1000;
    if (at < s.promised) at = s.promised;
    // A fallen delay would squeeze a tap made just before and after it
    // into one step, which the program never sees.
    if (s.input_at) at = std::max(at, s.input_at + std::min(now - s.input_now, TAP_NS));
    s.input_at = at, s.input_now = now;
    s.promised = at;
    e.at_ns = at;
    e.ordinal = 0;
    s.mine.push_back({e, false});
    link_send(net_event_bytes(e));
    std::string error;
    if (!link_flush(error)) end_with_fault(error, BYE_FAULT);
}

void session_step(uint64_t now, uint32_t ordinal) {
    if (!s.live) return;
    if (now < s.peer_wm && now < s.next_service && now < s.next_digest) return;
    service(now, ordinal);
}

void session_step_polled(uint64_t now, uint32_t) {
    if (!s.live) return;
    for (;;) {
        Pending* a = !s.mine.empty() && s.mine.front().e.at_ns <= now ? &s.mine.front() : nullptr;
        Pending* b = !s.theirs.empty() && s.theirs.front().e.at_ns <= now ? &s.theirs.front() : nullptr;
        if (!a && !b) return;
        // Equal stamps: the host's input first, on both machines.
        Pending* p = !b ? a : !a ? b : a->e.at_ns != b->e.at_ns ? (a->e.at_ns < b->e.at_ns ? a : b) : (s.role == HOST ? a : b);
        RecordedEvent e = p->e;
        bool peer = p->peer;
        (p == a ? s.mine : s.theirs).pop_front();
        if (recording()) {
            RecordedEvent r = e;
            input_now(r.at_ns, r.ordinal);
            record_event(r);
        }
        if (e.kind == RecordedEvent::CLOSE && peer) s.closed_by_peer = true;
        input_apply(e);
    }
}

namespace {

// The session's own recording: ended here, then kept beside the player
// when the machines disagreed, else removed.
void finish_recording(bool outside, int status) {
    if (s.auto_recording.empty()) return;
    if (recording()) record_end(outside, status);
    std::string from = s.auto_recording;
    s.auto_recording.clear();
    if (s.disagreed) {
        std::string bytes, why;
        if (run_read_file(from, RECORDING_MAX_BYTES, bytes, why)) {
            const char* role = s.role == HOST ? "host" : "join";
            for (int i = 1; i < 100; ++i) {
                std::string name = std::string("blip-") + role + "-disagree" + (i > 1 ? "-" + std::to_string(i) : "") + ".rec";
                if (run_write_new(s.home + "/" + name, bytes)) {
                    std::fprintf(stderr, "blip: session: this machine's recording of the game is kept as %s\n", name.c_str());
                    break;
                }
            }
        }
    }
    ::remove(from.c_str());
    ::rmdir(from.substr(0, from.rfind('/')).c_str());
}

}  // namespace

int session_end(int status, bool outside) {
    if (s.role == NONE) return status;
    if (!s.live) {
        link_close();
        finish_recording(outside, status);
        start_remove_folder();
        return status;
    }
    s.live = false;
    int result = status;  // the recording keeps the program's own status
    uint64_t at;
    uint32_t ordinal;
    input_now(at, ordinal);
    uint8_t d[DIGEST_BYTES];
    machine_digest(d);
    std::string error;
    if (outside) {
        link_send(net_bye_bytes(BYE_STOPPED, at, ordinal, uint8_t(status), d));
    } else {
        link_send(net_bye_bytes(BYE_END, at, ordinal, uint8_t(status), d));
        // The other machine must end at the same step, the same way.
        uint64_t since = real_us();
        while (!s.peer_ended && s.fd >= 0 && real_us() - since < 2000000) {
            if (!link_flush(error) || !link_receive(20, error)) break;
            NetMessage m;
            NetParse r;
            while ((r = link_take(m, error)) == NET_OK) {
                if (m.type != NET_BYE) continue;
                if (m.why == BYE_END) {
                    s.peer_ended = true;
                    s.peer_end = m;
                } else if (m.why == BYE_DISAGREE) {
                    std::fprintf(stderr, "the two machines disagree at tick %llu\n", (unsigned long long)ticks_of_ns(m.at_ns));
                    s.disagreed = true;
                    result = 1;
                    since = 0;  // done
                }
                break;
            }
            if (r == NET_BAD || since == 0) break;
        }
        if (!s.peer_ended && !s.disagreed) {
            std::fflush(stdout);
            std::fprintf(stderr, "blip: session: the other player's machine never confirmed the end\n");
        }
        if (s.peer_ended) {
            const NetMessage& p = s.peer_end;
            if (p.at_ns != at || p.ordinal != ordinal || p.status != uint8_t(status) || std::memcmp(p.digest, d, 16) != 0) {
                std::fflush(stdout);
                std::fprintf(stderr, "the two machines disagree at tick %llu\n",
                             (unsigned long long)ticks_of_ns(p.at_ns < at ? p.at_ns : at));
                s.disagreed = true;
                result = 1;
            }
        }
        if (s.closed_by_peer) {
            std::fflush(stdout);
            std::fprintf(stderr, "blip: session: the other player closed the window\n");
            result = 1;
        }
    }
    link_close();
    finish_recording(outside, status);
    start_remove_folder();
    return result;
}

void session_exec() {
    if (!s.live || s.role != JOIN) return;
    uint64_t at;
    uint32_t ordinal;
    input_now(at, ordinal);
    // The host's program chains here and its run ends at this step, or the
    // chain fails there too and its machine goes on past it.
    while (s.live && !s.peer_ended && s.peer_now <= at) {
        if (int sig = input_signal()) session_signalled(sig);
        if (Host* h = machine_host()) h->wait_service();
        pump(2);
    }
    if (s.peer_ended && s.peer_end.at_ns == at && s.peer_end.ordinal == ordinal) machine_halt(s.peer_end.status);
}

void session_signalled(int sig) {
    end_with_fault("stopped by signal " + std::to_string(sig), BYE_STOPPED, clock_now_ns());
}

