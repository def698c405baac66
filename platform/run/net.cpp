// The session protocol (net.h): frames written and read, the input delay's
// controller, and the sockets. All numbers are little-endian.
#include "platform/run/net.h"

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

namespace {

void put8(std::string& s, uint8_t v) { s.push_back(char(v)); }
// The low byte goes first whatever the host's byte order, and Cursor::num reads it back the same
// way: 0x1234 is stored as 34 12.
void put16(std::string& s, uint16_t v) {
    for (int i = 0; i < 2; ++i) s.push_back(char(v >> (8 * i)));
}
void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char(v >> (8 * i)));
}
void put64(std::string& s, uint64_t v) {
    for (int i = 0; i < 8; ++i) s.push_back(char(v >> (8 * i)));
}
// Cuts a longer string to NET_MAX_STRING without an error, because the reader refuses anything
// above that limit. The length field has 16 bits, so NET_MAX_STRING must stay at or below 65535.
void put_str(std::string& s, const std::string& v) {
    size_t n = v.size() < NET_MAX_STRING ? v.size() : NET_MAX_STRING;
    put16(s, uint16_t(n));
    s.append(v, 0, n);
}

// A cursor over bytes that are really there: every read checks first.
struct Cursor {
    // The bytes are borrowed and must outlive the cursor. at never passes n, which is what lets
    // need compute n - at without wrapping.
    const uint8_t* p;
    size_t n, at = 0;
    bool ok = true;
    // Compares against the bytes left instead of computing at + k, which could overflow for a huge
    // k. Once ok is false it stays false, so a caller can do several reads and test once.
    bool need(size_t k) {
        if (!ok || n - at < k) ok = false;
        return ok;
    }
    // Gives 0 when the bytes are not there, so a 0 means something only while ok is true. Each
    // byte is widened to 64 bits before the shift, since shifting an int by 32 or more is
    // undefined.
    uint64_t num(int bytes) {
        if (!need(size_t(bytes))) return 0;
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= uint64_t(p[at + size_t(i)]) << (8 * i);
        at += size_t(bytes);
        return v;
    }
    uint8_t u8() { return uint8_t(num(1)); }
    uint16_t u16() { return uint16_t(num(2)); }
    uint32_t u32() { return uint32_t(num(4)); }
    uint64_t u64() { return num(8); }
    // Copies all k bytes or none: on failure out is left untouched and at does not move.
    bool bytes(void* out, size_t k) {
        if (!need(k)) return false;
        std::memcpy(out, p + at, k);
        at += k;
        return true;
    }
    // Reads what put_str writes. The length is checked against max and against the bytes left
    // before anything is allocated, and a refused length also spoils the cursor for later reads.
    bool str(std::string& out, size_t max) {
        uint16_t len = u16();
        if (!ok || len > max || !need(len)) return ok = false;
        out.assign(reinterpret_cast<const char*>(p + at), len);
        at += len;
        return true;
    }
};

// Fixed payload sizes; 0 for the types with a bound instead.
uint32_t fixed_size(uint8_t type) {
    // These must equal what the net_*_bytes writers append, since net_parse refuses any other
    // length. EVENT, for example, is time 8, kind 1, two detail bytes and two 16-bit coordinates:
    // 8 + 1 + 2 + 4 = 15.
    switch (type) {
        case NET_READY: return 2;
        case NET_GO: return 8;
        case NET_EVENT: return 15;
        case NET_TIME: return 16;
        case NET_DELAY: return 12;
        case NET_DIGEST: return 32;
        case NET_PING:
        case NET_PONG: return 12;
        // Reason 1, time 8, ordinal 4, status 1 and digest 16 make 30.
        case NET_BYE: return 30;
        default: return 0;
    }
}

// A std::string can hold a NUL, but as a C string it would end there, so the text checked and the
// text used could differ.
bool plain_text(const std::string& s) {
    for (char c : s)
        if (c == 0) return false;
    return true;
}

}  // namespace

// Puts one type byte and a four-byte length before the payload; the length does not count these
// five bytes. A two-byte READY payload gives 7 bytes in all.
std::string net_frame(uint8_t type, const std::string& payload) {
    std::string s;
    put8(s, type);
    put32(s, uint32_t(payload.size()));
    return s + payload;
}

