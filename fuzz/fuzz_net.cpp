// libFuzzer target for the session protocol's reader: a peer's bytes, read
// frame after frame as a session reads them. Nothing the bytes say may make
// it crash, read past them, or allocate beyond the protocol's bounds.
#include "platform/run/net.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t at = 0;
    while (at < size) {
        NetMessage m;
        std::string error;
        size_t used = 0;
        if (net_parse(data + at, size - at, used, m, error) != NET_OK) break;
        at += used;
    }
    // The START payload on its own, as the joiner's check reads it.
    NetStart start;
    std::string error;
    net_parse_start(data, size, start, error);
    return 0;
}
