// The byte forms the run's two formats (the recording, the session's wire
// protocol) are written in, and a cursor that reads them from bytes that
// are someone else's. All numbers are little-endian. A varint is unsigned
// LEB128 (7 bits a byte, low bits first, at most 10 bytes, always in its
// shortest form, so that every value has one encoding); a signed varint
// is the varint of the zigzag form; a string is a varint length and that
// many bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

inline void put_u8(std::string& o, uint8_t v) { o.push_back(char(v)); }

inline void put_le(std::string& o, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) o.push_back(char(uint8_t(v >> (8 * i))));
}

inline void put_varint(std::string& o, uint64_t v) {
    while (v >= 0x80) {
        o.push_back(char(uint8_t(v) | 0x80));
        v >>= 7;
    }
    o.push_back(char(uint8_t(v)));
}

inline void put_signed(std::string& o, int64_t v) { put_varint(o, (uint64_t(v) << 1) ^ uint64_t(v >> 63)); }

inline void put_string(std::string& o, const std::string& s) {
    put_varint(o, s.size());
    o += s;
}

// A cursor that never reads past its end. A read that fails sets ok to
// false for good; short tells a failure for want of bytes (the bytes ended:
// a file cut off, a message not yet whole) from bytes that are wrong.
struct ByteReader {
    const uint8_t* p;
    size_t n, at = 0;
    size_t base = 0;  // where p lies in the whole (a file, a message): for the byte errors name
    bool ok = true;
    bool short_ = false;

    size_t left() const { return n - at; }
    size_t offset() const { return base + at; }
    bool cut() { return short_ = true, ok = false; }
    bool u8(uint8_t& v) {
        if (!ok) return false;
        if (at >= n) return cut();
        v = p[at++];
        return true;
    }
    bool le(uint64_t& v, int bytes) {
        if (!ok) return false;
        if (left() < size_t(bytes)) return cut();
        v = 0;
        for (int i = 0; i < bytes; ++i) v |= uint64_t(p[at + size_t(i)]) << (8 * i);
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
            if (!(b & 0x80)) return shift == 0 || b != 0 || (ok = false);  // a longer form than the shortest: not ours
        }
        return ok = false;
    }
    bool signed_varint(int64_t& v) {
        uint64_t u;
        if (!varint(u)) return false;
        v = int64_t(u >> 1) ^ -int64_t(u & 1);
        return true;
    }
    // A varint of at most max.
    bool bounded(uint64_t& v, uint64_t max) { return varint(v) && (v <= max || (ok = false)); }
    bool bytes(void* out, size_t k) {
        if (!ok) return false;
        if (left() < k) return cut();
        std::memcpy(out, p + at, k);
        at += k;
        return true;
    }
    // A string of at most max bytes; its length is checked against what is
    // there before anything is allocated.
    bool string(std::string& s, uint64_t max) {
        uint64_t len;
        if (!bounded(len, max)) return false;
        if (len > left()) return cut();
        s.assign(reinterpret_cast<const char*>(p + at), size_t(len));
        at += size_t(len);
        return true;
    }
};

uint32_t crc32(const void* data, size_t n);
