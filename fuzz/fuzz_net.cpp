// libFuzzer target for the session protocol's reader: a peer's bytes, read
// frame after frame as a session reads them, and the same bytes as a START
// payload on its own. Checks: every frame is taken whole and exactly as
// long as its head says, waited for only while it may still come within
// its type's bound, or refused with why; what is taken lies within the
// protocol's bounds and writes back to the same bytes.
#include "fuzz/harness.h"
#include "platform/run/net.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Shared by the framed START inside the loop and the bare payload after it, so both ways of
// reading answer to the same bounds.
void check_start(const NetStart& s) {
    const RecordingHeader& h = s.header;
    FUZZ_CHECK(s.version == NET_VERSION, "a START of this version");
    FUZZ_CHECK(h.args.size() <= RUN_MAX_LIST && h.environment.size() <= RUN_MAX_LIST && h.files.size() <= 2 &&
                   s.data.size() <= RUN_MAX_LIST,
               "the START's lists are bounded");
    for (const RecordedFile& f : h.files) FUZZ_CHECK(f.content.size() <= RUN_MAX_SETTINGS, "a settings file's bound");
    // A name holding '/' would be a path instead of a name within one folder, and an empty one
    // would name nothing.
    for (const RecordedData& d : s.data)
        FUZZ_CHECK(!d.name.empty() && d.name.size() <= RUN_MAX_NAME && d.name.find('/') == std::string::npos,
                   "a data file's plain name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t at = 0;
    // Ends because each taken frame moves the position on by at least its head; an empty input
    // goes straight to the bare START below.
    while (at < size) {
        NetMessage m;
        std::string error;
        size_t used = 0, n = size - at;
        const uint8_t* p = data + at;
        NetParse r = net_parse(p, n, used, m, error);
        // The length is read here apart from the parser, to judge its answer: four bytes, low byte
        // first, after the type byte, so 05 01 00 00 is 261. With the head incomplete it stays 0
        // and no byte past the input is touched.
        uint32_t len = n >= NET_FRAME_HEADER ? uint32_t(p[1]) | uint32_t(p[2]) << 8 | uint32_t(p[3]) << 16 | uint32_t(p[4]) << 24 : 0;
        // After a refusal there is no known start for a next frame, so the walk stops, but the
        // bare START below is still tried.
        if (r == NET_BAD) {
            FUZZ_CHECK(!error.empty(), "a refusal says why");
            break;
        }
        if (r == NET_NEED_MORE) {
            FUZZ_CHECK(used == 0, "nothing taken while waiting");
            // A head announcing 10 bytes with 4 present may wait; with all 10 present, or a length
            // over the type's bound, waiting is an error.
            FUZZ_CHECK(n < NET_FRAME_HEADER || (len <= net_max_payload(p[0]) && n < NET_FRAME_HEADER + size_t(len)),
                       "waited for only within the type's bound");
            break;
        }
        FUZZ_CHECK(used == NET_FRAME_HEADER + size_t(len) && used <= n, "a frame is taken whole, as long as it says");
        FUZZ_CHECK(uint8_t(m.type) == p[0] && len <= net_max_payload(p[0]), "a frame of its own type and bound");
        // Stays empty for a type without a case below, which then fails the comparison after the
        // switch: a new message type needs its own case here.
        std::string again;
        switch (m.type) {
            case NET_START:
                check_start(m.start);
                again = net_start_bytes(m.start);
                break;
            case NET_TIME: again = net_time_bytes(m.now_ns, m.wm_ns); break;
            case NET_DIGEST: again = net_digest_bytes(m.second, m.at_ns, m.ordinal, m.digest); break;
            case NET_PING:
            case NET_PONG: again = net_ping_bytes(m.type, m.seq, m.stamp); break;
            case NET_DELAY:
                // Checked apart from the bytes, since an out-of-range delay could still write back
                // unchanged.
                FUZZ_CHECK(m.delay_us >= NET_MIN_DELAY_US && m.delay_us <= NET_MAX_DELAY_US, "a delay in range");
                again = net_delay_bytes(m.at_ns, m.delay_us);
                break;
            case NET_GO:
                FUZZ_CHECK(m.delay_us >= NET_MIN_DELAY_US && m.delay_us <= NET_MAX_DELAY_US, "a delay in range");
                again = net_go_bytes(m.delay_us, m.rtt_us);
                break;
            case NET_READY: again = net_ready_bytes(m.version); break;
            case NET_BYE:
                FUZZ_CHECK(m.why >= BYE_END && m.why <= BYE_FAULT, "a farewell of a known kind");
                again = net_bye_bytes(NetBye(m.why), m.at_ns, m.ordinal, m.status, m.digest);
                break;
            case NET_REFUSE:
                // Printable ASCII only, so an escape byte (1Bh) fails. Bytes from 80h up fail too,
                // as negative values where char is signed and as too large where it is not.
                for (char c : m.text) FUZZ_CHECK(c >= 0x20 && c <= 0x7E, "a reason that cannot move a terminal");
                again = std::string(reinterpret_cast<const char*>(p), used);
                break;
            case NET_EVENT:
                FUZZ_CHECK(m.event.kind == RecordedEvent::KEY || m.event.kind == RecordedEvent::MOUSE_MOVE ||
                               m.event.kind == RecordedEvent::MOUSE_BUTTON || m.event.kind == RecordedEvent::RELEASE_ALL ||
                               m.event.kind == RecordedEvent::CLOSE,
                           "an input of a known kind");
                // The time is held in both the message and its event, and the two must agree.
                FUZZ_CHECK(m.event.scan <= 0x7F && m.event.button <= 1 && m.event.at_ns == m.at_ns, "an input in range");
                again = std::string(reinterpret_cast<const char*>(p), used);
                break;
        }
        FUZZ_CHECK(again == std::string(reinterpret_cast<const char*>(p), used), "what is taken writes back the same");
        at += used;
    }
    // The START payload on its own, as the joiner's check reads it.
    NetStart start;
    std::string error;
    if (net_parse_start(data, size, start, error)) {
        check_start(start);
        // net_start_bytes builds a whole frame, so its head is cut off before comparing with the
        // bare payload. The comparison covers the full input, so accepted trailing bytes would
        // show up here.
        std::string again = net_start_bytes(start).substr(NET_FRAME_HEADER);
        FUZZ_CHECK(again == std::string(reinterpret_cast<const char*>(data), size), "a START writes back the same");
    } else {
        FUZZ_CHECK(!error.empty(), "a refused START says why");
    }
    return 0;
}
