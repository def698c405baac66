// The session protocol's messages (net_wire.h): frames written and read.
// All numbers are little-endian.
#include "platform/run/net_wire.h"

#include <cstring>

namespace {

// Turns session messages into byte frames and back. The builders pack their fields into a payload
// and pass it to net_frame, which puts the type and the length in front. net_parse takes one frame
// off the start of a buffer, checks its type and length, and only then reads the fields, handing a
// start to net_parse_start. The order and width of fields are written down in the builder, in
// fixed_size and in net_parse, so a change to one needs the same change in the others.
void put8(std::string& s, uint8_t v) { put_u8(s, v); }
void put16(std::string& s, uint16_t v) { put_le(s, v, 2); }
void put32(std::string& s, uint32_t v) { put_le(s, v, 4); }
void put64(std::string& s, uint64_t v) { put_le(s, v, 8); }

// Fixed-width fields of a payload whose size the frame's type fixes (the
// frame was checked to be that long before any is read).
struct Cursor {
    ByteReader r;
    uint64_t num(int bytes) {
        uint64_t v = 0;
        r.le(v, bytes);
        return v;
    }
    uint8_t u8() { return uint8_t(num(1)); }
    uint16_t u16() { return uint16_t(num(2)); }
    uint32_t u32() { return uint32_t(num(4)); }
    uint64_t u64() { return num(8); }
    bool bytes(void* out, size_t k) { return r.bytes(out, k); }
};

// Fixed payload sizes; 0 for the types with a bound instead.
uint32_t fixed_size(uint8_t type) {
    switch (type) {
        case NET_READY: return 2;
        case NET_GO: return 8;
        // The sum of the fields net_event_bytes writes: 8 for the time, 1 for the kind, 1 + 1 for
        // a and b, 2 + 2 for x and y.
        case NET_EVENT: return 15;
        case NET_TIME: return 16;
        case NET_DELAY: return 12;
        case NET_DIGEST: return 32;
        case NET_PING:
        case NET_PONG: return 12;
        // 1 for the reason, 8 for the time, 4 for the ordinal, 1 for the status and 16 for the
        // digest.
        case NET_BYE: return 30;
        default: return 0;
    }
}

}  // namespace

std::string net_frame(uint8_t type, const std::string& payload) {
    std::string s;
    put8(s, type);
    // The length counts the payload alone, without the type byte or itself.
    put32(s, uint32_t(payload.size()));
    return s + payload;
}

// ---- START ------------------------------------------------------------------------------------
std::string net_start_bytes(const NetStart& st) {
    // The explicit length takes the magic as raw bytes, with no search for a terminating zero.
    std::string p(NET_MAGIC, sizeof NET_MAGIC);
    put16(p, st.version);
    run_header_put(p, st.header);
    put_varint(p, st.data.size());
    for (const RecordedData& d : st.data) run_data_put(p, d);
    return net_frame(NET_START, p);
}

bool net_parse_start(const uint8_t* data, size_t n, NetStart& out, std::string& error) {
    out = NetStart{};
    ByteReader r{data, n};
    char magic[8];
    uint64_t version;
    if (!r.bytes(magic, 8) || std::memcmp(magic, NET_MAGIC, 8) != 0) {
        error = "the start is not a BLIP session's (bad magic)";
        return false;
    }
    if (!r.le(version, 2)) {
        error = "the start is cut short";
        return false;
    }
    // Stored before it is compared, so net_other_version can still recognise a host of another
    // version after net_parse has returned NET_BAD.
    out.version = uint16_t(version);
    // Nothing past the version is read unless it matches, since another version may lay out the
    // rest differently.
    if (out.version != NET_VERSION) {
        error = "the host speaks session protocol version " + std::to_string(out.version) + ", this program " +
                std::to_string(NET_VERSION);
        return false;
    }
    // Returns false so that a check can set the error and leave in one statement. what may be
    // error itself: the new text is complete before it is assigned.
    auto bad = [&](const std::string& what) {
        error = "the start is malformed: " + what;
        return false;
    };
    if (!run_header_read(r, out.header, error)) return bad(error);
    uint64_t count;
    // Taken before the count is read, so the message points at the count's first byte.
    size_t at = r.offset();
    if (!r.varint(count) || count > RUN_MAX_LIST)
        return bad("more than " + std::to_string(RUN_MAX_LIST) + " data files at byte " + std::to_string(at));
    for (uint64_t i = 0; i < count; ++i) {
        RecordedData d;
        if (!run_data_read(r, d, error)) return bad(error);
        // Compares with the files already accepted, which keeps names unique in the list;
        // RUN_MAX_LIST bounds the work.
        for (const RecordedData& e : out.data)
            if (e.name == d.name) return bad("the data file " + d.name + " twice");
        out.data.push_back(std::move(d));
    }
    // The payload must be used up exactly, so leftover bytes are an error and not ignored.
    if (r.left() != 0) return bad("bytes after the end at byte " + std::to_string(r.offset()));
    return true;
}

