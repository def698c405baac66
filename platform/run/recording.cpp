// The recording format: writing and reading.
#include "platform/run/recording.h"

#include <cstring>

namespace {

// ---- writing ----------------------------------------------------------------------
void put_u8(std::string& o, uint8_t v) { o.push_back(char(v)); }

void put_le(std::string& o, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) o.push_back(char(uint8_t(v >> (8 * i))));
}

void put_varint(std::string& o, uint64_t v) {
    while (v >= 0x80) {
        o.push_back(char(uint8_t(v) | 0x80));
        v >>= 7;
    }
    o.push_back(char(uint8_t(v)));
}

void put_signed(std::string& o, int64_t v) { put_varint(o, (uint64_t(v) << 1) ^ uint64_t(v >> 63)); }

void put_string(std::string& o, const std::string& s) {
    put_varint(o, s.size());
    o += s;
}

// ---- reading ------------------------------------------------------------------------
// A cursor over bytes that never reads past its end: a read that would
// fails, and the failure stays.
struct Reader {
    const uint8_t* p;
    size_t n, at = 0;
    bool ok = true;

    size_t left() const { return n - at; }
    bool u8(uint8_t& v) {
        if (!ok || at >= n) return ok = false;
        v = p[at++];
        return true;
    }
    bool le(uint64_t& v, int bytes) {
        if (!ok || left() < size_t(bytes)) return ok = false;
        v = 0;
        for (int i = 0; i < bytes; ++i) v |= uint64_t(p[at + i]) << (8 * i);
        at += size_t(bytes);
        return true;
    }
    bool varint(uint64_t& v) {
        v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            uint8_t b;
            if (!u8(b)) return false;
            if (shift == 63 && b > 1) return ok = false;  // more than 64 bits
            v |= uint64_t(b & 0x7F) << shift;
            if (!(b & 0x80)) return true;
        }
        return ok = false;
    }
    bool bounded(uint64_t& v, uint64_t max) { return varint(v) && (v <= max || (ok = false)); }
    bool bytes(void* out, size_t k) {
        if (!ok || left() < k) return ok = false;
        std::memcpy(out, p + at, k);
        at += k;
        return true;
    }
    // A string of at most max bytes; the length is checked against what is
    // left before anything is allocated.
    bool string(std::string& s, uint64_t max) {
        uint64_t len;
        if (!bounded(len, max) || len > left()) return ok = false;
        s.assign(reinterpret_cast<const char*>(p + at), size_t(len));
        at += size_t(len);
        return true;
    }
};

std::string at_byte(size_t offset) { return " at byte " + std::to_string(offset); }

// A plain file name in the run's folder: no folder part, nothing hidden.
bool plain_name(const std::string& s) {
    if (s.empty() || s.size() > 64 || s[0] == '.') return false;
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u <= ' ' || u >= 0x7F || c == '/' || c == '\\') return false;
    }
    return true;
}

bool parse_header(Reader& r, RecordingHeader& h, std::string& error) {
    uint64_t v;
    uint8_t b;
    auto fail = [&](const std::string& what) {
        error = what + at_byte(r.at);
        return false;
    };
    if (!r.bounded(v, 86399)) return fail("the time of day at power-on is not a time");
    h.clock_seconds = uint32_t(v);
    if (!r.varint(v)) return fail("the header is cut short");
    h.unix_time = int64_t(v >> 1) ^ -int64_t(v & 1);
    // DOS's time is 32 bits, and a run adds its length to it.
    if (h.unix_time < 0 || h.unix_time > 0x7F000000) return fail("the date at power-on is out of range");
    if (!r.bounded(v, 608)) return fail("the conventional memory setting is out of range");
    h.mem_kb = uint32_t(v);
    if (!r.bounded(v, 2048)) return fail("the expanded memory setting is out of range");
    h.ems_pages = uint32_t(v);
    if (!r.u8(b) || b > 7) return fail("the machine's flags are not valid");
    h.mouse = b & 1, h.vesa = b & 2, h.sb = b & 4;
    if (!r.bounded(v, 0xFFF0)) return fail("the sound card's port is out of range");
    h.sb_port = uint16_t(v);
    if (!r.u8(h.sb_irq) || h.sb_irq > 15 || !r.u8(h.sb_dma) || h.sb_dma > 3)
        return fail("the sound card's IRQ or DMA channel is out of range");
    for (std::vector<std::string>* list : {&h.args, &h.environment}) {
        uint64_t count;
        if (!r.varint(count)) return fail("the header is cut short");
        if (count > RECORDING_MAX_LIST) return fail("an absurd count of " + std::to_string(count) + " strings");
        for (uint64_t i = 0; i < count; ++i) {
            std::string s;
            if (!r.string(s, RECORDING_MAX_STRING)) return fail("a string with an absurd length or cut short");
            if (list == &h.environment && (s.find('=') == std::string::npos || s[0] == '=' || s.find('\0') != std::string::npos))
                return fail("an environment entry that is not NAME=VALUE");
            list->push_back(std::move(s));
        }
    }
    uint64_t count;
    if (!r.varint(count)) return fail("the header is cut short");
    if (count > RECORDING_MAX_LIST) return fail("an absurd count of " + std::to_string(count) + " files");
    for (uint64_t i = 0; i < count; ++i) {
        RecordedFile f;
        if (!r.string(f.name, RECORDING_MAX_STRING) || !plain_name(f.name)) return fail("a settings file name that is not a plain file name");
        if (!r.u8(b) || b > 1) return fail("a settings file entry that is not valid");
        f.present = b;
        if (f.present && !r.string(f.content, RECORDING_MAX_CONTENT)) return fail("a settings file with an absurd length or cut short");
        h.files.push_back(std::move(f));
    }
    if (r.left() != 0) return fail("the header has bytes left over");
    return true;
}

