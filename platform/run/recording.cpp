// The recording format: writing and reading.
#include "platform/run/recording.h"

#include <cstring>

namespace {

std::string at_byte(size_t offset) { return " at byte " + std::to_string(offset); }

// One record; last_ns and last_ordinal are the record before it.
// base: where r's bytes start in the file.
bool parse_event(ByteReader& r, uint64_t& last_ns, uint32_t& last_ordinal, RecordedEvent& e,
                 std::vector<RecordedData>& files, std::string& error) {
    // Taken before the type byte is read, so each error built by fail names the record's first
    // byte and not the field where reading stopped.
    size_t start = r.offset();
    auto fail = [&](const std::string& what) {
        error = what + at_byte(start);
        return false;
    };
    uint8_t type;
    uint64_t dt;
    if (!r.u8(type) || !r.varint(dt)) return fail("damaged: a record cut short");
    // Keeps last_ns at or below 2^62, starting from 0, so neither this subtraction nor the sum
    // below can wrap, and recording_parse can add its one second and grace without overflow.
    if (dt > (uint64_t(1) << 62) - last_ns) return fail("a machine time out of range");
    e.at_ns = last_ns + dt;
    // A record without the 0x80 flag has its ordinal implied. After a record at 500 ns, ordinal 3,
    // a dt of 0 gives 500 ns, ordinal 3 again, while a dt of 20 gives 520 ns, ordinal 0.
    e.ordinal = dt ? 0 : last_ordinal;
    if (type & 0x80) {
        uint64_t o;
        if (!r.bounded(o, 0xFFFFFFFF)) return fail("damaged: a record cut short");
        e.ordinal = uint32_t(o);
    }
    // dt is unsigned, so time itself cannot go back; within one time the ordinal could, and is
    // refused. An equal ordinal is fine: several records may belong to one step.
    if (dt == 0 && e.ordinal < last_ordinal) return fail("events out of time order");
    uint8_t b;
    // Types 1 and 2 are both KEY; 2 stands for a key with e0 set. Bit 7 of the byte that follows
    // means released: 0x9E is scan 0x1E coming up.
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
                int64_t p;
                // The range is checked on the 64-bit value, before the cast to int32_t could cut
                // it. -1 is the one negative position accepted.
                if (!r.signed_varint(p) || p < -1 || p > 32767) return fail("a mouse position out of range");
                *c = int32_t(p);
            }
            break;
        case RecordedEvent::MOUSE_BUTTON:
            // Bit 0 is the button and bit 1 is down, so 3 is the right button pressed and 0 the
            // left one released.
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
            if (!run_data_read(r, d, error)) return false;
            // Names must be unique within the recording, as replay_load relies on when it checks
            // the files and replay_enter_folder when it creates one new file for each.
            for (const RecordedData& f : files)
                if (f.name == d.name) return fail("the data file " + d.name + " named a second time");
            // The index is taken before the push, so it is the place the file is about to get in
            // Recording::data.
            e.data = uint32_t(files.size());
            files.push_back(std::move(d));
            break;
        }
        case RecordedEvent::END:
            e.kind = RecordedEvent::END;
            if (!r.u8(b) || b > 1 || !r.u8(e.status) || !r.bytes(e.digest, 16)) return fail("an end record that is not valid");
            e.outside = b;
            if (e.outside && !recording_outside_status(e.status))
                return fail("an end from outside with status " + std::to_string(e.status) +
                            ", which no stop from outside gives");
            break;
        default: return fail("a record of unknown type " + std::to_string(type & 0x7F));
    }
    // Moved on only once the whole record is accepted; the next record's dt and implied ordinal
    // count from here.
    last_ns = e.at_ns;
    last_ordinal = e.ordinal;
    return true;
}

}  // namespace

// The common reflected CRC-32: start with all ones, invert at the end. The table is built once, on
// the first call, by the initializer of a static local, which C++ runs a single time even with
// several threads. Zero bytes give 0.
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

bool recording_outside_status(uint8_t status) {
    return status == 1 || status == 124 || status == 128 + 2 || status == 128 + 15;  // SIGINT, SIGTERM
}

// The body starts at byte 14: 8 of magic, 2 of version, 4 of length. The checksum covers the body
// alone; recording_parse checks the fields before it by value.
std::string recording_header_bytes(const RecordingHeader& h) {
    std::string body;
    run_header_put(body, h);
    std::string out(RECORDING_MAGIC, sizeof RECORDING_MAGIC);
    put_le(out, RECORDING_VERSION, 2);
    put_le(out, body.size(), 4);
    out += body;
    put_le(out, crc32(body.data(), body.size()), 4);
    return out;
}

void recording_put_event(std::string& o, uint64_t& last_ns, uint32_t& last_ordinal, const RecordedEvent& e,
                         const RecordedData* d) {
    // The caller must pass events in time order: dt is unsigned, and an earlier at_ns would wrap
    // to a huge step.
    uint64_t dt = e.at_ns - last_ns;
    // Must mirror the rule in parse_event. With the last record at 1000 ns, ordinal 2, an event at
    // 1000 ns, ordinal 4 has dt 0 and implied 2, so the flag is set and 4 is written out.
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
            run_data_put(o, d ? *d : none);
            break;
        }
        case RecordedEvent::END:
            put_u8(o, e.outside);
            put_u8(o, e.status);
            o.append(reinterpret_cast<const char*>(e.digest), 16);
            break;
        // RELEASE_ALL and CLOSE are complete with type and time.
        default: break;
    }
    last_ns = e.at_ns;
    last_ordinal = e.ordinal;
}

// The start is the position of the record before the block, since the first record inside holds
// only a difference from it. The checksum covers the records and not the head, which the reader
// checks by ranges and by continuity with the block before.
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

