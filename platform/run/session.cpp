// Lockstep play between two machines (session.h), over the protocol of
// net.h.
//
// Time: both machines' clocks are paced to one real-time schedule that
// starts when they power on together (the host waits half the measured
// round trip after sending GO). A side that falls behind the schedule (it
// waited for the other) runs without sleeping until it is back on it; the
// side that runs ahead waits at the other's watermark.
//
// Inputs: stamped max(now + delay, last watermark sent), so stamps never go
// back even when the delay falls. The watermark is sent with every input and
// in a TIME message every WATERMARK_NS of machine time (and at least every
// KEEPALIVE_US of real time, so that a side waiting for its peer still
// shows it is alive). Inputs are applied in order of (stamp, host first,
// arrival): both machines see the same order.
//
// The input delay: chosen by the host from PINGs (DelayControl in net.cpp)
// and changed by a DELAY message that takes effect on both machines at the
// machine time it names, which is never before the host's last watermark.
//
// Checking: the digest of the machine at the first step of every second of
// machine time, sent and compared; the program's end, at the same step with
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
#include "platform/run/sha256.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint64_t MS_NS = 1000000;
constexpr uint64_t SECOND_NS = 1000000000ull;
constexpr uint64_t WATERMARK_NS = 4 * MS_NS;   // machine time between TIME messages
constexpr uint64_t SERVICE_NS = 1 * MS_NS;     // machine time between looks at the socket
constexpr uint64_t KEEPALIVE_US = 250000;      // real time between TIME messages at the least
constexpr uint64_t PING_US = 100000;           // the host's round-trip probes during play
constexpr uint64_t SILENT_US = 10000000;       // a peer silent this long is gone
constexpr uint64_t NOTICE_US = 1000000;        // a wait this long is shown
constexpr uint64_t AHEAD_NS = 1 * MS_NS;       // sleep once this far ahead of the schedule
constexpr size_t MAX_PENDING = 4096;           // inputs of the peer not yet applied
constexpr size_t MAX_OUT = 4u << 20;           // bytes the peer has not taken yet
constexpr int HANDSHAKE_PINGS = 5;

// The data files the program reads; both sides must have the same.
const char* const data_files[] = {"vant.lcr", "bpttl001.lcr", "bpsfx.dbk", "bpsfx.dbo", "readme.txt"};

enum Role { NONE, HOST, JOIN };

struct Pending {
    RecordedEvent e;
    bool peer;  // from the other side
};

struct Digest {
    uint32_t second;
    uint64_t at_ns;
    uint32_t ordinal;
    uint8_t d[16];
};

struct State {
    Role role = NONE;
    int fd = -1;
    std::string peer_name;
    std::string in, out;
    uint64_t heard_us = 0;  // real time the peer was last heard from

    NetStart start;  // the joiner: what the host sent
    std::string folder, home, tmp_home;  // tmp_home: TMPDIR before the joiner's folder took its place
    std::string auto_recording;  // the session's own recording, kept only for a disagreement
    bool disagreed = false;
    std::vector<std::string> argv_store;
    std::vector<char*> argv_ptrs;

    bool live = false;  // in play
    std::chrono::steady_clock::time_point epoch;  // real time at power-on
    uint32_t delay_us = NET_MIN_DELAY_US;
    std::deque<std::pair<uint64_t, uint32_t>> delay_changes;  // machine time, new delay
    uint64_t promised = 0;        // my last watermark
    uint64_t peer_wm = 0;         // the peer's
    uint64_t peer_now = 0;        // the peer's machine time, as it last said
    uint64_t next_service = 0, next_digest = SECOND_NS, next_time = 0;
    uint64_t time_sent_us = 0, ping_sent_us = 0;
    uint32_t ping_seq = 0;
    DelayControl control;
    std::deque<Pending> mine, theirs;
    std::deque<Digest> my_digests, their_digests;
    bool peer_ended = false;
    NetMessage peer_end;
    bool closed_by_peer = false;
    bool waiting_shown = false;
    std::string title;
};

