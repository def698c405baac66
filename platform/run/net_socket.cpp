// The sockets of a session (net_socket.h).
#include "platform/run/net_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Makes the TCP connection between the two machines. One side calls net_listen and then
// net_accept, the other net_split and then net_connect; net_local_port and net_addresses supply
// what the listening side can tell its peer. Connections from either path go through net_tune, so
// later reads and writes on them must expect EAGAIN. The listening socket is not tuned, and
// waiting is done with poll. A returned descriptor belongs to the caller, who closes it.
void net_tune(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
}

int net_listen(uint16_t port, std::string& error) {
    // One socket for both: IPv6 with IPv4-mapped addresses; IPv4 alone on
    // a host without IPv6.
    int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        int zero = 0, one = 1;
        // The system's default may be IPv6 only, so it is turned off here. IPv4 peers then arrive
        // as mapped addresses, which address_text turns back.
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_any;
        a.sin6_port = htons(port);
        // Any failure here, a port in use included, falls through to the IPv4 attempt, so the
        // error reported is that attempt's.
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 1) == 0) return fd;
        close(fd);
    }
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("cannot make a socket: ") + std::strerror(errno);
        return -1;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0) {
        // The text is built before close, which could change errno.
        error = "cannot listen on port " + std::to_string(port) + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

// Tells which port the system picked when net_listen was given 0. Returns 0 when the socket cannot
// be asked.
uint16_t net_local_port(int fd) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
}

std::vector<std::string> net_addresses() {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // getifaddrs also lists interfaces that have no address, with a null ifa_addr.
        if (!i->ifa_addr || !(i->ifa_flags & IFF_UP)) continue;
        char text[INET6_ADDRSTRLEN] = {};
        if (i->ifa_addr->sa_family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
            out.push_back(text);
        } else if (i->ifa_addr->sa_family == AF_INET6) {
            auto* a6 = reinterpret_cast<sockaddr_in6*>(i->ifa_addr);
            if (IN6_IS_ADDR_LINKLOCAL(&a6->sin6_addr)) continue;  // needs an interface name to be of use
            inet_ntop(AF_INET6, &a6->sin6_addr, text, sizeof text);
            out.push_back(std::string("[") + text + "]");
        }
        // Leaves the loop instead of returning, so the list is still freed.
        if (out.size() >= 16) break;
    }
    freeifaddrs(list);
    return out;
}

namespace {
std::string address_text(const sockaddr* a) {
    char text[INET6_ADDRSTRLEN] = {};
    if (a->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, text, sizeof text);
        return text;
    }
    const auto* a6 = reinterpret_cast<const sockaddr_in6*>(a);
    if (IN6_IS_ADDR_V4MAPPED(&a6->sin6_addr)) {
        // A mapped address keeps its IPv4 part in the last 4 of its 16 bytes, hence the 12. No
        // brackets are needed for that form.
        inet_ntop(AF_INET, a6->sin6_addr.s6_addr + 12, text, sizeof text);
        return text;
    }
    inet_ntop(AF_INET6, &a6->sin6_addr, text, sizeof text);
    return std::string("[") + text + "]";
}
}  // namespace

int net_accept(int listen_fd, int timeout_ms, std::string& peer) {
    pollfd p{listen_fd, POLLIN, 0};
    // poll gives 0 on timeout and a negative number on error; the caller sees -1 for both.
    if (poll(&p, 1, timeout_ms) <= 0) return -1;
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    int fd = accept4(listen_fd, reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC);
    if (fd < 0) return -1;
    peer = address_text(reinterpret_cast<sockaddr*>(&a));
    net_tune(fd);
    return fd;
}

bool net_split(const std::string& hp, std::string& host, uint16_t& port, std::string& error) {
    // The last colon is the separator, since an IPv6 host has colons of its own.
    size_t colon = hp.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == hp.size()) {
        error = "expected HOST:PORT, got '" + hp + "'";
        return false;
    }
    host = hp.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    else if (host.find(':') != std::string::npos) {
        error = "an IPv6 address goes in brackets: [" + host + "]:PORT";
        return false;
    }
    uint32_t v = 0;
    for (size_t i = colon + 1; i < hp.size(); ++i) {
        // Checking after every digit keeps v at 65535 or less before the next multiplication, so
        // it cannot overflow however long the text is: 65536 fails at its last digit, as 6553 * 10
        // + 6.
        if (hp[i] < '0' || hp[i] > '9' || (v = v * 10 + uint32_t(hp[i] - '0')) > 65535) {
            error = "expected a port from 1 to 65535, got '" + hp.substr(colon + 1) + "'";
            return false;
        }
    }
    // Only a bare pair of brackets gets here empty; a leading colon was refused above.
    if (host.empty()) {
        error = "expected HOST:PORT, got '" + hp + "'";
        return false;
    }
    if (v == 0) {
        error = "expected a port from 1 to 65535, got '0'";
        return false;
    }
    port = uint16_t(v);
    return true;
}

int net_connect(const std::string& host, uint16_t port, int timeout_ms, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (rc != 0) {
        error = "cannot find " + host + ": " + gai_strerror(rc);
        return -1;
    }
    // Stands if no address in the list even gets a socket; a failed connection replaces it with
    // its own reason. After a success following a failure the text remains, so callers must go by
    // the return value.
    error = "cannot reach " + host + " port " + service;
    int fd = -1;
    for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        // Has to come before connect: a non-blocking connect returns at once with EINPROGRESS,
        // which lets poll limit the wait.
        net_tune(fd);
        if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            int err = errno;
            if (err == EINPROGRESS) {
                pollfd p{fd, POLLOUT, 0};
                socklen_t len = sizeof err;
                // A writable socket means the attempt has ended, not that it succeeded. SO_ERROR
                // overwrites err with the outcome, 0 for a connection.
                if (poll(&p, 1, timeout_ms) <= 0) err = ETIMEDOUT;
                else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
            }
            if (err) {
                error = "cannot reach " + address_text(a->ai_addr) + " port " + service + ": " + std::strerror(err);
                close(fd);
                // Back to -1 so that the loop goes on to the next address; an open descriptor ends
                // it.
                fd = -1;
            }
        }
    }
    freeaddrinfo(list);
    return fd;
}