// For a type of fixed size the bound is that size; an unknown type gets 0.
uint32_t net_max_payload(uint8_t type) {
    return type == NET_START ? NET_MAX_START : type == NET_REFUSE ? NET_MAX_TEXT : fixed_size(type);
}

bool net_other_version(const NetMessage& m) { return m.type == NET_START && m.start.version != NET_VERSION; }

// ---- the small messages ---------------------------------------------------------------------------
std::string net_ready_bytes(uint16_t version) {
    std::string p;
    put16(p, version);
    return net_frame(NET_READY, p);
}

// Cut to the limit because net_parse at the other end refuses a longer text as oversized.
std::string net_refuse_bytes(const std::string& why) { return net_frame(NET_REFUSE, why.substr(0, NET_MAX_TEXT)); }

std::string net_go_bytes(uint32_t delay_us, uint32_t rtt_us) {
    std::string p;
    put32(p, delay_us);
    put32(p, rtt_us);
    return net_frame(NET_GO, p);
}

std::string net_event_bytes(const RecordedEvent& e) {
    std::string p;
    put64(p, e.at_ns);
    put8(p, e.kind);
    // The meaning of a and b depends on the kind, and they stay 0 for kinds that don't use them.
    // For a key, bit 0 of b is e0 and bit 1 is down: pressing a key with e0 set sends 3, releasing
    // one without it sends 0.
    uint8_t a = 0, b = 0;
    if (e.kind == RecordedEvent::KEY) a = e.scan, b = uint8_t((e.e0 ? 1 : 0) | (e.down ? 2 : 0));
    if (e.kind == RecordedEvent::MOUSE_BUTTON) a = e.button, b = e.down ? 1 : 0;
    put8(p, a);
    put8(p, b);
    // Negative positions travel as two's complement: -1 goes out as 0xFFFF, and the int16_t cast
    // in net_parse makes it -1 again.
    put16(p, uint16_t(int16_t(e.x)));
    put16(p, uint16_t(int16_t(e.y)));
    return net_frame(NET_EVENT, p);
}

std::string net_time_bytes(uint64_t now_ns, uint64_t wm_ns) {
    std::string p;
    put64(p, now_ns);
    put64(p, wm_ns);
    return net_frame(NET_TIME, p);
}

std::string net_delay_bytes(uint64_t at_ns, uint32_t delay_us) {
    std::string p;
    put64(p, at_ns);
    put32(p, delay_us);
    return net_frame(NET_DELAY, p);
}

std::string net_digest_bytes(uint32_t second, uint64_t at_ns, uint32_t ordinal, const uint8_t digest[16]) {
    std::string p;
    put32(p, second);
    put64(p, at_ns);
    put32(p, ordinal);
    p.append(reinterpret_cast<const char*>(digest), 16);
    return net_frame(NET_DIGEST, p);
}

// Ping and pong share one layout, so type must be NET_PING or NET_PONG for the payload to have its
// fixed size.
std::string net_ping_bytes(NetType type, uint32_t seq, uint64_t stamp) {
    std::string p;
    put32(p, seq);
    put64(p, stamp);
    return net_frame(type, p);
}

std::string net_bye_bytes(NetBye why, uint64_t at_ns, uint32_t ordinal, uint8_t status, const uint8_t digest[16]) {
    std::string p;
    put8(p, why);
    put64(p, at_ns);
    put32(p, ordinal);
    put8(p, status);
    uint8_t zero[16] = {};
    // Without a digest 16 zero bytes go out, because the frame's size is fixed.
    p.append(reinterpret_cast<const char*>(digest ? digest : zero), 16);
    return net_frame(NET_BYE, p);
}

