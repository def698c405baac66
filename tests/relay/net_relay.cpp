// A test relay for sessions: sits between a joiner and a host on this
// machine and makes the link worse on a schedule: a one-way delay, jitter,
// and bytes held back and then let go in one burst.
//
//   net_relay HOST_PORT PHASE...
//   PHASE = AT_MS:DELAY_MS:JITTER_MS:HOLD_MS   from AT_MS on (relay time):
//           every byte waits DELAY_MS plus up to JITTER_MS (in each
//           direction, never overtaking the bytes before it), and for the
//           first HOLD_MS of every second nothing is let through.
//   tamper   (in place of a phase) the first key the joiner sends reaches
//            the host as another key, so that the machines disagree.
//
// It listens on 127.0.0.1 (the port goes to standard output as "port N"),
// takes one joiner, connects it to 127.0.0.1:HOST_PORT and relays until
// either side closes, then prints the bytes it carried each way on standard
// error. Only loopback: it never connects anywhere else. It gives up after
// two minutes whatever happens.
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

struct Phase {
    uint64_t at_ms, delay_ms, jitter_ms, hold_ms;
};

struct Chunk {
    uint64_t release_us;
    std::string bytes;
};

struct Direction {
    int from, to;
    std::deque<Chunk> queue;
    uint64_t last_release_us = 0;
    uint64_t carried = 0;
    bool open = true;  // bytes may still come from `from`
    bool done = false; // ... and all of them have gone to `to`
};

uint64_t now_us(std::chrono::steady_clock::time_point start) {
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
}

// Follows the frames from the joiner (type, 4-byte length, payload) to
// change the scan code of its first key EVENT (type 5; the payload's byte 8
// is the kind, 1 a key, byte 9 the scan code).
struct Tamper {
    bool on = false, done = false;
    unsigned char head[5] = {};
    size_t head_n = 0;
    uint32_t left = 0, at = 0;
    unsigned char kind = 0;

    void pass(std::string& bytes) {
        for (char& c : bytes) {
            if (head_n < 5) {
                head[head_n++] = static_cast<unsigned char>(c);
                if (head_n == 5) {
                    left = uint32_t(head[1]) | uint32_t(head[2]) << 8 | uint32_t(head[3]) << 16 | uint32_t(head[4]) << 24;
                    at = 0;
                    if (!left) head_n = 0;
                }
                continue;
            }
            if (head[0] == 5 && at == 8) kind = static_cast<unsigned char>(c);
            if (on && !done && head[0] == 5 && at == 9 && kind == 1) {
                c = char(c ^ 1);
                done = true;
            }
            ++at;
            if (--left == 0) head_n = 0;
        }
    }
};

const Phase& phase_at(const std::vector<Phase>& phases, uint64_t t_us) {
    size_t i = 0;
    while (i + 1 < phases.size() && phases[i + 1].at_ms * 1000 <= t_us) ++i;
    return phases[i];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: net_relay HOST_PORT AT_MS:DELAY_MS:JITTER_MS:HOLD_MS...\n");
        return 2;
    }
    int host_port = std::atoi(argv[1]);
    std::vector<Phase> phases;
    Tamper tamper;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "tamper") == 0) {
            tamper.on = true;
            continue;
        }
        Phase p{};
        unsigned long long a, d, j, h;
        if (std::sscanf(argv[i], "%llu:%llu:%llu:%llu", &a, &d, &j, &h) != 4 || h >= 1000) {
            std::fprintf(stderr, "net_relay: bad phase '%s'\n", argv[i]);
            return 2;
        }
        p.at_ms = a, p.delay_ms = d, p.jitter_ms = j, p.hold_ms = h;
        phases.push_back(p);
    }
    if (phases.empty()) phases.push_back({0, 0, 0, 0});  // a clean link
    int lfd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (lfd < 0 || bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(lfd, 1) != 0 ||
        getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        std::perror("net_relay: listen");
        return 1;
    }
    std::printf("port %u\n", unsigned(ntohs(a.sin_port)));
    std::fflush(stdout);
    pollfd lp{lfd, POLLIN, 0};
    if (poll(&lp, 1, 60000) <= 0) return 1;
    int joiner = accept(lfd, nullptr, nullptr);
    close(lfd);
    int host = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in h{};
    h.sin_family = AF_INET;
    h.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    h.sin_port = htons(uint16_t(host_port));
    if (joiner < 0 || host < 0 || connect(host, reinterpret_cast<sockaddr*>(&h), sizeof h) != 0) {
        std::perror("net_relay: connect");
        return 1;
    }
    int one = 1;
    setsockopt(joiner, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(host, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    auto start = std::chrono::steady_clock::now();
    std::mt19937 rng(14);
    Direction dirs[2];
    dirs[0].from = joiner, dirs[0].to = host;
    dirs[1].from = host, dirs[1].to = joiner;
    while (!(dirs[0].done && dirs[1].done) && now_us(start) < 120000000) {
        pollfd p[2] = {{dirs[0].open ? joiner : -1, POLLIN, 0}, {dirs[1].open ? host : -1, POLLIN, 0}};
        poll(p, 2, 1);
        uint64_t t = now_us(start);
        const Phase& ph = phase_at(phases, t);
        for (int i = 0; i < 2; ++i) {
            Direction& d = dirs[i];
            if (d.done) continue;
            if (d.open && p[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buf[65536];
                ssize_t n = recv(d.from, buf, sizeof buf, 0);
                if (n <= 0) {
                    d.open = false;
                    continue;
                }
                uint64_t jitter = ph.jitter_ms ? std::uniform_int_distribution<uint64_t>(0, ph.jitter_ms * 1000)(rng) : 0;
                uint64_t release = t + ph.delay_ms * 1000 + jitter;
                if (release < d.last_release_us) release = d.last_release_us;
                d.last_release_us = release;
                d.queue.push_back({release, std::string(buf, size_t(n))});
                if (i == 0) tamper.pass(d.queue.back().bytes);
            }
            bool holding = ph.hold_ms && (t / 1000) % 1000 < ph.hold_ms;
            while (!holding && !d.queue.empty() && d.queue.front().release_us <= t) {
                const std::string& b = d.queue.front().bytes;
                if (send(d.to, b.data(), b.size(), MSG_NOSIGNAL) != ssize_t(b.size())) {
                    // That side is gone: nothing more goes either way.
                    dirs[0].done = dirs[1].done = true;
                    break;
                }
                d.carried += b.size();
                d.queue.pop_front();
            }
            if (!d.open && d.queue.empty() && !d.done) {
                d.done = true;
                shutdown(d.to, SHUT_WR);
            }
        }
    }
    double seconds = double(now_us(start)) / 1e6;
    std::fprintf(stderr, "relay: joiner to host %llu bytes, host to joiner %llu bytes, %.1f s\n",
                 (unsigned long long)dirs[0].carried, (unsigned long long)dirs[1].carried, seconds);
    close(joiner);
    close(host);
    return 0;
}
