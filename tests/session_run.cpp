// Machines, a relay and hand-written peers for the session tests (session_run.h).
#include "tests/session_run.h"

#include "tests/e2e.h"

#include "platform/run/sha256.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Deadlines in this file come from the steady clock, so a change of the wall clock during a test
// can't stretch or cut a wait.
uint64_t ms_now() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// Reads what is there from both pipes, waiting up to timeout_ms.
void read_some(Side& s, int timeout_ms) {
    // A stream that has ended has -1 here, and poll skips negative descriptors, so the other one
    // can still be waited for.
    pollfd fds[2] = {{s.out_fd, POLLIN, 0}, {s.err_fd, POLLIN, 0}};
    if (::poll(fds, 2, timeout_ms) <= 0) return;
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
        // A hangup has to lead to a read as well: output may still sit in the pipe, and only a
        // read that returns nothing shows the end.
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        int& fd = i == 0 ? s.out_fd : s.err_fd;
        if (n <= 0) {
            close(fd);
            // The -1 lands in the Side itself through the reference; the waiting loops take it as
            // the sign that this stream is over.
            fd = -1;
        } else {
            (i == 0 ? s.out : s.err).append(buf, size_t(n));
        }
    }
}

}  // namespace

std::string at_ticks(std::vector<std::pair<int, std::string>> cmds, const std::vector<std::pair<int, std::string>>& other) {
    for (auto& [tick, cmd] : other) cmds.push_back({tick, "wait 0"});
    // The sort has to be stable: commands at one tick keep the order they were given in, and the
    // added "wait 0" lines follow the script's own commands.
    std::stable_sort(cmds.begin(), cmds.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::string s;
    int t = 0;
    for (auto& [tick, cmd] : cmds) {
        // Waits are relative, ticks absolute: commands at 130, 131 and 134 come out after "wait
        // 130", "wait 1" and "wait 3". Commands sharing a tick get no wait between them.
        if (tick > t) s += "wait " + std::to_string(tick - t) + "\n";
        t = std::max(t, tick);
        s += cmd + "\n";
    }
    return s;
}

std::vector<std::pair<int, std::string>> quick_game(int later) {
    std::vector<std::pair<int, std::string>> game = {{130, "down esc"}, {131, "up esc"}, {134, "down y"},
                                                     {135, "up y"}, {150, "down space"}, {151, "up space"},
                                                     {220, "wait 1"}};
    // All ticks move by the same amount, so the gaps between pressing and releasing a key stay as
    // they are.
    for (auto& [tick, cmd] : game) tick += later;
    return game;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }


std::vector<int> delays(const std::string& err) {
    std::vector<int> out;
    // The phrase is 12 characters long, so the number starts at + 12 and the next search begins
    // there. atoi stops at the first non-digit: "input delay 30 ms" gives 30.
    for (size_t at = 0; (at = err.find("input delay ", at)) != std::string::npos; at += 12)
        out.push_back(std::atoi(err.c_str() + at + 12));
    return out;
}

std::string session_folder(const std::string& script, const std::vector<std::pair<std::string, std::string>>& files) {
    std::string dir = e2e_folder(true);
    if (dir.empty()) return "";
    write_file(dir + "/script.txt", script);
    mkdir((dir + "/tmp").c_str(), 0700);
    for (const auto& [name, content] : files) write_file(dir + "/" + name, content);
    return dir;
}

bool side_start(Side& s, const std::string& dir, const std::vector<std::string>& env, const std::string& program) {
    s.dir = dir;
    std::string prog = program.empty() ? std::string(BLIP_GAME_DIR) + "/blip" : program;
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0) return false;
    if (pipe(err_pipe) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return false;
    }
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // The child leaves with _exit so that it doesn't run the test process's exit handlers. 99
        // means the folder couldn't be entered, 98 further down that exec failed; both reach the
        // test through side_finish as the status.
        if (chdir(dir.c_str()) != 0) _exit(99);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        // Clearing comes before the defaults, and the defaults before env, so an entry in env can
        // bring back a cleared variable or replace a default.
        for (const char* v : {"BLIP_SCRIPT", "BLIP_CLOCK", "BLIP_MEM", "BLIP_EMS", "BLIP_MOUSE", "BLIP_VESA", "BLIP_SB",
                              "BLIP_PRINTER", "BLIP_HOST", "BLIP_JOIN", "BLIP_RECORD", "BLIP_REPLAY", "BLASTER", "KBDXT",
                              "VEXCURSOR", "VEXCOLOR", "AB_CHDIR", "AB_CHAIN", "_DEBUG", "VEXSOUND", "DISPLAY",
                              "WAYLAND_DISPLAY"})
            unsetenv(v);
        setenv("BLIP_SCRIPT", "script.txt", 1);
        setenv("BLIP_CLOCK", "10:00:00", 1);
        // Its temporary files (a joiner's private folder, a session's own
        // recording) inside the test's folder: gone with it, however it ends.
        setenv("TMPDIR", (dir + "/tmp").c_str(), 1);
        for (const std::string& e : env) {
            // The split is at the first '=', so a value may contain more of them: "A=b=c" sets A
            // to "b=c".
            size_t eq = e.find('=');
            if (eq == std::string::npos) unsetenv(e.c_str());  // NAME alone: not set at all
            else setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        char* argv[] = {const_cast<char*>(prog.c_str()), nullptr};
        execv(prog.c_str(), argv);
        _exit(98);
    }
    // The parent has to give up its write ends. While it held them, the pipes would not report an
    // end after the child had exited.
    close(out_pipe[1]);
    close(err_pipe[1]);
    s.pid = pid;
    s.out_fd = out_pipe[0];
    s.err_fd = err_pipe[0];
    return true;
}

