// A session's link (session_state.h): what is to go out waits in a buffer
// the socket takes from without blocking; what comes in is kept until it
// makes whole messages.
#include "platform/run/session_state.h"

#include "platform/run/replay.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr size_t MAX_OUT = 4u << 20;  // bytes the peer has not taken yet
}  // namespace

// Only queues the bytes: they reach the socket in a later link_flush, link_receive or link_close.
// The size is tested before the append, so the buffer can pass MAX_OUT by the length of one
// message.
void link_send(const std::string& bytes) {
    if (s.fd >= 0 && s.out.size() < MAX_OUT) s.out += bytes;
}

// True means the link has not failed, not that everything went out: what the socket would not take
// stays in s.out, in order, for the next call.
bool link_flush(std::string& error) {
    while (!s.out.empty() && s.fd >= 0) {
        ssize_t n = ::send(s.fd, s.out.data(), s.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            s.out.erase(0, size_t(n));
            continue;
        }
        // A full socket buffer is no failure. An interrupted send ends the loop too, and the rest
        // waits for the next flush.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
        error = errno == ECONNRESET || errno == EPIPE ? "the other player is gone (the connection was reset)"
                                                      : "the other player is gone";
        return false;
    }
    // Tested after the sends, so a buffer still this full means the socket has stopped taking
    // bytes.
    if (s.out.size() >= MAX_OUT) {
        error = "the other player takes nothing from the connection";
        return false;
    }
    return true;
}

bool link_receive(int timeout_ms, std::string& error) {
    if (s.fd < 0) {
        error = "the other player is gone";
        return false;
    }
    // POLLOUT is asked for only while output waits. An idle socket is nearly always writable, so
    // poll would otherwise return at once and the timeout would mean nothing.
    pollfd p{s.fd, short(POLLIN | (s.out.empty() ? 0 : POLLOUT)), 0};
    int rc = ::poll(&p, 1, timeout_ms);
    if (rc < 0 && errno != EINTR) {
        error = "the connection failed";
        return false;
    }
    // A timeout or a signal returns true with nothing read, so callers must check signals and
    // clocks themselves.
    if (rc <= 0) return true;
    if (p.revents & POLLOUT && !link_flush(error)) return false;
    // A hangup or error goes on to recv, which gives any bytes still unread before it reports the
    // end.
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

// Bytes leave s.in only with a whole message; after NET_NEED_MORE the partial frame stays for
// link_receive to extend.
NetParse link_take(NetMessage& m, std::string& error) {
    size_t used = 0;
    NetParse r = net_parse(reinterpret_cast<const uint8_t*>(s.in.data()), s.in.size(), used, m, error);
    if (r == NET_OK) s.in.erase(0, used);
    return r;
}

// The one flush, which does not block, gives a goodbye queued just before its chance to leave.
// With s.fd at -1, link_send drops its bytes and link_receive fails.
void link_close() {
    if (s.fd >= 0) {
        std::string ignored;
        link_flush(ignored);
        ::close(s.fd);
    }
    s.fd = -1;
}

bool link_await(NetMessage& m, std::string& error) {
    uint64_t since = real_us();
    for (;;) {
        NetParse r = link_take(m, error);
        if (r == NET_BAD) {
            if (!net_other_version(m)) error = "the other player sent " + error;
            return false;
        }
        if (r == NET_OK) {
            // The host times its handshake PINGs while the joiner waits here for GO, so they are
            // answered at once and never returned to the caller.
            if (m.type == NET_PING && s.role == JOIN) {
                link_send(net_ping_bytes(NET_PONG, m.seq, m.stamp));
                if (!link_flush(error)) return false;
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
        // Waiting in slices of 100 ms brings the signal and silence checks round about ten times a
        // second.
        if (!link_flush(error) || !link_receive(100, error)) return false;
    }
}

int link_listen(const std::string& addr, uint16_t port, std::string& error) {
    if (addr.empty()) return net_listen(port, error);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    if (int rc = getaddrinfo(addr.c_str(), service.c_str(), &hints, &list); rc != 0) {
        error = "BLIP_HOST: cannot find the address " + addr + ": " + gai_strerror(rc);
        return -1;
    }
    int fd = -1, why = 0;
    for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            why = errno;
            continue;
        }
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // Keeps an IPv6 socket from also claiming the port for IPv4.
        if (a->ai_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 8) != 0) {
            // Saved before the close, which may change errno; the message below reports the last
            // failure.
            why = errno;
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(list);
    if (fd < 0) error = "cannot listen on " + addr + " port " + std::to_string(port) + ": " + std::strerror(why);
    return fd;
}
