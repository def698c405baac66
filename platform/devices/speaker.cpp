// Port 61h, the system control port: bit 0 gates timer 2 to the speaker,
// bit 1 drives it; bit 7 set and cleared again acknowledges a byte on
// XT-class keyboards (accepted and otherwise ignored here).
#include "platform/core/machine.h"
#include "platform/devices/speaker.h"

namespace {
uint8_t port61;
uint8_t speaker_in(uint16_t) { return port61; }
void speaker_out(uint16_t, uint8_t v) { port61 = v; }
}  // namespace

void speaker_reset() {
    port61 = 0x30;
    port_register(0x61, 0x61, speaker_in, speaker_out);
}