// ---- START ------------------------------------------------------------------------------------
std::string net_start_bytes(const NetStart& st) {
    // The order of the fields below is the format: net_parse_start reads them in the same order,
    // with no tags between them. A change here needs the same change there and a new NET_VERSION.
    const RecordingHeader& h = st.header;
    std::string p(NET_MAGIC, sizeof NET_MAGIC);
    put16(p, st.version);
    put32(p, h.mem_kb);
    put32(p, h.ems_pages);
    // Three switches in one byte: mouse and sb without vesa give 1 + 4 = 5. The reader refuses a
    // value above 7.
    put8(p, uint8_t((h.mouse ? 1 : 0) | (h.vesa ? 2 : 0) | (h.sb ? 4 : 0)));
    put16(p, h.sb_port);
    put8(p, h.sb_irq);
    put8(p, h.sb_dma);
    put32(p, h.clock_seconds);
    put64(p, uint64_t(h.unix_time));
    // Each list is a 16-bit count followed by its entries. The limits on the counts are enforced
    // by the reader, not here.
    put16(p, uint16_t(h.args.size()));
    for (const std::string& a : h.args) put_str(p, a);
    put16(p, uint16_t(h.environment.size()));
    for (const std::string& e : h.environment) put_str(p, e);
    put16(p, uint16_t(h.files.size()));
    for (const RecordedFile& f : h.files) {
        put_str(p, f.name);
        put8(p, f.present ? 1 : 0);
        // The content has its own 32-bit length and is appended directly, because put_str would
        // cut it at NET_MAX_STRING.
        put32(p, uint32_t(f.content.size()));
        p += f.content;
    }
    put16(p, uint16_t(st.data.size()));
    for (const NetDataFile& d : st.data) {
        put_str(p, d.name);
        put8(p, d.present ? 1 : 0);
        put64(p, d.size);
        // The hash is 32 raw bytes with no length before it; the reader takes exactly that many.
        p.append(reinterpret_cast<const char*>(d.sha), 32);
    }
    return net_frame(NET_START, p);
}