// One record; last_ns and last_ordinal are the record before it.
// base: where r's bytes start in the file.
bool parse_event(Reader& r, size_t base, uint64_t& last_ns, uint32_t& last_ordinal, RecordedEvent& e,
                 std::vector<RecordedData>& files, std::string& error) {
    size_t start = r.at;
    auto fail = [&](const std::string& what) {
        error = what + at_byte(base + start);
        return false;
    };
    uint8_t type;
    uint64_t dt;
    if (!r.u8(type) || !r.varint(dt)) return fail("damaged: a record cut short");
    if (dt > (uint64_t(1) << 62) - last_ns) return fail("a machine time out of range");
    e.at_ns = last_ns + dt;
    e.ordinal = dt ? 0 : last_ordinal;
    if (type & 0x80) {
        uint64_t o;
        if (!r.bounded(o, 0xFFFFFFFF)) return fail("damaged: a record cut short");
        e.ordinal = uint32_t(o);
    }
    if (dt == 0 && e.ordinal < last_ordinal) return fail("events out of time order");
    uint8_t b;
    uint64_t v;
    switch (type & 0x7F) {
        case 1:
        case 2:
            if (!r.u8(b)) return fail("damaged: a record cut short");
            e.kind = RecordedEvent::KEY;
            e.e0 = (type & 0x7F) == 2;
            e.scan = b & 0x7F;
            e.down = !(b & 0x80);
            break;
        case RecordedEvent::MOUSE_MOVE:
            e.kind = RecordedEvent::MOUSE_MOVE;
            for (int32_t* c : {&e.x, &e.y}) {
                if (!r.bounded(v, 0xFFFFF)) return fail("a mouse position out of range");
                *c = int32_t(int64_t(v >> 1) ^ -int64_t(v & 1));
            }
            break;
        case RecordedEvent::MOUSE_BUTTON:
            if (!r.u8(b) || b > 3) return fail("a mouse button record that is not valid");
            e.kind = RecordedEvent::MOUSE_BUTTON;
            e.button = b & 1;
            e.down = b & 2;
            break;
        case RecordedEvent::RELEASE_ALL: e.kind = RecordedEvent::RELEASE_ALL; break;
        case RecordedEvent::CLOSE: e.kind = RecordedEvent::CLOSE; break;
        case RecordedEvent::CHECKPOINT:
            e.kind = RecordedEvent::CHECKPOINT;
            if (!r.bytes(e.digest, 8)) return fail("damaged: a record cut short");
            break;
        case RecordedEvent::DATA: {
            e.kind = RecordedEvent::DATA;
            RecordedData d;
            if (!r.string(d.name, RECORDING_MAX_STRING) || !plain_name(d.name))
                return fail("a data file name that is not a plain file name");
            if (!r.u8(b) || b > 1) return fail("a data file record that is not valid");
            d.present = b;
            if (d.present && (!r.bounded(d.size, uint64_t(1) << 40) || !r.bytes(d.sha, 32))) return fail("damaged: a record cut short");
            e.data = uint32_t(files.size());
            files.push_back(std::move(d));
            break;
        }
        case RecordedEvent::END:
            e.kind = RecordedEvent::END;
            if (!r.u8(b) || b > 1 || !r.u8(e.status) || !r.bytes(e.digest, 16)) return fail("an end record that is not valid");
            e.outside = b;
            break;
        default: return fail("a record of unknown type " + std::to_string(type & 0x7F));
    }
    last_ns = e.at_ns;
    last_ordinal = e.ordinal;
    return true;
}

}  // namespace

