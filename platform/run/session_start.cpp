// The start of a session (session.h): the host waits for the other player
// and sends what makes the run identical; the joiner checks it, sets up its
// private folder, and both measure the round trip and start together.
#include "platform/run/session.h"

#include "platform/bios/bios.h"
#include "platform/core/machine.h"
#include "platform/run/replay.h"
#include "platform/run/run_header.h"
#include "platform/run/run_files.h"
#include "platform/run/session_state.h"
#include "platform/run/sha256.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

bool (*session_waiting_hook)(const std::string& joins);

namespace {

constexpr int HANDSHAKE_PINGS = 5;

// The data files the program reads; both sides must have the same.
const char* const data_files[] = {"vant.lcr", "bpttl001.lcr", "bpsfx.dbk", "bpsfx.dbo", "readme.txt"};

int remove_entry(const char* path, const struct stat*, int, FTW*) { return ::remove(path); }

// A session's folders in a TMPDIR carry the process id of their run:
// blip-session-PID-XXXXXX, the joiner's private folder or the folder of a
// session's own recording. Their run holds a lock on each for as long as it
// lives (the kernel lets go of it however the process ends), since a process
// id says nothing of a run in another PID namespace that shares the TMPDIR.
void hold_folder(const char* path) {
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) close(fd);  // held until the process ends
}

// Whether a leftover's run is gone: not a live process here, and nobody
// holds its lock.
bool run_is_gone(long pid, const std::string& path) {
    if (pid <= 0 || pid == long(getpid()) || kill(pid_t(pid), 0) == 0 || errno != ESRCH) return false;
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    bool gone = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return gone;
}

// Those of this user whose run is no longer alive (killed, crashed) go.
void remove_leftovers(const std::string& where) {
    DIR* d = opendir(where.c_str());
    if (!d) return;
    const std::string prefix = "blip-session-";
    for (int seen = 0; dirent* e = readdir(d); ++seen) {
        if (seen > 100000) break;  // a folder that big is not looked through
        std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        size_t at = prefix.size(), end = at;
        while (end < name.size() && end - at < 10 && name[end] >= '0' && name[end] <= '9') ++end;
        std::string rest = name.substr(end);
        if (end == at || rest.size() != 7 || rest[0] != '-') continue;
        long pid = std::strtol(name.c_str() + at, nullptr, 10);
        std::string path = where + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || st.st_uid != geteuid() || !run_is_gone(pid, path)) continue;
        if (S_ISDIR(st.st_mode)) nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }
    closedir(d);
}

// Whatever way the process ends, the private folder goes with it.
void remove_folder_at_exit() { start_remove_folder(); }

// BLIP_HOST: PORT, or ADDRESS:PORT ([v6]:PORT for a literal IPv6 address);
// port 0 is any free one.
bool parse_host(const std::string& v, std::string& addr, uint16_t& port, std::string& error) {
    size_t colon = v.rfind(':');
    std::string digits = colon == std::string::npos ? v : v.substr(colon + 1);
    addr = colon == std::string::npos ? "" : v.substr(0, colon);
    if (addr.size() >= 2 && addr.front() == '[' && addr.back() == ']') {
        addr = addr.substr(1, addr.size() - 2);
    } else if (addr.find_first_of("[]:") != std::string::npos) {
        error = "BLIP_HOST: an IPv6 address goes in brackets, as [ADDRESS]:PORT; got '" + v + "'";
        return false;
    }
    uint32_t n = 0;
    bool ok = !digits.empty() && digits.size() <= 5 && (colon == std::string::npos || !addr.empty());
    for (char c : digits) ok = ok && c >= '0' && c <= '9' && (n = n * 10 + uint32_t(c - '0')) <= 65535;
    if (!ok) {
        error = "BLIP_HOST: expected a port from 0 to 65535 or ADDRESS:PORT, got '" + v + "'";
        return false;
    }
    port = uint16_t(n);
    return true;
}

// A connection to the host that has not joined yet: it is sent START and
// takes the seat once it answers with READY or REFUSE.
struct Caller {
    int fd;
    std::string name, in, out;
    uint64_t since_us;
};
constexpr size_t MAX_CALLERS = 8;