// Reads the header first, then block by block. out is filled along the way, so after a false
// return it may hold part of a recording and must not be played.
bool recording_parse(const uint8_t* data, size_t n, Recording& out, std::string& error) {
    out = Recording{};
    if (n > RECORDING_MAX_BYTES) {
        error = "the file is larger than a recording can be (" + std::to_string(RECORDING_MAX_BYTES >> 20) + " MB)";
        return false;
    }
    ByteReader r{data, n};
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
    // The version is judged before the length is read, so a file of another version is reported as
    // that and not as damaged.
    if (version > RECORDING_VERSION) {
        error = "made by a newer BLIP: format version " + std::to_string(version) + ", this one reads version " +
                std::to_string(RECORDING_VERSION);
        return false;
    }
    if (version != RECORDING_VERSION) {
        error = "made by an older BLIP: format version " + std::to_string(version) + ", which this one no longer plays (it reads version " +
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
    // The 4 is the checksum after the body. The message leaves it out too: with a length of 100
    // and 60 bytes left it says 56, and the test for fewer than 4 keeps that subtraction from
    // wrapping.
    if (length + 4 > r.left()) {
        error = "the header is cut short (it says " + std::to_string(length) + " bytes, the file has " +
                std::to_string(r.left() < 4 ? 0 : r.left() - 4) + " after it)";
        return false;
    }
    size_t body_at = r.at;
    // A reader of its own keeps run_header_read inside the body, and base makes its offsets
    // positions in the file.
    ByteReader body{data + body_at, size_t(length)};
    body.base = body_at;
    r.at += size_t(length);
    r.le(crc, 4);
    if (crc != crc32(data + body_at, size_t(length))) {
        error = "the header is damaged (its checksum does not match)";
        return false;
    }
    if (!run_header_read(body, out.header, error)) {
        error = "in the header: " + error;
        return false;
    }
    if (body.left() != 0) {
        error = "in the header: bytes left over" + at_byte(body.offset());
        return false;
    }

    uint64_t last_ns = 0, checkpoint_ns = 0;  // power-on counts as a checkpoint
    uint32_t last_ordinal = 0;
    out.good_bytes = r.at;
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
        // A head that ran out of bytes is a torn tail, handled below; one that fails with bytes
        // still there is damage.
        if (!head && !r.short_) {
            error = "damaged: a block's head is not valid" + at_byte(block_at);
            return false;
        }
        if (head && (len == 0 || len > RECORDING_MAX_BLOCK)) {
            error = "an absurd block length of " + std::to_string(len) + " bytes" + at_byte(block_at);
            return false;
        }
        // A record takes at least two bytes, its type and one byte of dt, so a block of 9 bytes
        // can hold at most 4.
        if (head && (count == 0 || count > len / 2)) {
            error = "an absurd event count of " + std::to_string(count) + " in a block of " + std::to_string(len) +
                    " bytes" + at_byte(block_at);
            return false;
        }
        // Catches a block that is missing, repeated or moved, even though its own checksum
        // matches.
        if (head && (start_ns != last_ns || start_ordinal != last_ordinal)) {
            error = "events out of time order: a block starts at " + std::to_string(start_ns) +
                    " ns where the one before ended at " + std::to_string(last_ns) + " ns" + at_byte(block_at);
            return false;
        }
        // Comes after the checks on the head, so a last block with a complete but absurd head is
        // an error and not a torn tail. good_bytes still marks the end of the block before.
        if (!head || len > r.left()) {
            // The file ends inside this block: the run was cut off while it was written.
            out.torn = true;
            return true;
        }
        if (bcrc != crc32(data + r.at, size_t(len))) {
            error = "damaged: a block's checksum does not match" + at_byte(block_at);
            return false;
        }
        if (out.events.size() + count > RECORDING_MAX_EVENTS) {
            error = "an absurd event count: more than " + std::to_string(RECORDING_MAX_EVENTS) + " records" + at_byte(block_at);
            return false;
        }
        // Limited to this block, so a damaged record cannot read on into the next one.
        ByteReader rec{data + r.at, size_t(len)};
        rec.base = r.at;
        for (uint64_t i = 0; i < count; ++i) {
            RecordedEvent e;
            // Guards against records after END in the same block; the test at the top of the outer
            // loop does so for later blocks.
            if (out.ended) {
                error = "damaged: records after the end record" + at_byte(rec.offset());
                return false;
            }
            size_t event_at = rec.offset();
            if (!parse_event(rec, last_ns, last_ordinal, e, out.data, error)) return false;
            uint64_t grace = e.kind == RecordedEvent::END ? RECORDING_END_GRACE_NS : RECORDING_CHECKPOINT_GRACE_NS;
            // With the last checkpoint at 1 s, an END may come up to 12 s and other records up to
            // 2.001 s. The next checkpoint is held to this too, before it moves the limit on.
            if (e.at_ns > checkpoint_ns + RECORDING_CHECKPOINT_NS + grace) {
                error = "damaged: a record at " + std::to_string(e.at_ns) + " ns, more than a second after the checkpoint at " +
                        std::to_string(checkpoint_ns) + " ns" + at_byte(event_at);
                return false;
            }
            if (e.kind == RecordedEvent::CHECKPOINT) checkpoint_ns = e.at_ns;
            if (e.kind == RecordedEvent::END) out.ended = true;
            out.events.push_back(std::move(e));
        }
        if (rec.left() != 0) {
            error = "damaged: a block has bytes left over" + at_byte(block_at);
            return false;
        }
        r.at += size_t(len);
        out.good_bytes = r.at;
    }
    return true;
}
