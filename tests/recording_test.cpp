// The recording format: what the writer makes the reader gives back, and
// every kind of bad file is refused with a message saying what is wrong,
// never a crash or an allocation the file's numbers ask for.
#include "platform/run/recording.h"
#include "platform/run/sha256.h"
#include "tests/recorded_event.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The two settings files cover both forms the header can hold: one present with its content, one
// recorded as absent.
RecordingHeader sample_header() {
    RecordingHeader h;
    h.mem_kb = 400, h.ems_pages = 0, h.mouse = false, h.vesa = true, h.sb = true;
    h.sb_port = 0x240, h.sb_irq = 7, h.sb_dma = 3;
    // 86399, the last second of a day.
    h.clock_seconds = 23 * 3600 + 59 * 60 + 59;
    h.unix_time = 803174400;
    h.args = {"x"};
    h.environment = {"BLASTER=A240 I7 D3 T3", "KBDXT=1"};
    h.files = {{"blip.cfg", true, "ONE=2\r\n"}, {"config.ini", false, ""}};
    return h;
}

// Makes a key event; the fields of other kinds keep the defaults of RecordedEvent. The ordinal
// tells apart steps that share one time.
RecordedEvent key(uint64_t at, uint8_t scan, bool down, bool e0 = false, uint32_t ordinal = 0) {
    RecordedEvent e;
    e.kind = RecordedEvent::KEY, e.at_ns = at, e.scan = scan, e.down = down, e.e0 = e0, e.ordinal = ordinal;
    return e;
}

// The digest is that of the single byte "x", not of 26266 bytes: these tests only compare it with
// itself and never open such a file.
RecordedData sample_file() {
    RecordedData d;
    d.name = "vant.lcr", d.present = true, d.size = 26266;
    sha256("x", 1, d.sha);
    return d;
}

// Ten events that keep the rules the reader enforces: times never go back, ordinals never go back
// within one time, nothing lies more than a second past the last checkpoint (or past 0 before the
// first), and END comes last. An event added here must keep them too, or the good file stops being
// good.
std::vector<RecordedEvent> sample_events() {
    std::vector<RecordedEvent> v;
    v.push_back(key(5000000, 0x39, true));
    v.push_back(key(5000000, 0x39, false, false, 0));  // the same step
    v.push_back(key(5000000, 0x1C, true, true, 3));    // a later step at the same time
    RecordedEvent m;
    m.kind = RecordedEvent::MOUSE_MOVE, m.at_ns = 6000000, m.x = -1, m.y = 599;
    v.push_back(m);
    RecordedEvent b;
    b.kind = RecordedEvent::MOUSE_BUTTON, b.at_ns = 6000001, b.button = 1, b.down = true;
    v.push_back(b);
    RecordedEvent d;
    // The event itself names no file; the description goes to recording_put_event beside it.
    d.kind = RecordedEvent::DATA, d.at_ns = 7000000;
    v.push_back(d);
    RecordedEvent c;
    c.kind = RecordedEvent::CHECKPOINT, c.at_ns = 1000000000;
    for (int i = 0; i < 8; ++i) c.digest[i] = uint8_t(0xA0 + i);
    v.push_back(c);
    RecordedEvent r;
    r.kind = RecordedEvent::RELEASE_ALL, r.at_ns = 1200000000;
    v.push_back(r);
    RecordedEvent cl;
    cl.kind = RecordedEvent::CLOSE, cl.at_ns = 1300000000;
    v.push_back(cl);
    RecordedEvent end;
    // An end from outside is accepted with status 124; bad_cases shows one with 77 refused.
    end.kind = RecordedEvent::END, end.at_ns = 1400000000, end.outside = true, end.status = 124;
    for (int i = 0; i < 16; ++i) end.digest[i] = uint8_t(i);
    v.push_back(end);
    return v;
}

// A file of the header and the events in blocks of at most per_block records.
std::string file_of(const RecordingHeader& h, const std::vector<RecordedEvent>& events, size_t per_block = 4) {
    std::string out = recording_header_bytes(h);
    // last_ns and last_ord are the running position that recording_put_event counts its steps from
    // and moves on. block_ns and block_ord are that position as it stood before the block's first
    // record, which the block's head must state so that the steps inside it add up.
    uint64_t last_ns = 0, block_ns = 0;
    uint32_t last_ord = 0, block_ord = 0;
    std::string records;
    uint32_t count = 0;
    RecordedData file = sample_file();
    for (const RecordedEvent& e : events) {
        // The file is handed over with every event but ends up in the recording for DATA events
        // only, so one DATA event gives one entry in Recording::data.
        recording_put_event(records, last_ns, last_ord, e, &file);
        if (++count == per_block) {
            // With four records to a block the first block starts at 0 and ends with the mouse
            // move, so the second starts at 6000000 ns.
            out += recording_block_bytes(block_ns, block_ord, count, records);
            records.clear(), count = 0, block_ns = last_ns, block_ord = last_ord;
        }
    }
    // The last, shorter block. Without the check, a list that fills its blocks exactly, or an
    // empty one, would end in a block of no events.
    if (count) out += recording_block_bytes(block_ns, block_ord, count, records);
    return out;
}