// Checks every field as it is read and stops at the first bad one with a message in error. out is
// filled along the way, so after a false return it may be half filled and must not be used as a
// start.
bool net_parse_start(const uint8_t* data, size_t n, NetStart& out, std::string& error) {
    Cursor c{data, n};
    char magic[8];
    if (!c.bytes(magic, 8) || std::memcmp(magic, NET_MAGIC, 8) != 0) {
        error = "the start is not a BLIP session's (bad magic)";
        return false;
    }
    // The lists below are appended to, so out has to begin empty even if the caller reuses it.
    out = NetStart{};
    out.version = c.u16();
    if (!c.ok) {
        error = "the start is cut short";
        return false;
    }
    // Compared before anything else is read, because the layout after this point is only known for
    // our own version. out.version already holds the host's number when this fails.
    if (out.version != NET_VERSION) {
        error = "the host speaks session protocol version " + std::to_string(out.version) + ", this program " +
                std::to_string(NET_VERSION);
        return false;
    }
    RecordingHeader& h = out.header;
    h.mem_kb = c.u32();
    h.ems_pages = c.u32();
    uint8_t flags = c.u8();
    h.mouse = flags & 1, h.vesa = flags & 2, h.sb = flags & 4;
    h.sb_port = c.u16();
    h.sb_irq = c.u8();
    h.sb_dma = c.u8();
    h.clock_seconds = c.u32();
    h.unix_time = int64_t(c.u64());
    // Captures c by reference, so the message gives the position reached when the check failed,
    // not the one where the lambda was made.
    auto bad = [&](const std::string& what) {
        error = "the start is malformed: " + what + " (at byte " + std::to_string(c.at) + ")";
        return false;
    };
    // One test covers all the settings above: a failed read gives 0 and leaves ok false.
    if (!c.ok) return bad("cut short in the settings");
    // A base port of at most 0xFFF0 leaves room for 16 ports, since 0xFFF0 + 15 = 0xFFFF. Flag
    // bits above the three known ones are refused, not ignored.
    if (h.mem_kb > 608 || h.ems_pages > 2048 || h.sb_port > 0xFFF0 || h.sb_irq > 15 || h.sb_dma > 3 || flags > 7)
        return bad("a machine setting out of range");
    // A day has 86400 seconds, so 86399 is the last valid value. An unsigned time with its top bit
    // set has become negative in the cast above and is caught by the test below 0.
    if (h.clock_seconds >= 86400 || h.unix_time < 0 || h.unix_time > INT32_MAX) return bad("the time of day out of range");
    // Both lists have the same form on the wire; the pointer comparison inside the loop adds the
    // name test for variables only.
    for (std::vector<std::string>* list : {&h.args, &h.environment}) {
        uint16_t count = c.u16();
        if (!c.ok || count > NET_MAX_LIST) return bad("too many arguments or variables");
        for (uint16_t i = 0; i < count; ++i) {
            std::string s;
            if (!c.str(s, NET_MAX_STRING)) return bad("an argument or variable cut short or too long");
            if (!plain_text(s)) return bad("a NUL in an argument or variable");
            // "A=1" passes, "=1" and "A" do not. An empty string fails at the find, so s[0] is not
            // reached for it.
            if (list == &h.environment && (s.find('=') == std::string::npos || s[0] == '='))
                return bad("a variable without a name");
            list->push_back(std::move(s));
        }
    }
    uint16_t files = c.u16();
    if (!c.ok || files > 2) return bad("more than two settings files");
    for (uint16_t i = 0; i < files; ++i) {
        RecordedFile f;
        if (!c.str(f.name, NET_MAX_STRING)) return bad("a settings file's name");
        // Only these two: the joiner writes them into its own folder.
        if (f.name != "blip.cfg" && f.name != "config.ini") return bad("a settings file that is not blip.cfg or config.ini");
        for (const RecordedFile& g : h.files)
            if (g.name == f.name) return bad("a settings file twice");
        uint8_t present = c.u8();
        uint32_t len = c.u32();
        if (!c.ok || present > 1) return bad("a settings file's flag");
        // Must come before the resize below, so that a length field alone cannot cause a large
        // allocation.
        if (len > NET_MAX_SETTINGS) return bad(f.name + " larger than 64 KB");
        if (!present && len) return bad("a settings file absent but with bytes");
        f.present = present;
        f.content.resize(len);
        if (!c.bytes(f.content.data(), len)) return bad(f.name + " cut short");
        h.files.push_back(std::move(f));
    }
    uint16_t count = c.u16();
    if (!c.ok || count > NET_MAX_LIST) return bad("too many data files");
    for (uint16_t i = 0; i < count; ++i) {
        NetDataFile d;
        if (!c.str(d.name, 64)) return bad("a data file's name");
        // A plain name in the current folder, nothing that reaches elsewhere.
        if (d.name.empty() || d.name == "." || d.name == ".." || d.name.find_first_of("/\\") != std::string::npos ||
            !plain_text(d.name))
            return bad("a data file name that is not a plain file name");
        uint8_t present = c.u8();
        d.size = c.u64();
        // The read fails if any earlier one did, so this also covers a cut in the flag or the
        // size.
        if (!c.bytes(d.sha, 32) || present > 1) return bad("a data file's hash");
        d.present = present;
        out.data.push_back(std::move(d));
    }
    // A valid start fills its frame exactly; left-over bytes mean the two sides disagree on the
    // layout.
    if (c.at != n) return bad("bytes after the end");
    return true;
}

// ---- the small messages ---------------------------------------------------------------------------
std::string net_ready_bytes(uint16_t version) {
    std::string p;
    put16(p, version);
    return net_frame(NET_READY, p);
}

// Cut to NET_MAX_TEXT because net_parse treats a longer REFUSE as an oversized message and the
// reason would be lost.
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
    // Every kind of input uses the same 15 bytes; what a and b mean depends on the kind, and they
    // stay 0 where unused. An extended key going down has b = 1 + 2 = 3, its release b = 1.
    uint8_t a = 0, b = 0;
    if (e.kind == RecordedEvent::KEY) a = e.scan, b = uint8_t((e.e0 ? 1 : 0) | (e.down ? 2 : 0));
    if (e.kind == RecordedEvent::MOUSE_BUTTON) a = e.button, b = e.down ? 1 : 0;
    put8(p, a);
    put8(p, b);
    // Going through int16_t keeps the sign: -1 is sent as 0xFFFF and the reader's int16_t cast
    // makes it -1 again. input_mouse_move holds coordinates to -1..32767, so they fit.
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