// What a caller did: empty while it may still join.
std::string caller_state(Caller& c, short revents, bool& seated) {
    auto failed = [] {
        return errno == EPIPE || errno == ECONNRESET ? "it closed" : "the connection failed";
    };
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
        char buf[65536];
        ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0) return "it closed";
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return failed();
        if (n > 0) c.in.append(buf, size_t(n));
    }
    if (revents & POLLOUT) {
        ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) c.out.erase(0, size_t(n));
        else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return failed();
    }
    // Only looked at here: the seat's holder takes it from the start.
    NetMessage m;
    size_t used = 0;
    std::string error;
    NetParse r = net_parse(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size(), used, m, error);
    if (r == NET_BAD) return "it does not speak the game's protocol";
    if (r == NET_OK && m.type != NET_READY && m.type != NET_REFUSE) return "it sent a message out of turn";
    if (r == NET_OK) seated = true;
    else if (real_us() - c.since_us > SILENT_US) return "it was silent for 10 s";
    return "";
}

// The host waits at lfd for the other player. Connections that do not
// answer START (a port scanner's, a browser's) are dropped and counted; the
// first that does takes the seat and its link. False with error when a
// signal stops the wait, or the player gives up (session_waiting_hook).
bool take_seat(int lfd, const std::string& start, const std::string& joins, std::string& error) {
    std::vector<Caller> callers;
    unsigned dropped = 0;
    auto drop = [&](size_t i, const std::string& why) {
        ::close(callers[i].fd);
        ++dropped;
        std::fprintf(stderr, "blip: session: dropped a connection from %s that did not join (%s); %u so far\n",
                     callers[i].name.c_str(), why.c_str(), dropped);
        callers.erase(callers.begin() + long(i));
    };
    for (;;) {
        std::vector<pollfd> fds{{lfd, POLLIN, 0}};
        for (const Caller& c : callers) fds.push_back({c.fd, short(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
        if (::poll(fds.data(), fds.size(), 100) < 0 && errno != EINTR) {
            error = "the connection failed while waiting for the other player";
            return false;
        }
        if (int sig = input_signal()) {
            for (size_t i = callers.size(); i-- > 0;) ::close(callers[i].fd);
            error = "stopped by signal " + std::to_string(sig) + " while waiting for the other player";
            return false;
        }
        if (session_waiting_hook && !session_waiting_hook(joins)) {
            for (size_t i = callers.size(); i-- > 0;) ::close(callers[i].fd);
            error = "the player gave up waiting for the other player";
            return false;
        }
        for (size_t i = callers.size(); i-- > 0;) {
            bool seated = false;
            std::string why = caller_state(callers[i], fds[i + 1].revents, seated);
            if (!why.empty()) {
                drop(i, why);
                continue;
            }
            if (!seated) continue;
            Caller c = callers[i];
            callers.erase(callers.begin() + long(i));
            while (!callers.empty()) drop(callers.size() - 1, "the other player took the seat");
            s.fd = c.fd, s.peer_name = c.name, s.in = c.in, s.out = c.out;
            return true;
        }
        if (fds[0].revents & POLLIN) {
            Caller c{-1, "", "", start, real_us()};
            c.fd = net_accept(lfd, 0, c.name);
            if (c.fd < 0) continue;
            callers.push_back(c);
            if (callers.size() > MAX_CALLERS) drop(0, "too many connections at once");
        }
    }
}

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
    std::string templ = where + "/blip-session-" + std::to_string(getpid()) + "-XXXXXX";
    std::vector<char> t(templ.begin(), templ.end());
    t.push_back(0);
    if (!mkdtemp(t.data())) {
        error = "cannot make a private folder in " + where;
        return false;
    }
    s.folder = t.data();
    hold_folder(t.data());
    static bool registered = false;
    if (!registered) registered = std::atexit(remove_folder_at_exit) == 0;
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

}  // namespace

void start_remove_folder() {
    if (s.folder.empty()) return;
    if (!s.home.empty() && chdir(s.home.c_str()) != 0 && chdir("/") != 0) return;
    nftw(s.folder.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    s.folder.clear();
}

std::string session_recording_path(const char* record_path) {
    if (record_path && record_path[0] == '/') return record_path;
    if (record_path) return s.home + "/" + record_path;
    const char* base = s.role == JOIN ? nullptr : std::getenv("TMPDIR");  // the joiner's TMPDIR is its folder now
    std::string where = s.role == JOIN ? s.tmp_home : base && *base ? base : "/tmp";
    // Kept only to be looked at after a disagreement: in a folder of its own
    // (mode 0700, a name no one can guess), never under a name in the shared one.
    std::string templ = where + "/blip-session-" + std::to_string(getpid()) + "-XXXXXX";
    std::vector<char> t(templ.begin(), templ.end());
    t.push_back(0);
    if (!mkdtemp(t.data())) {
        std::fprintf(stderr, "blip: session: cannot make a folder in %s for this machine's recording: %s\n", where.c_str(),
                     std::strerror(errno));
        return "";
    }
    hold_folder(t.data());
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
    const char* tmp = std::getenv("TMPDIR");
    remove_leftovers(tmp && *tmp ? tmp : "/tmp");
    input_catch_signals();
    if (host) {
        std::string addr;
        uint16_t port = 0;
        if (!parse_host(host, addr, port, error)) return false;
        s.role = HOST;
        NetStart st = build_start(cfg, argc, argv, error);
        if (!error.empty()) return false;
        int lfd = link_listen(addr, port, error);
        if (lfd < 0) return false;
        port = net_local_port(lfd);
        std::vector<std::string> addresses = net_addresses();
        if (!addr.empty()) addresses.assign(1, addr.find(':') != std::string::npos ? "[" + addr + "]" : addr);
        std::string where;
        for (const std::string& a : addresses) where += "  BLIP_JOIN=" + a + ":" + std::to_string(port) + "\n";
        std::fprintf(stderr, "blip: hosting a game on port %u; the other player joins with%s\n%s", port,
                     addresses.size() == 1 ? "" : " one of", where.c_str());
        std::fprintf(stderr, "waiting for the other player...\n");
        bool seated = take_seat(lfd, net_start_bytes(st), where, error);
        ::close(lfd);
        if (!seated) return false;
        s.heard_us = real_us();
        std::fprintf(stderr, "blip: session: %s joined\n", s.peer_name.c_str());
        return link_flush(error);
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
    if (!link_await(m, error)) {
        // The host hears why too, when it can.
        link_send(net_refuse_bytes(error));
        link_close();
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
        link_send(net_refuse_bytes(why));
        link_close();
        return false;
    }
    run_header_configure(s.start.header, cfg);  // the printer too: in the private folder, whatever the host prints to
    return true;
}

namespace {

// The joiner: READY from its private folder, then the host's GO.
bool join_ready(NetMessage& m, std::string& error) {
    if (!enter_folder(error)) {
        link_send(net_refuse_bytes("the joiner could not set up its folder"));
        link_close();
        return false;
    }
    link_send(net_ready_bytes());
    if (!link_flush(error) || !link_await(m, error)) return false;
    if (m.type != NET_GO) {
        error = "the host sent an unexpected message before the start";
        return false;
    }
    return true;
}

}  // namespace

bool session_ready(std::string& error) {
    NetMessage m;
    if (s.role == JOIN) {
        if (!join_ready(m, error)) {
            start_remove_folder();
            return false;
        }
        s.delay_us = m.delay_us;
        s.rtt_us = m.rtt_us;
        std::fprintf(stderr, "blip: session: playing with %s; round trip %s ms, input delay %s ms\n", s.peer_name.c_str(),
                     ms_text(m.rtt_us).c_str(), ms_text(s.delay_us).c_str());
        return true;
    }
    if (!link_await(m, error)) return false;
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
        link_send(net_ping_bytes(NET_PING, uint32_t(i), sent));
        if (!link_flush(error)) return false;
        do {
            if (!link_await(m, error)) return false;
        } while (!(m.type == NET_PONG && m.seq == uint32_t(i)));
        uint64_t rtt = real_us() - sent;
        if (rtt > worst) worst = uint32_t(std::min<uint64_t>(rtt, UINT32_MAX));
        s.control.sample(real_us(), uint32_t(rtt));
    }
    s.ping_seq = HANDSHAKE_PINGS;
    s.delay_us = DelayControl::needed(worst);
    s.rtt_us = worst;
    s.control.delay_us = s.delay_us;
    s.control.changed_us = real_us();
    link_send(net_go_bytes(s.delay_us, worst));
    if (!link_flush(error)) return false;
    std::fprintf(stderr, "blip: session: playing with %s; round trip %s ms, input delay %s ms\n", s.peer_name.c_str(),
                 ms_text(worst).c_str(), ms_text(s.delay_us).c_str());
    // The GO takes half a round trip to arrive: power on when it does.
    std::this_thread::sleep_for(std::chrono::microseconds(worst / 2));
    return true;
}

void session_begin(int& argc, char**& argv) {
    // AB_CHDIR and AB_CHAIN are the host's own business. The program sees
    // them, so that it takes the same way at its end as the host's.
    if (s.role == JOIN) run_header_take(s.start.header, "session: the host", "the joiner", argc, argv, s.argv_kept);
    set_title();
    s.live = true;
    pace_start();
    s.time_sent_us = s.ping_sent_us = real_us();
    // Both may run the first delay's worth without hearing from the other.
    s.promised = s.peer_wm = uint64_t(s.delay_us) * 1000;
    link_send(net_time_bytes(0, s.promised));
}
