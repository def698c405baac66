// The machine state digest as text.
#include "platform/run/digest.h"

#include "platform/run/sha256.h"

std::string machine_digest_hex() {
    uint8_t d[DIGEST_BYTES];
    machine_digest(d);
    return hex_string(d, sizeof d);
}
