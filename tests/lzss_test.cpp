// The LZSS decoder on hand-made streams, and the picture tools' encoder
// checked against it.
#include "image/lzss.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "tests/machine_fixture.h"
#include "tools/lcr_file.h"
#include "tools/lzss_encode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// Runs short hand-made streams through the LZSS decoder, then sends the encoder's output back
// through the same decoder and compares it with the original bytes. Each test starts on a freshly
// powered machine, because the decoder takes its window from the machine's conventional memory.
// The table and round-trip tests go through decode, which also watches for writes past the end of
// the output. The callback test keeps its streams in globals, which it sets before the call.
class Lzss : public ::testing::Test {
protected:
    void SetUp() override { machine_test_power_on(); }

    // Decodes through the memory front end; the reported length too.
    static bytes decode(const bytes& in, uint32_t dstlen, uint32_t* reported = nullptr) {
        // Sixteen guard bytes follow the output, and the length starts at a nonsense value. A
        // decoder that failed to store a length would leave 0xDEAD, clamped below to dstlen, so
        // the empty-input case would fail.
        bytes out(dstlen + 16, 0xCC);
        uint32_t len = 0xDEAD;
        lzss_mem_decode(in.data(), uint32_t(in.size()), out.data(), dstlen, &len);
        if (reported) *reported = len;
        for (size_t i = dstlen; i < out.size(); ++i) EXPECT_EQ(out[i], 0xCC) << "written past dstlen at " << i;
        out.resize(std::min<uint32_t>(len, dstlen));
        return out;
    }
};

struct Case {
    const char* what;
    bytes in, out;
};

// A flag byte is read from bit 0 up, 1 for a literal and 0 for a two-byte match. The first match
// byte and the second's high nibble give a window position, the low nibble the length less 3: EE
// F0 is position 0xFEE, length 3. Writing starts at 0xFEE, so the first case copies its own
// literal.
const Case CASES[] = {
    {"literal then a match that reads what it writes", {0x01, 0x61, 0xEE, 0xF0}, {0x61, 0x61, 0x61, 0x61}},
    {"match into the initial spaces", {0x00, 0x00, 0x02}, {0x20, 0x20, 0x20, 0x20, 0x20}},
    {"the window's tail starts as zeros", {0x00, 0xEE, 0xF0}, {0, 0, 0}},
    {"match wrapping from 4095 to 0", {0x00, 0xFF, 0xF0}, {0x00, 0x20, 0x20}},
    {"a full group of literals, then a second group",
     {0xFF, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x01, 0x41},
     {0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x41}},
    {"end of input inside a match", {0x01, 0x61, 0xEE}, {0x61}},
    {"end of input after the flag byte", {0x01}, {}},
    {"empty input", {}, {}},
    {"longest match, 18 bytes", {0x00, 0x00, 0x0F}, bytes(18, 0x20)},
};

TEST_F(Lzss, DecodesTheTableOfStreams) {
    for (const Case& c : CASES) EXPECT_EQ(decode(c.in, 64), c.out) << c.what;
}

TEST_F(Lzss, CutsTheOutputAtDstlenButReportsEveryByte) {
    uint32_t reported = 0;
    bytes out = decode({0x00, 0x00, 0x02}, 2, &reported);
    EXPECT_EQ(out, bytes(2, 0x20));
    EXPECT_EQ(reported, 5u);
}

TEST_F(Lzss, ReadsNoFurtherThanSrclen) {
    bytes in = {0xFF, 0x61, 0x62, 0x63, 0x64};
    bytes out(8, 0);
    uint32_t len = 0;
    // Length 3 covers the flag byte and two literals; 0x63 lies just beyond it and would land in
    // out[2].
    lzss_mem_decode(in.data(), 3, out.data(), 8, &len);
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(out[0], 0x61);
    EXPECT_EQ(out[1], 0x62);
    EXPECT_EQ(out[2], 0);
}

bytes callback_in, callback_out;
size_t callback_at;
// The 16-bit result keeps the end mark -1 apart from a data byte of 0xFF, which comes back as 255.
int16_t callback_source() { return callback_at < callback_in.size() ? callback_in[callback_at++] : int16_t(-1); }
int16_t callback_sink(uint8_t c) {
    callback_out.push_back(c);
    return 0;
}

