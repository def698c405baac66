// LZSS encoding with hash chains over 3-byte prefixes and one step of lazy
// matching. The window is modelled as one sequence: the decoder's initial
// window read from its first write position (18 zeros, then 4078 spaces),
// followed by the data, so sequence index v lives at window position
// (4078 + v) mod 4096 and a match may reach back up to 4095 bytes, into the
// initial window as well.
#include "tools/lzss_encode.h"

#include <cstring>

namespace {

constexpr int N = 4096, F = 18, MIN = 3, START = N - F;
constexpr int HASH_BITS = 13, MAX_CHAIN = 512;

struct Matcher {
    std::vector<uint8_t> seq;  // initial window + data
    std::vector<int> head, prev;
    size_t end;

    static unsigned hash(const uint8_t* p) { return ((p[0] << 10) ^ (p[1] << 5) ^ p[2]) & ((1u << HASH_BITS) - 1); }

    void insert(size_t v) {
        if (v + MIN > end) return;
        unsigned h = hash(&seq[v]);
        prev[v] = head[h];
        head[h] = int(v);
    }

    // Longest match for sequence index v: length (0 when under 3) and source.
    int find(size_t v, size_t& from) const {
        size_t limit = std::min<size_t>(F, end - v);
        if (limit < size_t(MIN)) return 0;
        int best = 0, chain = 0;
        for (int s = head[hash(&seq[v])]; s >= 0 && chain < MAX_CHAIN; s = prev[size_t(s)], ++chain) {
            if (v - size_t(s) > size_t(N - 1)) break;
            if (seq[size_t(s) + size_t(best)] != seq[v + size_t(best)]) continue;
            int len = 0;
            while (size_t(len) < limit && seq[size_t(s) + size_t(len)] == seq[v + size_t(len)]) ++len;
            if (len > best) {
                best = len;
                from = size_t(s);
                if (size_t(len) == limit) break;
            }
        }
        return best >= MIN ? best : 0;
    }
};

struct Writer {
    std::vector<uint8_t> out;
    size_t flag_at = 0;
    int items = 8;

    void item_start(bool literal) {
        if (items == 8) {
            flag_at = out.size();
            out.push_back(0);
            items = 0;
        }
        if (literal) out[flag_at] = uint8_t(out[flag_at] | (1 << items));
        ++items;
    }
    void literal(uint8_t c) {
        item_start(true);
        out.push_back(c);
    }
    void match(unsigned pos, int len) {
        item_start(false);
        out.push_back(uint8_t(pos));
        out.push_back(uint8_t(((pos >> 4) & 0xF0) | unsigned(len - MIN)));
    }
};

}  // namespace

std::vector<uint8_t> lzss_encode(const uint8_t* data, size_t n) {
    Matcher m;
    m.seq.assign(N, ' ');
    std::memset(m.seq.data(), 0, F);
    m.seq.insert(m.seq.end(), data, data + n);
    m.end = m.seq.size();
    m.head.assign(1u << HASH_BITS, -1);
    m.prev.assign(m.end, -1);
    for (size_t v = 0; v < size_t(N); ++v) m.insert(v);

    Writer w;
    size_t v = N;
    while (v < m.end) {
        size_t from = 0;
        int len = m.find(v, from);
        if (len && len < F && v + 1 < m.end) {
            // Lazy step: a longer match one byte on is worth a literal now.
            m.insert(v);
            size_t from2 = 0;
            int len2 = m.find(v + 1, from2);
            if (len2 > len) {
                w.literal(m.seq[v]);
                ++v;
                continue;
            }
            w.match(unsigned(START + from) % N, len);
            for (int k = 1; k < len; ++k) m.insert(v + size_t(k));
            v += size_t(len);
            continue;
        }
        if (len) {
            w.match(unsigned(START + from) % N, len);
            for (int k = 0; k < len; ++k) m.insert(v + size_t(k));
            v += size_t(len);
        } else {
            w.literal(m.seq[v]);
            m.insert(v);
            ++v;
        }
    }
    return w.out;
}

std::vector<uint8_t> lzss_encode_check(const uint8_t* stream, size_t n) {
    uint8_t ring[N];
    std::memset(ring, ' ', START);
    std::memset(ring + START, 0, F);
    std::vector<uint8_t> out;
    unsigned r = START, flags = 0;
    size_t i = 0;
    for (;;) {
        flags >>= 1;
        if (!(flags & 0x100)) {
            if (i >= n) break;
            flags = stream[i++] | 0xFF00u;
        }
        if (flags & 1) {
            if (i >= n) break;
            uint8_t c = stream[i++];
            out.push_back(c);
            ring[r] = c;
            r = (r + 1) % N;
        } else {
            if (i + 1 >= n) break;
            unsigned pos = stream[i] | ((stream[i + 1] & 0xF0u) << 4);
            int len = (stream[i + 1] & 0x0F) + MIN;
            i += 2;
            for (int k = 0; k < len; ++k) {
                uint8_t c = ring[(pos + unsigned(k)) % N];
                out.push_back(c);
                ring[r] = c;
                r = (r + 1) % N;
            }
        }
    }
    return out;
}