bool parse(const std::string& bytes, Recording& r, std::string& error) {
    return recording_parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), r, error);
}

// The offset of the first block, where the tests below cut a file or append blocks of their own.
size_t header_size(const RecordingHeader& h) { return recording_header_bytes(h).size(); }

TEST(Sha256, KnownDigests) {
    uint8_t d[32];
    sha256("", 0, d);
    EXPECT_EQ(hex_string(d, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    sha256("abc", 3, d);
    EXPECT_EQ(hex_string(d, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Fed in pieces that straddle the 64-byte blocks, as a file is read.
    std::string text(1000, 'a');
    Sha256 s;
    // Pieces of 37 bytes end at a different place in each block: the second covers bytes 37 to 73
    // and crosses 64. The 28th and last piece is a single byte, since 27 x 37 = 999.
    for (size_t at = 0; at < text.size(); at += 37) s.add(text.data() + at, std::min<size_t>(37, text.size() - at));
    uint8_t whole[32];
    sha256(text.data(), text.size(), whole);
    s.finish(d);
    EXPECT_EQ(hex_string(d, 32), hex_string(whole, 32));
}

TEST(Recording, WhatIsWrittenReadsBack) {
    RecordingHeader h = sample_header();
    std::vector<RecordedEvent> events = sample_events();
    Recording r;
    std::string error;
    // Ten events at four to a block make blocks of 4, 4 and 2, so times and ordinals are also
    // carried across two block boundaries.
    ASSERT_TRUE(parse(file_of(h, events), r, error)) << error;
    EXPECT_EQ(r.version, RECORDING_VERSION);
    EXPECT_TRUE(r.ended);
    EXPECT_FALSE(r.torn);
    EXPECT_EQ(r.header.mem_kb, 400u);
    EXPECT_EQ(r.header.ems_pages, 0u);
    EXPECT_FALSE(r.header.mouse);
    EXPECT_EQ(r.header.sb_port, 0x240);
    EXPECT_EQ(r.header.sb_irq, 7);
    EXPECT_EQ(r.header.sb_dma, 3);
    EXPECT_EQ(r.header.clock_seconds, h.clock_seconds);
    EXPECT_EQ(r.header.unix_time, h.unix_time);
    EXPECT_EQ(r.header.args, h.args);
    EXPECT_EQ(r.header.environment, h.environment);
    ASSERT_EQ(r.header.files.size(), 2u);
    EXPECT_EQ(r.header.files[0].content, "ONE=2\r\n");
    EXPECT_FALSE(r.header.files[1].present);
    // The counts are asserted, not just expected, because the lines below index into both lists.
    ASSERT_EQ(r.events.size(), events.size());
    ASSERT_EQ(r.data.size(), 1u);
    EXPECT_EQ(r.data[0].name, "vant.lcr");
    EXPECT_TRUE(r.data[0].present);
    EXPECT_EQ(r.data[0].size, 26266u);
    RecordedData want = sample_file();
    EXPECT_EQ(std::memcmp(r.data[0].sha, want.sha, 32), 0);
    for (size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        expect_same_event(events[i], r.events[i]);
    }
}

TEST(Recording, AKeyEventTakesAFewBytes) {
    // Events a tenth of a second apart: type, a 4-byte time step, the code.
    RecordingHeader h;
    std::string records;
    uint64_t last = 0;
    uint32_t ord = 0;
    for (int i = 1; i <= 100; ++i) recording_put_event(records, last, ord, key(uint64_t(i) * 100000000, 0x05, i % 2));
    // Six bytes for each of the 100 events: one for the type, four for the step (100000000 needs
    // 27 bits, which is four groups of seven) and one for the code.
    EXPECT_LE(records.size(), 600u);
}

// Every cut of a file inside its blocks is a torn tail: the whole blocks
// before the cut still read, and the cut is reported where it is.
TEST(Recording, ACutFileKeepsItsWholeBlocksAndSaysWhereItWasCut) {
    RecordingHeader h = sample_header();
    // Blocks of 3, 3, 3 and 1 records, the last holding END alone. That block is whole only in the
    // full file, which the loop stops short of, so no cut may report an end and the events read
    // must be a multiple of three.
    std::string bytes = file_of(h, sample_events(), 3);
    size_t head = header_size(h);
    // The first cut leaves the header alone, which is a valid recording of no events.
    for (size_t cut = head; cut < bytes.size(); ++cut) {
        Recording r;
        std::string error;
        ASSERT_TRUE(parse(bytes.substr(0, cut), r, error)) << "cut at " << cut << ": " << error;
        EXPECT_FALSE(r.ended) << cut;
        EXPECT_EQ(r.events.size() % 3, 0u) << "whole blocks only, at " << cut;
        if (r.torn) {
            // good_bytes is the end of the last whole block, or of the header if there is none, so
            // it lies before a cut that tore something.
            EXPECT_LT(r.good_bytes, cut);
            EXPECT_GE(r.good_bytes, head);
        } else {
            // Only a cut between two blocks leaves nothing torn; the good part ends there.
            EXPECT_EQ(r.good_bytes, cut);
            // One byte more starts the next block without finishing it, so the file becomes torn
            // while its good part stays where it was.
            Recording longer;
            ASSERT_TRUE(parse(bytes.substr(0, cut + 1), longer, error));
            EXPECT_TRUE(longer.torn) << cut;
            EXPECT_EQ(longer.good_bytes, cut);
        }
    }
    // A cut inside the header is no recording at all.
    for (size_t cut = 0; cut < head; ++cut) {
        Recording r;
        std::string error;
        EXPECT_FALSE(parse(bytes.substr(0, cut), r, error)) << cut;
        EXPECT_FALSE(error.empty());
    }
}

struct BadCase {
    const char* name;
    std::string bytes;
    const char* message;  // a part of the error
};

// Seven bits to a byte, lowest first, with the top bit set on all but the last: 300 becomes ACh
// 02h, and 0 is one zero byte. Block heads are written by hand with this where they must lie about
// their length, which recording_block_bytes takes from the records themselves.
void put_varint(std::string& o, uint64_t v) {
    while (v >= 0x80) o.push_back(char(uint8_t(v) | 0x80)), v >>= 7;
    o.push_back(char(uint8_t(v)));
}

// Lowest byte first whatever the host's order, for the checksum in a block's head.
void put_le32(std::string& o, uint32_t v) {
    for (int i = 0; i < 4; ++i) o.push_back(char(uint8_t(v >> (8 * i))));
}

// Each case keeps everything before its fault valid, checksums included where the fault lies
// behind one, so that the reader gets as far as the check the message belongs to.
std::vector<BadCase> bad_cases() {
    RecordingHeader h = sample_header();
    std::string good = file_of(h, sample_events());
    size_t head = header_size(h);
    std::vector<BadCase> cases;

    std::string magic = good;
    magic[0] = 'X';
    cases.push_back({"wrong magic", magic, "not a BLIP recording"});

    std::string newer = good;
    newer[8] = char(RECORDING_VERSION + 1);
    // The text names version 3, so it holds only while RECORDING_VERSION is 2 and must change
    // along with it.
    cases.push_back({"newer version", newer, "newer BLIP: format version 3"});

    std::string older = good;
    older[8] = 1;
    cases.push_back({"the first format", older, "made by an older BLIP: format version 1, which this one no longer plays"});

    cases.push_back({"header cut short", good.substr(0, head - 10), "the header is cut short"});
    // Nine bytes take in the version at offset 8, so the version check passes, and stop before the
    // header's length at offset 10.
    cases.push_back({"only the magic", good.substr(0, 9), "the header is cut short"});

    std::string huge_header = good;
    huge_header[10] = huge_header[11] = huge_header[12] = char(0xFF), huge_header[13] = char(0x7F);
    cases.push_back({"absurd header length", huge_header, "an absurd header length"});

    std::string damaged_header = good;
    // One flipped bit behind the version and the length, so it is the checksum that gives it away
    // and not the meaning of the field it hits.
    damaged_header[20] ^= 0x40;
    cases.push_back({"header checksum", damaged_header, "the header is damaged"});

    // A header whose environment count is absurd (with a correct checksum).
    RecordingHeader many = h;
    many.environment.assign(RUN_MAX_LIST + 1, "A=1");
    // recording_header_bytes writes the list as given and checksums it, so the count is left for
    // the reader to refuse. The 65 in the message is RUN_MAX_LIST + 1 and changes with that limit.
    cases.push_back({"absurd variable count", recording_header_bytes(many), "an absurd count of 65 strings"});

    RecordingHeader bad_name = h;
    bad_name.files[0].name = "../../etc/passwd";
    cases.push_back({"settings file outside the folder", recording_header_bytes(bad_name), "not blip.cfg or config.ini"});

    // Blocks: an absurd length, an absurd count, a gap in time, out of order.
    std::string records;
    // The running position of the writer. The cases below that encode records of their own set it
    // again first, as their steps would otherwise be counted from here.
    uint64_t last = 0;
    uint32_t ord = 0;
    recording_put_event(records, last, ord, key(1000, 0x39, true));
    recording_put_event(records, last, ord, key(2000, 0x39, false));
    std::string header_only = good.substr(0, head);

    // A block is "B", then the length of its records, their count, its start time, its start
    // ordinal and a checksum, then the records. The checksum can stay 0 here because the length is
    // refused before it matters.
    std::string long_block = header_only + "B";
    put_varint(long_block, 1u << 30);
    put_varint(long_block, 2);
    put_varint(long_block, 0);
    put_varint(long_block, 0);
    put_le32(long_block, 0);
    cases.push_back({"absurd block length", long_block + records, "an absurd block length of 1073741824"});

    std::string many_events = header_only + "B";
    put_varint(many_events, records.size());
    put_varint(many_events, 1000000000);
    put_varint(many_events, 0);
    put_varint(many_events, 0);
    // Length and checksum are right for the two records, which leaves the count as the only fault.
    put_le32(many_events, crc32(records.data(), records.size()));
    cases.push_back({"absurd event count", many_events + records, "an absurd event count of 1000000000"});

    std::string backwards;
    // The record stores just its step of 1000 from 5000. What breaks the order is the second
    // block's head, which starts at 1000 although the first block ended at 2000.
    last = 5000, ord = 0;
    recording_put_event(backwards, last, ord, key(6000, 0x39, true));
    std::string out_of_order = header_only + recording_block_bytes(0, 0, 2, records) +
                               recording_block_bytes(1000, 0, 1, backwards);
    cases.push_back({"events out of time order", out_of_order, "events out of time order"});

    std::string same_time;
    last = 0, ord = 0;
    recording_put_event(same_time, last, ord, key(1000, 0x39, true, false, 5));
    recording_put_event(same_time, last, ord, key(1000, 0x39, false, false, 5));
    // ...and then a step before the one just recorded, at the same time.
    std::string earlier = same_time;
    // Written byte by byte as type, time step, ordinal and key code, behind two proper records;
    // hence the count of 3 below.
    earlier.push_back(char(0x81));  // a key with an ordinal
    earlier.push_back(0);           // no time step
    earlier.push_back(2);           // ordinal 2 < 5
    earlier.push_back(0x39);
    cases.push_back({"a step before the one before", header_only + recording_block_bytes(0, 0, 3, earlier),
                     "events out of time order"});

    std::string damaged_block = header_only + recording_block_bytes(0, 0, 2, records);
    // The last byte belongs to the records, so the head with its checksum still reads properly.
    damaged_block.back() ^= 0x01;
    cases.push_back({"block checksum", damaged_block, "a block's checksum does not match"});

    std::string unknown = header_only;
    // 33h is the 51 of the message.
    std::string rec_unknown = {char(0x33), char(0x01)};
    unknown += recording_block_bytes(0, 0, 1, rec_unknown);
    cases.push_back({"unknown record type", unknown, "a record of unknown type 51"});

    std::string data_outside;
    last = 0, ord = 0;
    RecordedEvent d;
    d.kind = RecordedEvent::DATA, d.at_ns = 10;
    RecordedData outside;
    outside.name = "/etc/shadow";
    recording_put_event(data_outside, last, ord, d, &outside);
    cases.push_back({"data file outside the folder", header_only + recording_block_bytes(0, 0, 1, data_outside),
                     "a data file name that is not a plain file name"});

    // The block starts at the time of END and its records lie 1000 and 2000 ns later, still in
    // order and within a second of the checkpoint. Coming after END is all that is wrong with
    // them.
    std::string after_end = good + recording_block_bytes(1400000000, 0, 2, records);
    cases.push_back({"records after the end", after_end, "records after the end record"});

    cases.push_back({"garbage after the header", header_only + "garbage", "no block starts"});

    // Records a replay would run towards for ever: each lies more than a
    // second past the last checkpoint.
    auto one_block = [&](std::vector<RecordedEvent> events, const RecordedData* file = nullptr) {
        // Puts the events into a single block that starts at time 0, with the file passed along
        // for any DATA among them.
        std::string r;
        uint64_t l = 0;
        uint32_t o = 0;
        for (const RecordedEvent& e : events) recording_put_event(r, l, o, e, file);
        return header_only + recording_block_bytes(0, 0, uint32_t(events.size()), r);
    };
    // With no checkpoint before it, the second is counted from 0.
    cases.push_back({"a key at 10^15 ns", one_block({key(1000000000000000ull, 0x39, true)}),
                     "more than a second after the checkpoint at 0 ns"});
    RecordedEvent cp;
    // This checkpoint at 0.9 s is itself within the limit, and the later cases are measured from
    // it.
    cp.kind = RecordedEvent::CHECKPOINT, cp.at_ns = 900000000;
    cases.push_back({"a gap of 2^62 ns after a checkpoint", one_block({cp, key(900000000 + (1ull << 62) - 1000000000, 0x39, true)}),
                     "more than a second after the checkpoint at 900000000 ns"});
    RecordedEvent late_end;
    // 11.1 s past the checkpoint: the limit holds for END as for a key.
    late_end.kind = RecordedEvent::END, late_end.at_ns = 12000000000ull, late_end.outside = true, late_end.status = 124;
    cases.push_back({"an end 12 s after the checkpoint", one_block({cp, late_end}), "more than a second after the checkpoint"});
    RecordedEvent odd_end = late_end;
    // Moved to 50 ms after the checkpoint so that the time is fine and only the status is refused.
    odd_end.at_ns = 950000000, odd_end.status = 77;
    cases.push_back({"an end from outside that chooses its status", one_block({cp, odd_end}),
                     "an end from outside with status 77, which no stop from outside gives"});
    RecordedEvent data;
    data.kind = RecordedEvent::DATA, data.at_ns = 10;
    RecordedData vant = sample_file();
    // Both records have the same time and ordinal, which the order rule allows, so the repeated
    // name is what stops the reader.
    cases.push_back({"a data file named twice", one_block({data, data}, &vant), "the data file vant.lcr named a second time"});

    // A block head whose varint runs past ten bytes: damage, not a tear.
    std::string bad_head = header_only + "B" + std::string(11, char(0xFF)) + records;
    cases.push_back({"a damaged block head", bad_head, "a block's head is not valid"});
    return cases;
}

TEST(Recording, BadFilesAreRefusedWithWhatIsWrong) {
    for (const BadCase& c : bad_cases()) {
        Recording r;
        std::string error;
        EXPECT_FALSE(parse(c.bytes, r, error)) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

TEST(Recording, RandomBytesAreNeverARecording) {
    // A fixed seed gives the same bytes on every run, so a failure can be repeated from the index
    // it prints.
    std::mt19937 rng(13);
    RecordingHeader h = sample_header();
    std::string good = file_of(h, sample_events());
    for (int i = 0; i < 2000; ++i) {
        std::string bytes;
        size_t n = rng() % 600;
        // Half of them start like a recording so the reader gets further in.
        if (i % 2) bytes = good.substr(0, std::min<size_t>(n, 14));
        while (bytes.size() < n) bytes.push_back(char(rng()));
        Recording r;
        std::string error;
        bool ok = parse(bytes, r, error);
        // The reader may accept such bytes only as a torn file or one without events.
        EXPECT_TRUE(!ok || r.torn || r.events.empty()) << i;
        if (!ok) {
            EXPECT_FALSE(error.empty()) << i;
        }
    }
    // And single flipped bytes of a good file: refused, or read with what it says.
    for (size_t at = 0; at < good.size(); ++at) {
        std::string bytes = good;
        // The mask is 1 to 255, never 0, so the byte really changes.
        bytes[at] ^= char(1 + rng() % 255);
        Recording r;
        std::string error;
        // Success is allowed: a changed length can make a block seem to run past the end of the
        // file, which reads as a torn tail.
        if (!parse(bytes, r, error)) {
            EXPECT_FALSE(error.empty()) << at;
        }
    }
}

TEST(Recording, TooLargeAFileIsNotRead) {
    // The size is checked first: the reader never looks at the bytes.
    Recording r;
    std::string error;
    // A single byte stands behind the claimed size, so the test needs no huge buffer, and a reader
    // that went on would run out of bounds.
    static const uint8_t one = 0;
    EXPECT_FALSE(recording_parse(&one, RECORDING_MAX_BYTES + 1, r, error));
    EXPECT_NE(error.find("larger than a recording can be"), std::string::npos) << error;
}

}  // namespace