TEST_F(Lzss, CallbackDecoderReleasesItsWindow) {
    uint32_t free_before = mem_total_free();
    callback_in = {0x01, 0x61, 0xEE, 0xF0};
    callback_out.clear();
    callback_at = 0;
    lzss_decode(callback_source, callback_sink);
    EXPECT_EQ(callback_out, bytes(4, 0x61));
    EXPECT_EQ(lzss_ring, nullptr);
    EXPECT_EQ(mem_total_free(), free_before);
}

void report_mode_at_exit() {
    Regs r;
    r.ax = 0x0F00;
    int_call(0x10, r);
    std::fprintf(stderr, "[mode %02X]", r.al());
}

TEST_F(Lzss, OutOfMemoryForTheWindowEndsInTextModeWithStatus1) {
    auto run = [] {
        dup2(2, 1);  // the message goes to standard output
        Regs r;
        r.ax = 0x13;
        int_call(0x10, r);
        // Large blocks first, then paragraphs to use up the gaps they leave, so no room remains
        // for the window.
        while (mem_alloc(1024)) {
        }
        while (mem_alloc(16)) {
        }
        dos_atexit(report_mode_at_exit);
        bytes in = {0x01, 0x61};
        bytes out(4);
        lzss_mem_decode(in.data(), 2, out.data(), 4, nullptr);
    };
    // The pattern accepts the message before or after the mode report. Mode 03 shows that the
    // switch from mode 13h came before the exit handler ran.
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), 
                "(lzss: out of memory\n(.|\n)*\\[mode 03\\])|(\\[mode 03\\](.|\n)*lzss: out of memory\n)");
}

// ---- the encoder ----------------------------------------------------------------

class LzssEncoder : public Lzss {
protected:
    void round_trip(const bytes& data, const char* what) {
        bytes stream = lzss_encode(data.data(), data.size());
        uint32_t reported = 0;
        bytes back = decode(stream, uint32_t(data.size()), &reported);
        // Output beyond dstlen is dropped but still counted, so this catches a stream that decodes
        // to extra bytes.
        EXPECT_EQ(reported, data.size()) << what;
        EXPECT_TRUE(back == data) << what;
        EXPECT_EQ(lzss_encode_check(stream.data(), stream.size()), data) << what;
    }
};

TEST_F(LzssEncoder, RandomDataOfManySizesComesBackExactly) {
    std::mt19937 rng(7);
    // The sizes straddle the longest match, 18, and the window, 4096; 20000 goes round the window
    // more than four times.
    for (size_t n : {0, 1, 2, 3, 17, 18, 19, 320, 4095, 4096, 4097, 20000}) {
        bytes data(n);
        for (auto& b : data) b = uint8_t(rng());
        round_trip(data, "random");
        // Few symbols: long matches at every distance, across the window's wrap.
        for (auto& b : data) b = uint8_t(rng() % 3 ? 0x20 : rng() % 4);
        round_trip(data, "few symbols");
    }
}

TEST_F(LzssEncoder, RunsAndRepeatsCompressAndComeBack) {
    bytes zeros(320, 0), spaces(1000, 0x20), pattern;
    for (int i = 0; i < 5000; ++i) pattern.push_back(uint8_t("BLIP!"[i % 5]));
    // For 320 zeros, about 18 matches of two bytes and 3 flag bytes make some 39 bytes, under the
    // limit of 64.
    for (const bytes* d : {&zeros, &spaces, &pattern}) {
        round_trip(*d, "run");
        // 18-byte matches at 3 bytes each, plus a flag byte per eight.
        EXPECT_LT(lzss_encode(d->data(), d->size()).size(), d->size() / 5);
    }
}

TEST_F(LzssEncoder, ThePicturesRowsComeBackAndCompress) {
    for (const char* name : {"bpttl001.lcr", "vant.lcr"}) {
        std::ifstream f(std::string(BLIP_GAME_DIR) + "/" + name, std::ios::binary);
        ASSERT_TRUE(f) << name;
        bytes file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        lcr_picture pic;
        std::string error;
        ASSERT_TRUE(lcr_parse(file, pic, error)) << error;
        size_t packed = 0;
        for (size_t y = 0; y < pic.rows; ++y) {
            bytes row(pic.pixels.begin() + long(y * pic.width), pic.pixels.begin() + long((y + 1) * pic.width));
            round_trip(row, name);
            // Only the separately encoded rows count towards the size limit, not the whole-picture
            // stream tried afterwards.
            packed += lzss_encode(row.data(), row.size()).size();
        }
        round_trip(pic.pixels, name);  // the whole picture as one stream
        EXPECT_LT(packed, pic.pixels.size() / 2) << name;
    }
}

}  // namespace