bool side_wait_for(Side& s, const std::string& needle, int timeout_ms) {
    uint64_t end = ms_now() + uint64_t(timeout_ms);
    // The search covers everything read so far, so a needle that arrived during an earlier call
    // succeeds at once, without reading.
    while (s.err.find(needle) == std::string::npos) {
        if ((s.out_fd < 0 && s.err_fd < 0) || ms_now() >= end) return false;
        read_some(s, 20);
    }
    return true;
}

void side_finish(Side& s, int timeout_ms) {
    // Nothing to do for a side that never started or was already finished.
    if (s.pid < 0) return;
    uint64_t end = ms_now() + uint64_t(timeout_ms);
    while ((s.out_fd >= 0 || s.err_fd >= 0) && ms_now() < end) read_some(s, 20);
    int st = 0;
    // The pipes are drained before this point because a child blocked on a full pipe could not
    // exit. Both loops share one deadline, so the time limit covers reading and exiting together.
    while (waitpid(s.pid, &st, WNOHANG) == 0) {
        if (ms_now() >= end) {
            s.timed_out = true;
            kill(s.pid, SIGKILL);
            // After SIGKILL a blocking wait is fine, and it reaps the child so that no zombie is
            // left.
            waitpid(s.pid, &st, 0);
            break;
        }
        usleep(10000);
    }
    // An exit code passes through as it is; a side ended by signal 9 through side_kill gives 137,
    // while one killed here for running late gives -1.
    s.status = s.timed_out ? -1 : WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    for (int* fd : {&s.out_fd, &s.err_fd})
        if (*fd >= 0) {
            read_some(s, 0);
            // read_some may have closed this descriptor itself and set it to -1, hence the second
            // check.
            if (*fd >= 0) close(*fd);
            *fd = -1;
        }
    s.pid = -1;
}

void side_kill(Side& s, int sig) {
    // The check matters after side_finish, which sets pid to -1: kill with -1 would signal every
    // process the user may signal.
    if (s.pid > 0) kill(s.pid, sig);
}

int side_port(const Side& s) {
    // Looks only at text already read, so wait for the host's line with side_wait_for first. The
    // number follows the 8 characters of "on port ".
    size_t at = s.err.find("on port ");
    return at == std::string::npos ? 0 : std::atoi(s.err.c_str() + at + 8);
}