uint32_t crc32(const void* data, size_t n) {
    static uint32_t table[256];
    static bool made = [] {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        return true;
    }();
    (void)made;
    uint32_t c = 0xFFFFFFFFu;
    auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::string recording_header_bytes(const RecordingHeader& h) {
    std::string body;
    put_varint(body, h.clock_seconds);
    put_signed(body, h.unix_time);
    put_varint(body, h.mem_kb);
    put_varint(body, h.ems_pages);
    put_u8(body, uint8_t((h.mouse ? 1 : 0) | (h.vesa ? 2 : 0) | (h.sb ? 4 : 0)));
    put_varint(body, h.sb_port);
    put_u8(body, h.sb_irq);
    put_u8(body, h.sb_dma);
    for (const std::vector<std::string>* list : {&h.args, &h.environment}) {
        put_varint(body, list->size());
        for (const std::string& s : *list) put_string(body, s);
    }
    put_varint(body, h.files.size());
    for (const RecordedFile& f : h.files) {
        put_string(body, f.name);
        put_u8(body, f.present);
        if (f.present) put_string(body, f.content);
    }
    std::string out(RECORDING_MAGIC, sizeof RECORDING_MAGIC);
    put_le(out, RECORDING_VERSION, 2);
    put_le(out, body.size(), 4);
    out += body;
    put_le(out, crc32(body.data(), body.size()), 4);
    return out;
}

void recording_put_event(std::string& o, uint64_t& last_ns, uint32_t& last_ordinal, const RecordedEvent& e,
                         const RecordedData* d) {
    uint64_t dt = e.at_ns - last_ns;
    uint32_t implied = dt ? 0 : last_ordinal;
    uint8_t type = e.kind == RecordedEvent::KEY && e.e0 ? 2 : uint8_t(e.kind);
    if (e.ordinal != implied) type |= 0x80;
    put_u8(o, type);
    put_varint(o, dt);
    if (type & 0x80) put_varint(o, e.ordinal);
    switch (e.kind) {
        case RecordedEvent::KEY: put_u8(o, uint8_t((e.scan & 0x7F) | (e.down ? 0 : 0x80))); break;
        case RecordedEvent::MOUSE_MOVE:
            put_signed(o, e.x);
            put_signed(o, e.y);
            break;
        case RecordedEvent::MOUSE_BUTTON: put_u8(o, uint8_t((e.button & 1) | (e.down ? 2 : 0))); break;
        case RecordedEvent::CHECKPOINT: o.append(reinterpret_cast<const char*>(e.digest), 8); break;
        case RecordedEvent::DATA: {
            static const RecordedData none;
            if (!d) d = &none;
            put_string(o, d->name);
            put_u8(o, d->present);
            if (d->present) {
                put_varint(o, d->size);
                o.append(reinterpret_cast<const char*>(d->sha), 32);
            }
            break;
        }
        case RecordedEvent::END:
            put_u8(o, e.outside);
            put_u8(o, e.status);
            o.append(reinterpret_cast<const char*>(e.digest), 16);
            break;
        default: break;
    }
    last_ns = e.at_ns;
    last_ordinal = e.ordinal;
}

std::string recording_block_bytes(uint64_t start_ns, uint32_t start_ordinal, uint32_t count, const std::string& records) {
    std::string o;
    put_u8(o, 'B');
    put_varint(o, records.size());
    put_varint(o, count);
    put_varint(o, start_ns);
    put_varint(o, start_ordinal);
    put_le(o, crc32(records.data(), records.size()), 4);
    o += records;
    return o;
}

bool recording_parse(const uint8_t* data, size_t n, Recording& out, std::string& error) {
    out = Recording{};
    if (n > RECORDING_MAX_BYTES) {
        error = "the file is larger than a recording can be (" + std::to_string(RECORDING_MAX_BYTES >> 20) + " MB)";
        return false;
    }
    Reader r{data, n};
    char magic[8];
    if (!r.bytes(magic, 8) || std::memcmp(magic, RECORDING_MAGIC, 8) != 0) {
        error = "not a BLIP recording (its first bytes are not BLIPREC)";
        return false;
    }
    uint64_t version = 0, length = 0, crc = 0;
    if (!r.le(version, 2)) {
        error = "the header is cut short" + at_byte(r.at);
        return false;
    }
    out.version = uint16_t(version);
    if (version > RECORDING_VERSION) {
        error = "made by a newer BLIP: format version " + std::to_string(version) + ", this one reads version " +
                std::to_string(RECORDING_VERSION);
        return false;
    }
    if (version != RECORDING_VERSION) {
        error = "format version " + std::to_string(version) + " is not one this BLIP reads (it reads version " +
                std::to_string(RECORDING_VERSION) + ")";
        return false;
    }
    if (!r.le(length, 4)) {
        error = "the header is cut short" + at_byte(r.at);
        return false;
    }
    if (length > RECORDING_MAX_HEADER) {
        error = "an absurd header length of " + std::to_string(length) + " bytes" + at_byte(10);
        return false;
    }
    if (length + 4 > r.left()) {
        error = "the header is cut short (it says " + std::to_string(length) + " bytes, the file has " +
                std::to_string(r.left() < 4 ? 0 : r.left() - 4) + " after it)";
        return false;
    }
    size_t body_at = r.at;
    Reader body{data + body_at, size_t(length)};
    r.at += size_t(length);
    r.le(crc, 4);
    if (crc != crc32(data + body_at, size_t(length))) {
        error = "the header is damaged (its checksum does not match)";
        return false;
    }
    if (!parse_header(body, out.header, error)) {
        error = "in the header: " + error;
        return false;
    }

    uint64_t last_ns = 0;
    uint32_t last_ordinal = 0;
    while (r.left() > 0) {
        size_t block_at = r.at;
        uint8_t marker = 0;
        uint64_t len = 0, count = 0, start_ns = 0, start_ordinal = 0, bcrc = 0;
        r.u8(marker);
        if (marker != 'B') {
            error = "damaged: no block starts" + at_byte(block_at);
            return false;
        }
        if (out.ended) {
            error = "damaged: records after the end record" + at_byte(block_at);
            return false;
        }
        bool head = r.varint(len) && r.varint(count) && r.varint(start_ns) && r.varint(start_ordinal) && r.le(bcrc, 4);
        if (head && (len == 0 || len > RECORDING_MAX_BLOCK)) {
            error = "an absurd block length of " + std::to_string(len) + " bytes" + at_byte(block_at);
            return false;
        }
        if (head && (count == 0 || count > len / 2)) {
            error = "an absurd event count of " + std::to_string(count) + " in a block of " + std::to_string(len) +
                    " bytes" + at_byte(block_at);
            return false;
        }
        if (!head || len > r.left()) {
            // The run was cut off while this block was being written.
            out.torn = true;
            out.torn_at = block_at;
            return true;
        }
        if (start_ns != last_ns || start_ordinal != last_ordinal) {
            error = "events out of time order: a block starts at " + std::to_string(start_ns) +
                    " ns where the one before ended at " + std::to_string(last_ns) + " ns" + at_byte(block_at);
            return false;
        }
        if (bcrc != crc32(data + r.at, size_t(len))) {
            error = "damaged: a block's checksum does not match" + at_byte(block_at);
            return false;
        }
        if (out.events.size() + count > RECORDING_MAX_EVENTS) {
            error = "an absurd event count: more than " + std::to_string(RECORDING_MAX_EVENTS) + " records" + at_byte(block_at);
            return false;
        }
        Reader rec{data + r.at, size_t(len)};
        for (uint64_t i = 0; i < count; ++i) {
            RecordedEvent e;
            if (out.ended) {
                error = "damaged: records after the end record" + at_byte(r.at + rec.at);
                return false;
            }
            if (!parse_event(rec, r.at, last_ns, last_ordinal, e, out.data, error)) return false;
            if (e.kind == RecordedEvent::END) out.ended = true;
            out.events.push_back(std::move(e));
        }
        if (rec.left() != 0) {
            error = "damaged: a block has bytes left over" + at_byte(block_at);
            return false;
        }
        r.at += size_t(len);
    }
    return true;
}
