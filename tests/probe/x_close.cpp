// x_close WINDOW: asks an X window to close the way a window manager's close
// button does, with a WM_DELETE_WINDOW client message, spoken straight over
// the X server's local socket (DISPLAY=:N) so the tests need no X library.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int fd = -1;

bool send_all(const std::vector<uint8_t>& b) {
    size_t at = 0;
    while (at < b.size()) {
        ssize_t n = ::write(fd, b.data() + at, b.size() - at);
        if (n <= 0) return false;
        at += size_t(n);
    }
    return true;
}

bool recv_all(uint8_t* p, size_t n) {
    size_t at = 0;
    while (at < n) {
        ssize_t got = ::read(fd, p + at, n - at);
        if (got <= 0) return false;
        at += size_t(got);
    }
    return true;
}

void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The next reply (events and errors before it are passed over); false on an error.
bool reply(uint8_t r[32]) {
    for (int i = 0; i < 64; ++i) {
        if (!recv_all(r, 32)) return false;
        if (r[0] == 0) return false;  // an error
        if (r[0] == 1) {
            uint32_t extra = get32(r + 4) * 4;
            std::vector<uint8_t> rest(extra);
            return extra == 0 || recv_all(rest.data(), extra);
        }
    }
    return false;
}

bool intern(const char* name, uint32_t& atom) {
    std::vector<uint8_t> b = {16, 0};  // InternAtom, only-if-exists off
    size_t n = std::strlen(name), pad = (4 - n % 4) % 4;
    put16(b, uint32_t(2 + (n + pad) / 4));
    put16(b, uint32_t(n));
    put16(b, 0);
    b.insert(b.end(), name, name + n);
    b.insert(b.end(), pad, 0);
    uint8_t r[32];
    if (!send_all(b) || !reply(r)) return false;
    atom = get32(r + 8);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const char* display = std::getenv("DISPLAY");
    if (argc != 2 || !display || display[0] != ':') {
        std::fprintf(stderr, "usage: DISPLAY=:N x_close WINDOW\n");
        return 2;
    }
    uint32_t window = uint32_t(std::strtoul(argv[1], nullptr, 0));
    std::string path = "/tmp/.X11-unix/X" + std::string(display + 1).substr(0, std::string(display + 1).find('.'));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return 2;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::fprintf(stderr, "x_close: cannot connect to %s\n", path.c_str());
        return 1;
    }
    // Connection set-up: little-endian, protocol 11.0, no authorisation.
    std::vector<uint8_t> hello = {'l', 0};
    put16(hello, 11);
    put16(hello, 0);
    put16(hello, 0);
    put16(hello, 0);
    put16(hello, 0);
    uint8_t head[8];
    if (!send_all(hello) || !recv_all(head, 8) || head[0] != 1) {
        std::fprintf(stderr, "x_close: the server refused the connection\n");
        return 1;
    }
    std::vector<uint8_t> setup(size_t(head[6] | head[7] << 8) * 4);
    if (!recv_all(setup.data(), setup.size())) return 1;

    uint32_t protocols, del;
    if (!intern("WM_PROTOCOLS", protocols) || !intern("WM_DELETE_WINDOW", del)) {
        std::fprintf(stderr, "x_close: no atoms\n");
        return 1;
    }
    std::vector<uint8_t> b = {25, 0};  // SendEvent, no propagation
    put16(b, 11);
    put32(b, window);
    put32(b, 0);  // no event mask: to the window's owner
    b.push_back(33);  // ClientMessage
    b.push_back(32);  // format: 32-bit items
    put16(b, 0);
    put32(b, window);
    put32(b, protocols);
    put32(b, del);
    put32(b, 0);  // CurrentTime
    for (int i = 0; i < 3; ++i) put32(b, 0);
    std::vector<uint8_t> sync = {43, 0};  // GetInputFocus: its reply says the message went out
    put16(sync, 1);
    b.insert(b.end(), sync.begin(), sync.end());
    uint8_t r[32];
    if (!send_all(b) || !reply(r)) {
        std::fprintf(stderr, "x_close: no such window\n");
        return 1;
    }
    ::close(fd);
    return 0;
}