int relay_start(Side& s, int host_port, const std::vector<std::string>& phases) {
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return 0;
    pid_t pid = fork();
    if (pid < 0) return 0;
    if (pid == 0) {
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        std::vector<std::string> args = {BLIP_RELAY, std::to_string(host_port)};
        for (const std::string& p : phases) args.push_back(p);
        std::vector<char*> argv;
        // argv points into the strings of args, so args must be complete before this loop and stay
        // unchanged until execv.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(BLIP_RELAY, argv.data());
        _exit(98);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    s.pid = pid;
    s.out_fd = out_pipe[0];
    s.err_fd = err_pipe[0];
    // Waits for a whole line, not just for "port ", so that the number isn't read half arrived.
    // The relay keeps running afterwards, and the caller ends it through s.
    uint64_t end = ms_now() + 5000;
    while (s.out.find('\n') == std::string::npos && s.out_fd >= 0 && ms_now() < end) read_some(s, 20);
    size_t at = s.out.find("port ");
    return at == std::string::npos ? 0 : std::atoi(s.out.c_str() + at + 5);
}

// ---- the hand-written peer --------------------------------------------------------------------
FakePeer::~FakePeer() {
    if (fd >= 0) close(fd);
}

bool FakePeer::connect_to(int port) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    return fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

int FakePeer::listen_any() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port was left at 0, which lets the system choose a free one; getsockname then writes the
    // chosen port back into a.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 0;
    return ntohs(a.sin_port);
}

bool FakePeer::accept_one(int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    int c = accept(fd, nullptr, nullptr);
    // The connection takes the listener's place in fd, so one call to listen_any serves one peer.
    // After a time out the listener is still there and accept_one can be tried again.
    close(fd);
    fd = c;
    return fd >= 0;
}

bool FakePeer::send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed link into an error return; otherwise SIGPIPE
        // could end the test process. The loop is there because send may take only part of the
        // bytes.
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

bool FakePeer::next(NetMessage& m, int timeout_ms) {
    uint64_t end = ms_now() + uint64_t(timeout_ms);
    for (;;) {
        size_t used = 0;
        std::string error;
        // Parsing comes before waiting, since one recv can bring several messages. What follows
        // the first stays in the buffer for the next call, and a partial message stays until more
        // bytes arrive.
        NetParse r = net_parse(reinterpret_cast<const uint8_t*>(in.data()), in.size(), used, m, error);
        if (r == NET_BAD) return false;
        if (r == NET_OK) {
            in.erase(0, used);
            return true;
        }
        uint64_t now = ms_now();
        if (now >= end) return false;
        pollfd p{fd, POLLIN, 0};
        // Each pass waits only for what is left of the limit, so a message that trickles in can't
        // extend it.
        if (::poll(&p, 1, int(end - now)) <= 0) return false;
        char buf[65536];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        in.append(buf, size_t(n));
    }
}

bool FakePeer::join_handshake(NetMessage* start) {
    NetMessage m;
    if (!next(m, 10000) || m.type != NET_START) return false;
    // Copied out now because the loop below reuses m for later messages.
    if (start) *start = m;
    if (!send(net_ready_bytes())) return false;
    for (;;) {
        if (!next(m, 10000)) return false;
        if (m.type == NET_GO) return true;
        // The reply carries the ping's own seq and stamp back. Other message types are dropped
        // while waiting for GO, and each message gets a fresh 10 seconds.
        if (m.type == NET_PING && !send(net_ping_bytes(NET_PONG, m.seq, m.stamp))) return false;
    }
}

void FakePeer::reset() {
    // Lingering switched on with a time of zero makes close drop unsent data and send a reset.
    // Setting fd to -1 afterwards keeps the destructor from closing it again.
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(fd);
    fd = -1;
}

std::vector<NetDataFile> game_data_hashes() {
    std::vector<NetDataFile> out;
    for (const char* name : {"vant.lcr", "bpttl001.lcr", "bpsfx.dbk", "bpsfx.dbo", "readme.txt"}) {
        NetDataFile d;
        d.name = name;
        std::string bytes = read_file(std::string(BLIP_GAME_DIR) + "/" + name);
        // A file that reads as empty counts as not present, but it still gets an entry, with size
        // 0 and the hash of no bytes.
        d.present = !bytes.empty();
        d.size = bytes.size();
        sha256(bytes.data(), bytes.size(), d.sha);
        out.push_back(d);
    }
    return out;
}

NetStart plain_start() {
    NetStart st;
    st.header.files = {{"blip.cfg", false, ""}, {"config.ini", false, ""}};
    st.data = game_data_hashes();
    return st;
}