// PING and PONG have the same payload, so the caller passes the type.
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
    // A caller without a digest passes null; sixteen zero bytes take its place so that the payload
    // keeps its fixed size.
    uint8_t zero[16] = {};
    p.append(reinterpret_cast<const char*>(digest ? digest : zero), 16);
    return net_frame(NET_BYE, p);
}

// ---- reading ----------------------------------------------------------------------------------
NetParse net_parse(const uint8_t* data, size_t n, size_t& used, NetMessage& out, std::string& error) {
    // Takes at most one message from the front of the buffer. With NET_OK, used is the number of
    // bytes to drop before the next call; otherwise it is 0, and NET_NEED_MORE asks for the same
    // bytes again with more after them.
    used = 0;
    if (n < 1) return NET_NEED_MORE;
    uint8_t type = data[0];
    // The first byte is enough to refuse a foreign stream, without waiting for the rest of the
    // header. The test needs the NetType values to run without gaps from NET_START to NET_BYE.
    if (type < NET_START || type > NET_BYE) {
        error = "a message of unknown type " + std::to_string(type);
        return NET_BAD;
    }
    if (n < NET_FRAME_HEADER) return NET_NEED_MORE;
    uint32_t len = uint32_t(data[1]) | uint32_t(data[2]) << 8 | uint32_t(data[3]) << 16 | uint32_t(data[4]) << 24;
    uint32_t fixed = fixed_size(type);
    // START and REFUSE vary in length and have only an upper bound; for the other types the bound
    // is the exact size.
    uint32_t max = type == NET_START ? NET_MAX_START : type == NET_REFUSE ? NET_MAX_TEXT : fixed;
    // Judged from the header alone, before the payload has arrived, so the caller never has to
    // buffer more than the largest allowed message.
    if (len > max) {
        error = "an oversized message (type " + std::to_string(type) + ", " + std::to_string(len) + " bytes, at most " +
                std::to_string(max) + ")";
        return NET_BAD;
    }
    // Longer payloads were refused above, so this catches the ones that are too short.
    if (fixed && len != fixed) {
        error = "a malformed message (type " + std::to_string(type) + ", " + std::to_string(len) + " bytes, not " +
                std::to_string(fixed) + ")";
        return NET_BAD;
    }
    // The subtraction cannot wrap, because n was found to be at least NET_FRAME_HEADER above.
    if (n - NET_FRAME_HEADER < len) return NET_NEED_MORE;
    const uint8_t* p = data + NET_FRAME_HEADER;
    Cursor c{p, len};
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
        // The fixed-size types need no test of c.ok: their length was matched exactly, and the
        // reads in each case add up to it.
        case NET_READY: out.version = c.u16(); break;
        case NET_REFUSE:
            // The text has no terminator on the wire, so the frame length ends it. Bytes from 0x80
            // up also become '?', whether char is signed (below 0x20) or unsigned (above 0x7E).
            out.text.assign(reinterpret_cast<const char*>(p), len);
            // Shown on the terminal: printable ASCII only.
            for (char& ch : out.text)
                if (ch < 0x20 || ch > 0x7E) ch = '?';
            break;
        case NET_GO:
            out.delay_us = c.u32();
            out.rtt_us = c.u32();
            if (out.delay_us < NET_MIN_DELAY_US || out.delay_us > NET_MAX_DELAY_US) return bad("an input delay out of range");
            break;
        case NET_EVENT: {
            RecordedEvent& e = out.event;
            e.at_ns = out.at_ns = c.u64();
            // Separate declarators are evaluated from left to right. As arguments of one call
            // these reads could happen in any order and swap the fields.
            uint8_t kind = c.u8(), a = c.u8(), b = c.u8();
            e.x = int16_t(c.u16());
            e.y = int16_t(c.u16());
            switch (kind) {
                case RecordedEvent::KEY:
                    // Scan codes have 7 bits, as input_key masks them, and b has only the two bits
                    // net_event_bytes sets.
                    if (a > 0x7F || b > 3) return bad("a key out of range");
                    e.scan = a, e.e0 = b & 1, e.down = b & 2;
                    break;
                case RecordedEvent::MOUSE_MOVE:
                    // Only the lower bound needs a test: a 16-bit signed value cannot exceed
                    // 32767.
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
            // The cast comes after the switch, which has returned for every unknown kind.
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
    used = NET_FRAME_HEADER + len;
    return NET_OK;
}

// ---- the input delay --------------------------------------------------------------------------
uint32_t DelayControl::needed(uint32_t rtt_us) {
    // Half the round trip stands for the way in one direction; the margin is added and the sum
    // rounded up to a whole STEP_US. With a step of 1000, for instance, 12300 becomes 13000. The
    // sum is 64-bit so that a huge rtt_us cannot wrap, and the limits are applied last.
    uint64_t d = uint64_t(rtt_us) / 2 + MARGIN_US;
    d = (d + STEP_US - 1) / STEP_US * STEP_US;
    if (d < NET_MIN_DELAY_US) d = NET_MIN_DELAY_US;
    if (d > NET_MAX_DELAY_US) d = NET_MAX_DELAY_US;
    return uint32_t(d);
}

void DelayControl::sample(uint64_t at_us, uint32_t rtt_us) {
    // A ring of the last 64 samples: head is the next slot to write, and once the ring is full
    // that slot holds the oldest sample.
    samples[head] = {at_us, rtt_us};
    head = (head + 1) % 64;
    if (count < 64) ++count;
}

uint32_t DelayControl::worst_since(uint64_t since_us) const {
    uint32_t worst = 0;
    for (size_t i = 0; i < count; ++i) {
        // Walks from the newest sample back: with head at 3 the first index is 66 % 64 = 2. Adding
        // 64 keeps the index from going below zero. The break on the first old sample relies on
        // sample being called with times that never go back.
        const Sample& s = samples[(head + 64 - 1 - i) % 64];
        if (s.at_us < since_us) break;
        if (s.rtt_us > worst) worst = s.rtt_us;
    }
    return worst;
}

// Raises the delay as soon as the recent samples call for it, but lowers it only after a longer
// calm. True means delay_us has changed; with no samples nothing happens.
bool DelayControl::decide(uint64_t now_us) {
    if (count == 0) return false;
    // The times are unsigned, so early in a run the window is made to start at 0 instead of
    // wrapping.
    uint32_t rise = needed(worst_since(now_us > RISE_WINDOW_US ? now_us - RISE_WINDOW_US : 0));
    if (rise > delay_us) {
        delay_us = rise;
        changed_us = now_us;
        return true;
    }
    if (now_us - changed_us < FALL_WINDOW_US) return false;
    // This subtraction cannot wrap: the test above returned unless now_us is at least
    // FALL_WINDOW_US past changed_us.
    uint32_t fall = needed(worst_since(now_us - FALL_WINDOW_US));
    // A fall must gain an eighth of the delay or FALL_BY_US, whichever is more, so that small
    // swings do not move it up and down. At 80000 the eighth is 10000, so unless FALL_BY_US is
    // larger, it takes a need of 70000 or less.
    uint32_t by = delay_us / 8 > FALL_BY_US ? delay_us / 8 : FALL_BY_US;
    if (fall + by <= delay_us) {
        delay_us = fall;
        changed_us = now_us;
        return true;
    }
    return false;
}

// ---- sockets ----------------------------------------------------------------------------------
void net_tune(int fd) {
    int one = 1;
    // Sends small frames at once; otherwise TCP may hold one back until earlier data is
    // acknowledged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Keeps the flags already set and adds non-blocking mode, which net_connect needs for its
    // timeout.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
}

int net_listen(uint16_t port, std::string& error) {
    // One socket for both: IPv6 with IPv4-mapped addresses; IPv4 alone on
    // a host without IPv6.
    int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        int zero = 0, one = 1;
        // Has to be set before bind. The system's default may be IPv6 only, which would shut out
        // IPv4 callers.
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
        // Lets a new run bind the port while old connections on it are still in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_any;
        a.sin6_port = htons(port);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 1) == 0) return fd;
        // A failed bind or listen here also falls through to IPv4, so the error reported is that
        // of the second attempt.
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
        // The message is built before close, which may change errno.
        error = "cannot listen on port " + std::to_string(port) + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

// Gives the port really bound, which matters when port 0 let the system choose one; 0 means the
// query failed.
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
        // An interface can be listed without an address, so the pointer is tested before its
        // family is read.
        if (!i->ifa_addr || !(i->ifa_flags & IFF_UP)) continue;
        char text[INET6_ADDRSTRLEN] = {};
        if (i->ifa_addr->sa_family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
            out.push_back(text);
        } else if (i->ifa_addr->sa_family == AF_INET6) {
            auto* a6 = reinterpret_cast<sockaddr_in6*>(i->ifa_addr);
            if (IN6_IS_ADDR_LINKLOCAL(&a6->sin6_addr)) continue;  // needs an interface name to be of use
            inet_ntop(AF_INET6, &a6->sin6_addr, text, sizeof text);
            // The brackets are the form net_split expects in front of ":PORT".
            out.push_back(std::string("[") + text + "]");
        }
        if (out.size() >= 16) break;
    }
    // The break above also ends up here, so the list is freed on every path after a successful
    // getifaddrs.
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
    // A socket serving both families reports an IPv4 peer as a mapped IPv6 address, with the IPv4
    // address in the last 4 of its 16 bytes. It is shown in plain IPv4 form.
    if (IN6_IS_ADDR_V4MAPPED(&a6->sin6_addr)) {
        inet_ntop(AF_INET, a6->sin6_addr.s6_addr + 12, text, sizeof text);
        return text;
    }
    inet_ntop(AF_INET6, &a6->sin6_addr, text, sizeof text);
    return std::string("[") + text + "]";
}
}  // namespace