State s;

uint64_t real_us() {
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

uint64_t elapsed_ns() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - s.epoch).count());
}




int remove_entry(const char* path, const struct stat*, int, FTW*) { return ::remove(path); }

void remove_folder() {
    if (s.folder.empty()) return;
    if (!s.home.empty() && chdir(s.home.c_str()) != 0 && chdir("/") != 0) return;
    nftw(s.folder.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    s.folder.clear();
}

// ---- the link -----------------------------------------------------------------------------------
void send_bytes(const std::string& bytes) {
    if (s.fd >= 0 && s.out.size() < MAX_OUT) s.out += bytes;
}

// Sends what the socket takes now. False with error when the link is lost.
bool flush(std::string& error) {
    while (!s.out.empty() && s.fd >= 0) {
        ssize_t n = ::send(s.fd, s.out.data(), s.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            s.out.erase(0, size_t(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
        error = errno == ECONNRESET || errno == EPIPE ? "the other player is gone (the connection was reset)"
                                                      : "the other player is gone";
        return false;
    }
    if (s.out.size() >= MAX_OUT) {
        error = "the other player takes nothing from the connection";
        return false;
    }
    return true;
}

// Waits up to timeout_ms for bytes and takes what came. False with error
// when the link is lost.
bool receive(int timeout_ms, std::string& error) {
    if (s.fd < 0) {
        error = "the other player is gone";
        return false;
    }
    pollfd p{s.fd, short(POLLIN | (s.out.empty() ? 0 : POLLOUT)), 0};
    int rc = ::poll(&p, 1, timeout_ms);
    if (rc < 0 && errno != EINTR) {
        error = "the connection failed";
        return false;
    }
    if (rc <= 0) return true;
    if (p.revents & POLLOUT && !flush(error)) return false;
    if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) return true;
    // Read no further than one frame can be long: the parser has refused
    // any frame that claims more by then.
    char buf[65536];
    ssize_t n = ::recv(s.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
        s.in.append(buf, size_t(n));
        return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
    error = n < 0 && errno == ECONNRESET ? "the other player is gone (the connection was reset)"
                                         : "the other player is gone (the connection closed)";
    return false;
}

// The next whole message that has come; NET_NEED_MORE when none has.
NetParse take(NetMessage& m, std::string& error) {
    size_t used = 0;
    NetParse r = net_parse(reinterpret_cast<const uint8_t*>(s.in.data()), s.in.size(), used, m, error);
    if (r == NET_OK) s.in.erase(0, used);
    return r;
}

void close_link() {
    if (s.fd >= 0) {
        std::string ignored;
        flush(ignored);
        ::close(s.fd);
    }
    s.fd = -1;
}

// Waits for a message of the handshake, answering PINGs on the way.
bool await(NetMessage& m, std::string& error) {
    uint64_t since = real_us();
    for (;;) {
        NetParse r = take(m, error);
        if (r == NET_BAD) {
            if (!net_other_version(m)) error = "the other player sent " + error;
            return false;
        }
        if (r == NET_OK) {
            if (m.type == NET_PING && s.role == JOIN) {
                send_bytes(net_ping_bytes(NET_PONG, m.seq, m.stamp));
                if (!flush(error)) return false;
                continue;
            }
            return true;
        }
        if (int sig = input_signal()) {
            error = "stopped by signal " + std::to_string(sig) + " before the game started";
            return false;
        }
        if (real_us() - since > SILENT_US) {
            error = "the other player has been silent for 10 s";
            return false;
        }
        if (!flush(error) || !receive(100, error)) return false;
    }
}

// ---- before the start ---------------------------------------------------------------------------
NetStart build_start(MachineConfig& cfg, int argc, char** argv, std::string& error) {
    NetStart st;
    // Both machines power on at the date the host chooses now.
    cfg.unix_time = bios_power_on_time(cfg);
    if (!run_header_make(cfg, argc, argv, machine_program_environment(cfg), st.header, error)) return st;
    for (const char* name : data_files) {
        NetDataFile d;
        d.name = name;
        std::string here = run_find_here(name);
        d.present = !here.empty() && run_hash_file(here, d.size, d.sha);
        st.data.push_back(d);
    }
    return st;
}

std::string short_hash(const uint8_t sha[32]) { return hex_string(sha, 32).substr(0, 16) + "..."; }

// The joiner's checks of START: false with the reason to refuse.
bool check_start(const NetStart& st, std::string& why) {
    if (!run_header_same_machine(st.header, why)) {
        why = "the host's machine is not this one's: " + why;
        return false;
    }
    for (const NetDataFile& d : st.data) {
        bool known = false;
        for (const char* name : data_files) known = known || strcasecmp(name, d.name.c_str()) == 0;
        if (!known) {
            why = "the host names a data file " + d.name + " that this program does not read";
            return false;
        }
        if (!d.present) continue;  // neither run will have it
        std::string here = run_find_here(d.name);
        uint64_t size = 0;
        uint8_t sha[32];
        if (here.empty() || !run_hash_file(here, size, sha)) {
            why = "other data files: the host has " + d.name + ", the joiner has none";
            return false;
        }
        if (size != d.size || std::memcmp(sha, d.sha, 32) != 0) {
            why = "other data files: " + d.name + " differs (the host's " + std::to_string(d.size) + " bytes, SHA-256 " +
                  short_hash(d.sha) + ", the joiner's " + std::to_string(size) + " bytes, " + short_hash(sha) + ")";
            return false;
        }
    }
    return true;
}

bool enter_folder(std::string& error) {
    const char* base = std::getenv("TMPDIR");
    std::string where = base && *base ? base : "/tmp";
    s.tmp_home = where;
    std::string templ = where + "/blip-session-XXXXXX";
    std::vector<char> t(templ.begin(), templ.end());
    t.push_back(0);
    if (!mkdtemp(t.data())) {
        error = "cannot make a private folder in " + where;
        return false;
    }
    s.folder = t.data();
    for (const NetDataFile& d : s.start.data) {
        if (!d.present) continue;
        std::string content, why;
        std::string here = run_find_here(d.name);
        // Checked against its hash a moment ago; the copy is checked again by size.
        if (here.empty() || !run_read_file(here, RECORDING_MAX_BYTES, content, why) || content.size() != d.size ||
            !run_write_new(s.folder + "/" + d.name, content)) {
            error = "cannot copy " + d.name + " into " + s.folder + (why.empty() ? "" : ": " + why);
            return false;
        }
    }
    for (const RecordedFile& f : s.start.header.files)
        if (f.present && !run_write_new(s.folder + "/" + f.name, f.content)) {
            error = "cannot write " + f.name + " into " + s.folder;
            return false;
        }
    if (chdir(s.folder.c_str()) != 0) {
        error = "cannot move into " + s.folder;
        return false;
    }
    // Temporary screen saves go to the private folder too.
    setenv("TMPDIR", s.folder.c_str(), 1);
    return true;
}

std::string ms_text(uint64_t us) {
    char b[32];
    std::snprintf(b, sizeof b, us < 10000 ? "%.1f" : "%.0f", double(us) / 1000.0);
    return b;
}

void set_title() {
    s.title = std::string("playing with ") + s.peer_name + ", input delay " + ms_text(s.delay_us) + " ms";
}

// ---- in play ------------------------------------------------------------------------------------
[[noreturn]] void end_with_fault(const std::string& message, NetBye why, uint64_t at_ns = 0) {
    s.live = false;
    std::fflush(stdout);
    std::fprintf(stderr, "blip: session: %s\n", message.c_str());
    send_bytes(net_bye_bytes(why, at_ns, 0, 1, nullptr));
    close_link();
    if (s.role == HOST) {
        // The host's run ends as at a normal end (config.ini is written),
        // but its recording says the end came from outside the program.
        if (recording()) record_end(true, 1);
        dos_run_atexit();
        machine_halt(1);
    }
    input_stop(1);
}

[[noreturn]] void disagree(uint64_t at_ns, bool tell) {
    s.live = false;
    s.disagreed = true;
    std::fflush(stdout);
    std::fprintf(stderr, "the two machines disagree at tick %llu\n", (unsigned long long)ticks_of_ns(at_ns));
    if (tell) send_bytes(net_bye_bytes(BYE_DISAGREE, at_ns, 0, 1, nullptr));
    end_with_fault("the session ends", BYE_FAULT, at_ns);
}

void compare_digests() {
    while (!s.my_digests.empty() && !s.their_digests.empty()) {
        Digest& a = s.my_digests.front();
        Digest& b = s.their_digests.front();
        if (a.second < b.second) {
            s.my_digests.pop_front();
        } else if (b.second < a.second) {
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
            if ((!s.their_digests.empty() && m.second <= s.their_digests.back().second) || s.their_digests.size() >= 4)
                end_with_fault("the other player sent digests out of turn", BYE_FAULT);
            Digest d{m.second, m.at_ns, m.ordinal, {}};
            std::memcpy(d.d, m.digest, 16);
            s.their_digests.push_back(d);
            compare_digests();
            break;
        }
        case NET_PING:
            if (s.role == JOIN) send_bytes(net_ping_bytes(NET_PONG, m.seq, m.stamp));
            break;
        case NET_PONG: {
            uint64_t now = real_us();
            if (s.role != HOST || m.seq > s.ping_seq || m.stamp > now) break;  // not an answer to ours
            s.control.sample(now, uint32_t(std::min<uint64_t>(now - m.stamp, UINT32_MAX)));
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
                default: end_with_fault("the other player's session failed", BYE_FAULT);
            }
            break;
        default: end_with_fault("the other player sent a message that has no place in play", BYE_FAULT);
    }
}

// Takes and handles everything that has come, waiting up to timeout_ms.
void pump(int timeout_ms) {
    std::string error;
    if (!flush(error) || !receive(timeout_ms, error)) {
        if (s.peer_ended) {  // it said goodbye and went: nothing is missing
            close_link();
            return;
        }
        end_with_fault(error, BYE_FAULT);
    }
    NetMessage m;
    for (;;) {
        NetParse r = take(m, error);
        if (r == NET_BAD) end_with_fault("the other player sent " + error, BYE_FAULT);
        if (r == NET_NEED_MORE) break;
        s.heard_us = real_us();  // whole messages only: a byte now and then is not a peer alive
        handle(m);
        if (!s.live) return;
    }
    if (!flush(error)) end_with_fault(error, BYE_FAULT);
    if (s.fd >= 0 && real_us() - s.heard_us > SILENT_US) end_with_fault("the other player has been silent for 10 s", BYE_FAULT);
}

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
    send_bytes(net_time_bytes(now, s.promised));
    s.next_time = now + WATERMARK_NS;
    s.time_sent_us = real_us();
}

// The host: round-trip probes, and a delay change when the controller asks.
void host_control(uint64_t now) {
    uint64_t t = real_us();
    if (t - s.ping_sent_us < PING_US) return;
    s.ping_sent_us = t;
    send_bytes(net_ping_bytes(NET_PING, ++s.ping_seq, t));
    uint32_t last = s.delay_changes.empty() ? s.delay_us : s.delay_changes.back().second;
    s.control.delay_us = last;
    if (!s.control.decide(t) || s.control.delay_us == last) return;
    // From the last watermark on: the joiner has been promised nothing later.
    uint64_t at = s.promised > now ? s.promised : now;
    s.delay_changes.push_back({at, s.control.delay_us});
    send_bytes(net_delay_bytes(at, s.control.delay_us));
}

void service(uint64_t now, uint32_t ordinal) {
    s.next_service = now + SERVICE_NS;
    pump(0);
    if (!s.live) return;
    if (s.peer_ended && (now > s.peer_end.at_ns || (now == s.peer_end.at_ns && ordinal > s.peer_end.ordinal)))
        disagree(s.peer_end.at_ns, true);
    if (now >= s.next_digest) {
        s.next_digest = (now / SECOND_NS + 1) * SECOND_NS;
        Digest d{uint32_t(now / SECOND_NS), now, ordinal, {}};
        machine_digest(d.d);
        send_bytes(net_digest_bytes(d.second, d.at_ns, d.ordinal, d.d));
        if (s.my_digests.size() >= 8) s.my_digests.pop_front();
        s.my_digests.push_back(d);
        compare_digests();
    }
    // The other side has not promised this step's inputs yet: wait for it,
    // keeping the window alive and the link answered.
    uint64_t waited_since = 0;
    while (now >= s.peer_wm) {
        uint64_t t = real_us();
        if (!waited_since) waited_since = t;
        if (!s.waiting_shown && t - waited_since > NOTICE_US) {
            s.waiting_shown = true;
            s.title = "waiting for the other player";
            std::fprintf(stderr, "blip: session: waiting for the other player\n");
        }
        if (int sig = input_signal()) session_signalled(sig);
        // Alive but never letting this machine on is as good as gone.
        if (t - waited_since > SILENT_US) end_with_fault("the other player has not moved on for 10 s", BYE_FAULT);
        if (t - s.time_sent_us > KEEPALIVE_US) send_watermark(now);
        if (s.role == HOST) host_control(now);
        if (Host* h = machine_host()) h->wait_service();
        pump(2);
        if (!s.live) return;
    }
    if (s.waiting_shown) {
        s.waiting_shown = false;
        set_title();
    }
    // Paced to the common schedule; behind it, no sleep until caught up.
    while (now > elapsed_ns() + AHEAD_NS) {
        uint64_t ahead = now - elapsed_ns();
        std::this_thread::sleep_for(std::chrono::nanoseconds(ahead < 2 * MS_NS ? ahead : 2 * MS_NS));
        pump(0);
        if (!s.live) return;
    }
    if (now >= s.next_time || real_us() - s.time_sent_us > KEEPALIVE_US) send_watermark(now);
    if (s.role == HOST) host_control(now);
    std::string error;
    if (!flush(error)) end_with_fault(error, BYE_FAULT);
}

}  // namespace

bool session_requested() { return std::getenv("BLIP_HOST") || std::getenv("BLIP_JOIN"); }
bool session_active() { return s.live; }
bool session_private() { return s.role == JOIN; }
std::string session_title() { return s.title; }

std::string session_recording_path(const char* record_path) {
    if (record_path && record_path[0] == '/') return record_path;
    if (record_path) return s.home + "/" + record_path;
    const char* base = s.role == JOIN ? nullptr : std::getenv("TMPDIR");  // the joiner's TMPDIR is its folder now
    std::string where = s.role == JOIN ? s.tmp_home : base && *base ? base : "/tmp";
    // Kept only to be looked at after a disagreement: in a folder of its own
    // (mode 0700, a name no one can guess), never under a name in the shared one.
    std::string templ = where + "/blip-session-XXXXXX";
    std::vector<char> t(templ.begin(), templ.end());
    t.push_back(0);
    if (!mkdtemp(t.data())) {
        std::fprintf(stderr, "blip: session: cannot make a folder in %s for this machine's recording: %s\n", where.c_str(),
                     std::strerror(errno));
        return "";
    }
    s.auto_recording = std::string(t.data()) + "/session.rec";
    return s.auto_recording;
}

bool session_open(MachineConfig& cfg, int argc, char** argv, std::string& error) {
    const char* host = std::getenv("BLIP_HOST");
    const char* join = std::getenv("BLIP_JOIN");
    if (host && join) {
        error = "BLIP_HOST and BLIP_JOIN: a machine either hosts or joins";
        return false;
    }
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) {
        error = "cannot tell the current folder";
        return false;
    }
    s.home = cwd;
    input_catch_signals();
    if (host) {
        uint32_t port = 0;
        bool ok = *host != 0;
        for (const char* p = host; *p && ok; ++p) ok = *p >= '0' && *p <= '9' && (port = port * 10 + uint32_t(*p - '0')) <= 65535;
        if (!ok) {
            error = std::string("BLIP_HOST: expected a port from 0 to 65535, got '") + host + "'";
            return false;
        }
        s.role = HOST;
        NetStart st = build_start(cfg, argc, argv, error);
        if (!error.empty()) return false;
        int lfd = net_listen(uint16_t(port), error);
        if (lfd < 0) return false;
        port = net_local_port(lfd);
        std::string where;
        for (const std::string& a : net_addresses()) where += "  BLIP_JOIN=" + a + ":" + std::to_string(port) + "\n";
        std::fprintf(stderr, "blip: hosting a game on port %u; the other player joins with one of\n%s", port, where.c_str());
        std::fprintf(stderr, "waiting for the other player...\n");
        for (;;) {
            s.fd = net_accept(lfd, 100, s.peer_name);
            if (s.fd >= 0) break;
            if (int sig = input_signal()) {
                ::close(lfd);
                error = "stopped by signal " + std::to_string(sig) + " while waiting for the other player";
                return false;
            }
        }
        ::close(lfd);
        s.heard_us = real_us();
        std::fprintf(stderr, "blip: session: %s joined\n", s.peer_name.c_str());
        send_bytes(net_start_bytes(st));
        return flush(error);
    }
    s.role = JOIN;
    std::string name;
    uint16_t port = 0;
    if (!net_split(join, name, port, error)) {
        error = "BLIP_JOIN: " + error;
        return false;
    }
    s.fd = net_connect(name, port, 10000, error);
    if (s.fd < 0) return false;
    s.peer_name = name;
    s.heard_us = real_us();
    NetMessage m;
    if (!await(m, error)) {
        // The host hears why too, when it can.
        send_bytes(net_refuse_bytes(error));
        close_link();
        return false;
    }
    if (m.type != NET_START) {
        error = "the host did not start the game (message type " + std::to_string(int(m.type)) + ")";
        return false;
    }
    s.start = m.start;
    std::string why;
    if (!check_start(s.start, why)) {
        error = why;
        send_bytes(net_refuse_bytes(why));
        close_link();
        return false;
    }
    run_header_configure(s.start.header, cfg);  // the printer too: in the private folder, whatever the host prints to
    return true;
}

bool session_ready(std::string& error) {
    NetMessage m;
    if (s.role == JOIN) {
        if (!enter_folder(error)) {
            send_bytes(net_refuse_bytes("the joiner could not set up its folder"));
            close_link();
            remove_folder();
            return false;
        }
        send_bytes(net_ready_bytes());
        if (!flush(error)) return false;
        for (;;) {
            if (!await(m, error)) {
                remove_folder();
                return false;
            }
            if (m.type == NET_GO) break;
            error = "the host sent an unexpected message before the start";
            remove_folder();
            return false;
        }
        s.delay_us = m.delay_us;
        std::fprintf(stderr, "blip: session: playing with %s; round trip %s ms, input delay %s ms\n", s.peer_name.c_str(),
                     ms_text(m.rtt_us).c_str(), ms_text(s.delay_us).c_str());
        return true;
    }
    if (!await(m, error)) return false;
    if (m.type == NET_REFUSE) {
        error = "the other player refused: " + m.text;
        return false;
    }
    if (m.type != NET_READY) {
        error = "the other player sent an unexpected message before the start";
        return false;
    }
    if (m.version != NET_VERSION) {
        error = "the other player speaks session protocol version " + std::to_string(m.version) + ", this program " +
                std::to_string(NET_VERSION);
        return false;
    }
    uint32_t worst = 0;
    for (int i = 1; i <= HANDSHAKE_PINGS; ++i) {
        uint64_t sent = real_us();
        send_bytes(net_ping_bytes(NET_PING, uint32_t(i), sent));
        if (!flush(error)) return false;
        do {
            if (!await(m, error)) return false;
        } while (!(m.type == NET_PONG && m.seq == uint32_t(i)));
        uint64_t rtt = real_us() - sent;
        if (rtt > worst) worst = uint32_t(std::min<uint64_t>(rtt, UINT32_MAX));
        s.control.sample(real_us(), uint32_t(rtt));
    }
    s.ping_seq = HANDSHAKE_PINGS;
    s.delay_us = DelayControl::needed(worst);
    s.control.delay_us = s.delay_us;
    s.control.changed_us = real_us();
    send_bytes(net_go_bytes(s.delay_us, worst));
    if (!flush(error)) return false;
    std::fprintf(stderr, "blip: session: playing with %s; round trip %s ms, input delay %s ms\n", s.peer_name.c_str(),
                 ms_text(worst).c_str(), ms_text(s.delay_us).c_str());
    // The GO takes half a round trip to arrive: power on when it does.
    std::this_thread::sleep_for(std::chrono::microseconds(worst / 2));
    return true;
}

void session_begin(int& argc, char**& argv) {
    if (s.role == JOIN) {
        std::vector<std::string>& env = machine_environment();
        env.clear();
        bool chdir_set = false, chain_set = false;
        for (const std::string& e : s.start.header.environment) {
            if (!run_is_program_variable(e)) continue;
            // The host's own business. The program sees them, so that it takes
            // the same way at its end as the host's, but the joiner's machine
            // never changes folder or runs a program (dos.cpp).
            chdir_set = chdir_set || e.compare(0, 9, "AB_CHDIR=") == 0;
            chain_set = chain_set || e.compare(0, 9, "AB_CHAIN=") == 0;
            env.push_back(e);
        }
        if (chdir_set || chain_set)
            std::fprintf(stderr, "blip: session: the host sets %s; the joiner ignores %s\n",
                         chdir_set && chain_set ? "AB_CHDIR and AB_CHAIN" : chdir_set ? "AB_CHDIR" : "AB_CHAIN",
                         chdir_set && chain_set ? "them" : "it");
        s.argv_store.assign(1, argc > 0 ? argv[0] : "blip");
        for (const std::string& a : s.start.header.args) s.argv_store.push_back(a);
        s.argv_ptrs.clear();
        for (std::string& a : s.argv_store) s.argv_ptrs.push_back(a.data());
        s.argv_ptrs.push_back(nullptr);
        argc = int(s.argv_store.size());
        argv = s.argv_ptrs.data();
    }
    set_title();
    s.live = true;
    s.epoch = std::chrono::steady_clock::now();
    s.time_sent_us = s.ping_sent_us = real_us();
    // Both may run the first delay's worth without hearing from the other.
    s.promised = s.peer_wm = uint64_t(s.delay_us) * 1000;
    send_bytes(net_time_bytes(0, s.promised));
}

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
    s.promised = at;
    e.at_ns = at;
    e.ordinal = 0;
    s.mine.push_back({e, false});
    send_bytes(net_event_bytes(e));
    std::string error;
    if (!flush(error)) end_with_fault(error, BYE_FAULT);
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

int session_end(int status, bool outside) {
    if (s.role == NONE) return status;
    if (!s.live) {
        close_link();
        finish_recording(outside, status);
        remove_folder();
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
        send_bytes(net_bye_bytes(BYE_STOPPED, at, ordinal, uint8_t(status), d));
    } else {
        send_bytes(net_bye_bytes(BYE_END, at, ordinal, uint8_t(status), d));
        // The other machine must end at the same step, the same way.
        uint64_t since = real_us();
        while (!s.peer_ended && s.fd >= 0 && real_us() - since < 2000000) {
            if (!flush(error) || !receive(20, error)) break;
            NetMessage m;
            NetParse r;
            while ((r = take(m, error)) == NET_OK) {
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
    close_link();
    finish_recording(outside, status);
    remove_folder();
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