// ---- reading ----------------------------------------------------------------------------------
NetParse net_parse(const uint8_t* data, size_t n, size_t& used, NetMessage& out, std::string& error) {
    // Stays 0 unless the result is NET_OK, so nothing is consumed from an incomplete or refused
    // frame.
    used = 0;
    if (n < 1) return NET_NEED_MORE;
    uint8_t type = data[0];
    // Needs only the first byte, so an unknown type is refused before the rest of the header has
    // come.
    if (type < NET_START || type > NET_BYE) {
        error = "a message of unknown type " + std::to_string(type);
        return NET_BAD;
    }
    if (n < NET_FRAME_HEADER) return NET_NEED_MORE;
    // Least significant byte first: 2, 1, 0, 0 means 2 + 256 = 258. The casts keep the shift by 24
    // out of a signed int's sign bit.
    uint32_t len = uint32_t(data[1]) | uint32_t(data[2]) << 8 | uint32_t(data[3]) << 16 | uint32_t(data[4]) << 24;
    uint32_t fixed = fixed_size(type);
    uint32_t max = net_max_payload(type);
    // Checked before waiting for the payload, so a caller never buffers towards a length that
    // would be refused anyway.
    if (len > max) {
        error = "an oversized message (type " + std::to_string(type) + ", " + std::to_string(len) + " bytes, at most " +
                std::to_string(max) + ")";
        return NET_BAD;
    }
    // Longer ones were caught above, as max equals fixed here; this catches the short ones, so the
    // Cursor reads below cannot run past the payload.
    if (fixed && len != fixed) {
        error = "a malformed message (type " + std::to_string(type) + ", " + std::to_string(len) + " bytes, not " +
                std::to_string(fixed) + ")";
        return NET_BAD;
    }
    // n is at least the header's size by now, so the subtraction cannot wrap.
    if (n - NET_FRAME_HEADER < len) return NET_NEED_MORE;
    const uint8_t* p = data + NET_FRAME_HEADER;
    Cursor c{{p, len}};
    out = NetMessage{};
    out.type = NetType(type);
    auto bad = [&](const std::string& what) {
        error = "a malformed message: " + what;
        return NET_BAD;
    };
    switch (type) {
        case NET_START:
            if (!net_parse_start(p, len, out.start, error)) return NET_BAD;
            break;
        case NET_READY: out.version = c.u16(); break;
        case NET_REFUSE:
            out.text.assign(reinterpret_cast<const char*>(p), len);
            // Shown on the terminal: printable ASCII only.
            for (char& ch : out.text)
                if (ch < 0x20 || ch > 0x7E) ch = '?';
            break;
        case NET_GO:
            out.delay_us = c.u32();
            out.rtt_us = c.u32();
            // The same limits that DelayControl::needed keeps to, applied to what the peer sends.
            if (out.delay_us < NET_MIN_DELAY_US || out.delay_us > NET_MAX_DELAY_US) return bad("an input delay out of range");
            break;
        case NET_EVENT: {
            RecordedEvent& e = out.event;
            // The time goes into the message as well as the event, in the field that delays,
            // digests and farewells use too.
            e.at_ns = out.at_ns = c.u64();
            uint8_t kind = c.u8(), a = c.u8(), b = c.u8();
            e.x = int16_t(c.u16());
            e.y = int16_t(c.u16());
            switch (kind) {
                case RecordedEvent::KEY:
                    // Scan codes have 7 bits, and b has just the two flags, so 3 is its highest
                    // value.
                    if (a > 0x7F || b > 3) return bad("a key out of range");
                    e.scan = a, e.e0 = b & 1, e.down = b & 2;
                    break;
                case RecordedEvent::MOUSE_MOVE:
                    // Only a move has its position checked; for the other kinds x and y are passed
                    // on as they came.
                    if (e.x < -1 || e.y < -1) return bad("a mouse position out of range");
                    break;
                case RecordedEvent::MOUSE_BUTTON:
                    if (a > 1 || b > 1) return bad("a mouse button out of range");
                    e.button = a, e.down = b;
                    break;
                case RecordedEvent::RELEASE_ALL:
                case RecordedEvent::CLOSE: break;
                default: return bad("an input of unknown kind " + std::to_string(kind));
            }
            // Cast only now that the switch has let through nothing but known kinds.
            e.kind = RecordedEvent::Kind(kind);
            break;
        }
        case NET_TIME:
            out.now_ns = c.u64();
            out.wm_ns = c.u64();
            break;
        case NET_DELAY:
            out.at_ns = c.u64();
            out.delay_us = c.u32();
            if (out.delay_us < NET_MIN_DELAY_US || out.delay_us > NET_MAX_DELAY_US) return bad("an input delay out of range");
            break;
        case NET_DIGEST:
            out.second = c.u32();
            out.at_ns = c.u64();
            out.ordinal = c.u32();
            c.bytes(out.digest, 16);
            break;
        case NET_PING:
        case NET_PONG:
            out.seq = c.u32();
            out.stamp = c.u64();
            break;
        case NET_BYE:
            out.why = c.u8();
            out.at_ns = c.u64();
            out.ordinal = c.u32();
            out.status = c.u8();
            c.bytes(out.digest, 16);
            if (out.why < BYE_END || out.why > BYE_FAULT) return bad("a farewell of unknown kind");
            break;
    }
    // Tells the caller how many bytes to drop; what follows them in the buffer belongs to the next
    // frame.
    used = NET_FRAME_HEADER + len;
    return NET_OK;
}