int net_accept(int listen_fd, int timeout_ms, std::string& peer) {
    pollfd p{listen_fd, POLLIN, 0};
    // A timeout and a poll error both give -1, and peer is then left as it was.
    if (poll(&p, 1, timeout_ms) <= 0) return -1;
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    int fd = accept4(listen_fd, reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC);
    if (fd < 0) return -1;
    peer = address_text(reinterpret_cast<sockaddr*>(&a));
    // The accepted socket needs its own tuning; net_listen does not tune the listening one. The
    // caller owns the descriptor returned.
    net_tune(fd);
    return fd;
}

bool net_split(const std::string& hp, std::string& host, uint16_t& port, std::string& error) {
    // Splits at the last colon, since a bracketed IPv6 address has colons of its own.
    size_t colon = hp.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == hp.size()) {
        error = "expected HOST:PORT, got '" + hp + "'";
        return false;
    }
    host = hp.substr(0, colon);
    // Without brackets, the last part of an IPv6 address could not be told from a port, so that
    // form is refused. "[]" leaves an empty host, which is caught further down.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    else if (host.find(':') != std::string::npos) {
        error = "an IPv6 address goes in brackets: [" + host + "]:PORT";
        return false;
    }
    uint32_t v = 0;
    for (size_t i = colon + 1; i < hp.size(); ++i) {
        // The limit is tested after each digit, so v reaches at most 65535 * 10 + 9 before the
        // refusal and cannot overflow however many digits follow.
        if (hp[i] < '0' || hp[i] > '9' || (v = v * 10 + uint32_t(hp[i] - '0')) > 65535) {
            error = "expected a port from 1 to 65535, got '" + hp.substr(colon + 1) + "'";
            return false;
        }
    }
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

// Tries the addresses found for host in order and returns the first that connects, as a
// non-blocking socket the caller must close. The timeout applies to each address, not to the whole
// call or the name lookup. error is filled even on success, so go by the return value.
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
    error = "cannot reach " + host + " port " + service;
    int fd = -1;
    for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        // Must come before connect: on a non-blocking socket connect returns at once with
        // EINPROGRESS, and the wait is then limited by poll.
        net_tune(fd);
        if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            int err = errno;
            if (err == EINPROGRESS) {
                // The socket becomes writable when the attempt ends, whether it worked or not.
                // SO_ERROR tells which, and 0 in err means connected.
                pollfd p{fd, POLLOUT, 0};
                socklen_t len = sizeof err;
                if (poll(&p, 1, timeout_ms) <= 0) err = ETIMEDOUT;
                else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
            }
            if (err) {
                error = "cannot reach " + address_text(a->ai_addr) + " port " + service + ": " + std::strerror(err);
                close(fd);
                // Resetting fd lets the loop go on to the next address; if none is left, error
                // describes the last one that failed.
                fd = -1;
            }
        }
    }
    freeaddrinfo(list);
    return fd;
}
