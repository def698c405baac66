// The two run formats byte for byte: each record of a recording and each
// message of a session, assembled by hand from docs/recording.md and
// docs/protocol.md, is what the writer makes and reads back to what it
// stands for. A change of layout fails here until the documents, the
// goldens and the format's version change with it.
#include "platform/run/net.h"
#include "platform/run/recording.h"
#include "tests/recorded_event.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// "01 0c ff" as bytes.
std::string hex(const char* text) {
    // Spaces are skipped and every other step takes two characters, so the digits must come in
    // pairs: "0c ff" gives the two bytes 12 and 255. A character that is no hex digit at the start
    // of a pair makes stoi throw.
    std::string out;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back(char(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

std::string hex_of(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The bytes are taken as unsigned because a plain char may be signed, and 0x80 and above would
    // then index before the digits. 0xb8 gives 11 and 8, so "b8". Comparing this text instead of
    // raw bytes keeps a failed expectation readable.
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Counting bytes make a swapped, dropped or repeated byte visible in a digest: sequence(0xA0, 8)
// is a0 to a7.
std::string sequence(uint8_t first, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(char(first + i));
    return s;
}

// The header both formats carry: 10:00:00 on the headless machine's day,
// the default machine, one argument, one variable, blip.cfg present and
// config.ini absent.
RecordingHeader golden_header() {
    RecordingHeader h;
    h.machine_timing = 1, h.poisoned_layout = false;
    // The two times agree: 803210400 seconds are 9296 whole days and 36000 seconds, which is ten
    // o'clock.
    h.clock_seconds = 36000, h.unix_time = 803210400;
    h.mem_kb = 560, h.ems_pages = 256, h.mouse = h.vesa = h.sb = true;
    h.sb_port = 0x220, h.sb_irq = 5, h.sb_dma = 1;
    h.args = {"x"};
    h.environment = {"KBDXT=1"};
    h.files = {{"blip.cfg", true, "A=1\r\n"}, {"config.ini", false, ""}};
    return h;
}

// Numbers are written seven bits at a time, lowest first, with the high bit set on each byte but
// the last: a0 99 02 is 32 + 25 x 128 + 2 x 16384 = 36000. The date is signed and doubled first,
// so c0 92 80 fe 05 holds 1606420800 for 803210400. Strings and lists carry their length or count
// in front, and an absent file ends after its 00 with no content. The whole is 60 bytes, a length
// the recording's header states.
const char* const GOLDEN_HEADER_BODY =
    "01 00 a0 99 02 c0 92 80 fe 05 b0 04 80 02 07 a0 04 05 01"       // machine, time, date, memory, flags, card
    " 01 01 78 01 07 4b 42 44 58 54 3d 31"                             // arguments, environment
    " 02 08 62 6c 69 70 2e 63 66 67 01 05 41 3d 31 0d 0a"              // blip.cfg
    " 0a 63 6f 6e 66 69 67 2e 69 6e 69 00";                            // config.ini

void expect_golden_header(const RecordingHeader& h) {
    RecordingHeader want = golden_header();
    EXPECT_EQ(h.machine_timing, want.machine_timing);
    EXPECT_EQ(h.poisoned_layout, want.poisoned_layout);
    EXPECT_EQ(h.clock_seconds, want.clock_seconds);
    EXPECT_EQ(h.unix_time, want.unix_time);
    EXPECT_EQ(h.mem_kb, want.mem_kb);
    EXPECT_EQ(h.ems_pages, want.ems_pages);
    EXPECT_TRUE(h.mouse && h.vesa && h.sb);
    EXPECT_EQ(h.sb_port, want.sb_port);
    EXPECT_EQ(h.sb_irq, want.sb_irq);
    EXPECT_EQ(h.sb_dma, want.sb_dma);
    EXPECT_EQ(h.args, want.args);
    EXPECT_EQ(h.environment, want.environment);
    // A failed ASSERT leaves this function only, which is enough to keep the lines below from
    // indexing files that are not there; the calling test goes on.
    ASSERT_EQ(h.files.size(), 2u);
    EXPECT_EQ(h.files[0].name, "blip.cfg");
    EXPECT_TRUE(h.files[0].present);
    EXPECT_EQ(h.files[0].content, "A=1\r\n");
    EXPECT_EQ(h.files[1].name, "config.ini");
    EXPECT_FALSE(h.files[1].present);
}

// A missing file has only its name: size and digest stay at their defaults, and neither is written
// for it.
RecordedData golden_data(bool present) {
    RecordedData d;
    d.name = present ? "vant.lcr" : "bpttl001.lcr";
    d.present = present;
    if (present) {
        d.size = 26266;
        std::string sha = sequence(0, 32);
        std::memcpy(d.sha, sha.data(), 32);
    }
    return d;
}

// ---- the recording ---------------------------------------------------------------------------

TEST(RecordingBytes, TheFileStartsWithItsDocumentedHeader) {
    // In front of the body stand eight signature bytes ending in 1a, the version as a 16-bit
    // number and the body's length as a 32-bit one, both low byte first: 3c 00 00 00 is 60. Four
    // more bytes follow the body.
    std::string golden = hex("42 4c 49 50 52 45 43 1a 02 00 3c 00 00 00") + hex(GOLDEN_HEADER_BODY) + hex("b8 73 30 ed");
    EXPECT_EQ(hex_of(recording_header_bytes(golden_header())), hex_of(golden));
    Recording r;
    std::string error;
    ASSERT_TRUE(recording_parse(reinterpret_cast<const uint8_t*>(golden.data()), golden.size(), r, error)) << error;
    EXPECT_EQ(r.version, 2);
    EXPECT_EQ(RECORDING_VERSION, 2) << "a new version: new goldens here, in docs/recording.md and the seeds";
    expect_golden_header(r.header);
    EXPECT_TRUE(r.events.empty());
    // A header with no blocks after it is a valid recording without events; only an END record
    // sets ended.
    EXPECT_FALSE(r.ended);
}

struct RecordCase {
    const char* name;
    RecordedEvent event;
    RecordedData data;  // DATA
    const char* bytes;
};

// The ordinal tells apart moments that share the same time, so it defaults to 0 and only the grey
// key's case sets it.
RecordedEvent event(RecordedEvent::Kind kind, uint64_t at, uint32_t ordinal = 0) {
    RecordedEvent e;
    e.kind = kind, e.at_ns = at, e.ordinal = ordinal;
    return e;
}

// One of each kind, in this order: each one's time is written as the step
// from the one before.
std::vector<RecordCase> record_cases() {
    // up is copied from down before down.down is set, so it stays a release. In the bytes a
    // release is the scan code with its high bit set, 0x39 becoming b9, and a grey key has kind 2
    // in place of 1. The bit 0x80 on the kind says that an ordinal step follows the time step: 82
    // 00 03 1c is no time, three ordinals on, scan code 1c.
    RecordedEvent down = event(RecordedEvent::KEY, 5000000), up = down, grey = event(RecordedEvent::KEY, 5000000, 3);
    down.scan = up.scan = 0x39, down.down = true;
    grey.scan = 0x1C, grey.e0 = true, grey.down = true;
    // Coordinates are signed and folded so that small negative numbers stay short: -1 becomes 1,
    // and 599 becomes 1198, written ae 09 (46 + 9 x 128). The event has ordinal 0 again although
    // the grey key had 3, and no ordinal is written: a step in time starts the count afresh.
    RecordedEvent move = event(RecordedEvent::MOUSE_MOVE, 6000000);
    move.x = -1, move.y = 599;
    RecordedEvent button = event(RecordedEvent::MOUSE_BUTTON, 6000001);
    button.button = 1, button.down = true;
    // A checkpoint carries eight digest bytes, while the end record carries sixteen.
    RecordedEvent checkpoint = event(RecordedEvent::CHECKPOINT, 1000000000);
    std::string d = sequence(0xA0, 8);
    std::memcpy(checkpoint.digest, d.data(), 8);
    RecordedEvent end = event(RecordedEvent::END, 1400000000);
    end.outside = true, end.status = 124;
    d = sequence(0, 16);
    std::memcpy(end.digest, d.data(), 16);
    // These numbers index the recording's list of data files. They are not in the record's bytes:
    // the reader has to arrive at them by counting the data records as they come.
    RecordedEvent read = event(RecordedEvent::DATA, 7000000), missing = read;
    read.data = 0, missing.data = 1;
    // The order of this list is part of the expected bytes. The button comes at 6000001 ns and the
    // release of all keys at 7000000, so the latter's step is 999999, written bf 84 3d (63 + 4 x
    // 128 + 61 x 16384). Moving, adding or removing a case changes the step of the one after it,
    // and with it the block's length, count and checksum further down.
    return {
        {"key down", down, {}, "01 c0 96 b1 02 39"},
        {"key up in the same step", up, {}, "01 00 b9"},
        {"grey key in a later step at the same time", grey, {}, "82 00 03 1c"},
        {"mouse moves", move, {}, "03 c0 84 3d 01 ae 09"},
        {"mouse button", button, {}, "04 01 03"},
        {"all keys up", event(RecordedEvent::RELEASE_ALL, 7000000), {}, "05 bf 84 3d"},
        {"data file read", read, golden_data(true),
         "08 00 08 76 61 6e 74 2e 6c 63 72 01 9a cd 01 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 "
         "17 18 19 1a 1b 1c 1d 1e 1f"},
        {"data file missing", missing, golden_data(false), "08 00 0c 62 70 74 74 6c 30 30 31 2e 6c 63 72 00"},
        {"checkpoint", checkpoint, {}, "07 c0 f4 bf d9 03 a0 a1 a2 a3 a4 a5 a6 a7"},
        {"window closed", event(RecordedEvent::CLOSE, 1300000000), {}, "06 80 c6 86 8f 01"},
        {"end, stopped from outside with status 124", end, {},
         "09 80 c2 d7 2f 01 7c 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f"},
    };
}

TEST(RecordingBytes, EachRecordKindIsWrittenAsDocumented) {
    // Both values live outside the loop because the writer moves them on with each event; the
    // second record's step of 0 depends on that. The output string is new each time, so each
    // record is compared by itself.
    uint64_t last_ns = 0;
    uint32_t last_ordinal = 0;
    for (const RecordCase& c : record_cases()) {
        std::string out;
        recording_put_event(out, last_ns, last_ordinal, c.event, &c.data);
        EXPECT_EQ(hex_of(out), hex_of(hex(c.bytes))) << c.name;
    }
}

TEST(RecordingBytes, TheDocumentedRecordsReadBackInABlock) {
    std::vector<RecordCase> cases = record_cases();
    std::string records;
    // The block is built from the bytes laid out by hand and not from the writer's output, so the
    // reader is tested even if the writer were wrong in the same way.
    for (const RecordCase& c : cases) records += hex(c.bytes);
    // 'B', 133 bytes, 11 records, from 0 ns and ordinal 0, the records' CRC-32.
    std::string block = hex("42 85 01 0b 00 00 a3 f0 f4 5a") + records;
    // The length 85 01 is 5 + 1 x 128 = 133 and covers the records alone, without the block's own
    // head. The starting time and ordinal are stored in the head, which lets the first record's
    // steps be counted without an earlier block.
    EXPECT_EQ(hex_of(recording_block_bytes(0, 0, uint32_t(cases.size()), records)), hex_of(block));
    std::string file = recording_header_bytes(golden_header()) + block;
    Recording r;
    std::string error;
    ASSERT_TRUE(recording_parse(reinterpret_cast<const uint8_t*>(file.data()), file.size(), r, error)) << error;
    ASSERT_EQ(r.events.size(), cases.size());
    // The last of the records is the END one, which is what marks this recording as complete.
    EXPECT_TRUE(r.ended);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        expect_same_event(cases[i].event, r.events[i]);
        // The index is compared separately here, and the two entries below show which file each
        // index means.
        EXPECT_EQ(r.events[i].data, cases[i].event.data);
    }
    ASSERT_EQ(r.data.size(), 2u);
    EXPECT_EQ(r.data[0].name, "vant.lcr");
    EXPECT_TRUE(r.data[0].present);
    EXPECT_EQ(r.data[0].size, 26266u);
    EXPECT_EQ(std::memcmp(r.data[0].sha, golden_data(true).sha, 32), 0);
    EXPECT_EQ(r.data[1].name, "bpttl001.lcr");
    EXPECT_FALSE(r.data[1].present);

    // A second block starts where the first ended: its time and ordinal.
    EXPECT_EQ(hex_of(recording_block_bytes(1400000000, 2, 1, hex("01 00 39"))),
              "42 03 01 80 9c c9 9b 05 02 2d 3b 86 a1 01 00 39");
}

TEST(RecordingBytes, TheChecksumIsZlibsCrc32) {
    // 0xCBF43926 is the widely published check value of this CRC for the digits 1 to 9, so it pins
    // polynomial, bit order and final inversion together.
    EXPECT_EQ(crc32("123456789", 9), 0xCBF43926u);
}

// ---- one header, one set of bounds -----------------------------------------------------------

bool read_as_recording(const RecordingHeader& h, std::string& error) {
    // The header goes through the real writer, which has to write values out of bounds as they
    // are; refusing them is the reader's part, and its words come back in error.
    std::string bytes = recording_header_bytes(h);
    Recording r;
    return recording_parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), r, error);
}

bool read_as_start(const RecordingHeader& h, std::string& error) {
    // The start message is given no data files, so a refusal can only be about the header. Any
    // result other than NET_OK, an incomplete message included, counts as not read.
    NetStart s;
    s.header = h;
    std::string bytes = net_start_bytes(s);
    NetMessage m;
    size_t used = 0;
    return net_parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), used, m, error) == NET_OK;
}

// The fullest header the bounds allow is read in both formats, and a step
// past any bound is refused by both, with the same words.
TEST(RunHeader, BothFormatsTakeTheSameHeadersAndRefuseTheSameOnes) {
    // Each value sits exactly on its limit: 86399 is the last second of a day, and "_DEBUG=" with
    // its 7 characters plus RUN_MAX_STRING - 7 more makes a string of the full length.
    RecordingHeader full = golden_header();
    full.unix_time = RUN_MAX_UNIX_TIME, full.clock_seconds = 86399, full.mem_kb = 608, full.ems_pages = 2048;
    full.args.assign(RUN_MAX_LIST, std::string(RUN_MAX_STRING, 'a'));
    full.environment.assign(RUN_MAX_LIST, "_DEBUG=" + std::string(RUN_MAX_STRING - 7, 'b'));
    full.files = {{"blip.cfg", true, std::string(RUN_MAX_SETTINGS, 'c')}, {"config.ini", true, std::string(RUN_MAX_SETTINGS, 'd')}};
    std::string body;
    run_header_put(body, full);
    // With every list, string and file at its largest, the body must still fit the bound on the
    // whole header, or a header whose parts are all allowed would be refused for its size.
    EXPECT_LE(body.size(), RUN_MAX_HEADER);
    std::string error;
    EXPECT_TRUE(read_as_recording(full, error)) << error;
    EXPECT_TRUE(read_as_start(full, error)) << error;

    const struct {
        const char* name;
        void (*change)(RecordingHeader&);
        const char* message;
    } past[] = {
        {"a date after what DOS's time holds", [](RecordingHeader& h) { h.unix_time = RUN_MAX_UNIX_TIME + 1; }, "the date at power-on"},
        {"a second past the day", [](RecordingHeader& h) { h.clock_seconds = 86400; }, "the time of day"},
        {"a string a byte too long", [](RecordingHeader& h) { h.args[0] += 'a'; }, "a string longer than 1024 bytes"},
        {"a list one too long", [](RecordingHeader& h) { h.args.push_back("a"); }, "an absurd count of 65 strings"},
        {"a settings file a byte too large", [](RecordingHeader& h) { h.files[0].content += 'c'; }, "blip.cfg larger than 64 KB"},
        {"a third settings file", [](RecordingHeader& h) { h.files.push_back({"config.ini", false, ""}); }, "3 settings files"},
        {"memory past 608 KB", [](RecordingHeader& h) { h.mem_kb = 609; }, "the conventional memory setting"},
    };
    for (const auto& c : past) {
        SCOPED_TRACE(c.name);
        // Each case starts from the full header, already shown to be readable, and changes one
        // thing, so the refusal can only come from that change.
        RecordingHeader h = full;
        c.change(h);
        std::string in_file, in_start;
        EXPECT_FALSE(read_as_recording(h, in_file));
        EXPECT_FALSE(read_as_start(h, in_start));
        // Only a part of the message is looked for, since each format may put its own words around
        // the shared ones.
        EXPECT_NE(in_file.find(c.message), std::string::npos) << in_file;
        EXPECT_NE(in_start.find(c.message), std::string::npos) << in_start;
    }
}

// ---- the session protocol --------------------------------------------------------------------

struct MessageCase {
    const char* name;
    std::string written;  // what the writer makes of the value
    std::string bytes;    // as docs/protocol.md lays it out
    std::function<void(const NetMessage&)> check;  // the value read back
};

NetStart golden_start() {
    NetStart s;
    s.header = golden_header();
    s.data = {golden_data(true), golden_data(false)};
    return s;
}

std::vector<MessageCase> message_cases() {
    // An event message always has 15 bytes of body: the time in eight bytes, the kind, one byte
    // for scan code or button, one for flags, then x and y in two bytes each, with unused fields
    // zero. Down alone gives the flag byte 01, down on a grey key 03. Unlike in a recording, a
    // grey key keeps kind 1 and the time is absolute, so 123456789012 appears whole as 14 1a 99 be
    // 1c 00 00 00.
    RecordedEvent key;
    key.kind = RecordedEvent::KEY, key.at_ns = 123456789012ull, key.scan = 0x1C, key.e0 = key.down = true;
    RecordedEvent move;
    move.kind = RecordedEvent::MOUSE_MOVE, move.at_ns = 7, move.x = -1, move.y = 599;
    RecordedEvent button;
    button.kind = RecordedEvent::MOUSE_BUTTON, button.at_ns = 8, button.button = 1, button.down = true;
    RecordedEvent release;
    release.kind = RecordedEvent::RELEASE_ALL, release.at_ns = 9;
    RecordedEvent close;
    close.kind = RecordedEvent::CLOSE, close.at_ns = 10;
    std::string d16 = sequence(0, 16);
    const uint8_t* digest = reinterpret_cast<const uint8_t*>(d16.data());
    // The body's length 82 00 00 00 is 130: 8 signature bytes, 2 of version, the same 60 header
    // bytes as in a recording, and 60 for the data files with their count in front. Here the
    // files' records have neither kind nor time step.
    std::string start_bytes = std::string("01 82 00 00 00 42 4c 49 50 4e 45 54 1a 02 00 ") + GOLDEN_HEADER_BODY +
                              " 02 08 76 61 6e 74 2e 6c 63 72 01 9a cd 01 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10"
                              " 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f 0c 62 70 74 74 6c 30 30 31 2e 6c 63 72 00";
    // The inner function copies kind and time because it is called after ev has returned, when
    // references to its parameters would no longer be valid.
    auto ev = [](RecordedEvent::Kind kind, uint64_t at) {
        return [=](const NetMessage& m) {
            EXPECT_EQ(m.type, NET_EVENT);
            EXPECT_EQ(m.event.kind, kind);
            EXPECT_EQ(m.event.at_ns, at);
        };
    };
    // Every message begins with its type and a 32-bit length of what follows, low byte first;
    // outside START the numbers have fixed widths. REFUSE needs no length of its own for the text,
    // as the message's length bounds it. BYE's 1e is 30: one byte of reason, eight of time, four
    // of ordinal, one of status and sixteen of digest. Values such as 9000000001 and UINT64_MAX -
    // 1 do not fit in 32 bits and so show a time cut short.
    return {
        {"START", net_start_bytes(golden_start()), start_bytes,
         [](const NetMessage& m) {
             EXPECT_EQ(m.start.version, 2);
             expect_golden_header(m.start.header);
             ASSERT_EQ(m.start.data.size(), 2u);
             EXPECT_EQ(m.start.data[0].name, "vant.lcr");
             EXPECT_EQ(m.start.data[0].size, 26266u);
             EXPECT_EQ(m.start.data[0].sha[31], 0x1F);
             EXPECT_FALSE(m.start.data[1].present);
         }},
        {"READY", net_ready_bytes(), "02 02 00 00 00 02 00", [](const NetMessage& m) { EXPECT_EQ(m.version, 2); }},
        {"REFUSE", net_refuse_bytes("no"), "03 02 00 00 00 6e 6f", [](const NetMessage& m) { EXPECT_EQ(m.text, "no"); }},
        {"GO", net_go_bytes(40000, 1500), "04 08 00 00 00 40 9c 00 00 dc 05 00 00",
         [](const NetMessage& m) {
             EXPECT_EQ(m.delay_us, 40000u);
             EXPECT_EQ(m.rtt_us, 1500u);
         }},
        {"EVENT, a grey key down", net_event_bytes(key), "05 0f 00 00 00 14 1a 99 be 1c 00 00 00 01 1c 03 00 00 00 00",
         [](const NetMessage& m) {
             EXPECT_EQ(m.event.kind, RecordedEvent::KEY);
             EXPECT_EQ(m.event.at_ns, 123456789012ull);
             EXPECT_EQ(m.event.scan, 0x1C);
             EXPECT_TRUE(m.event.e0 && m.event.down);
         }},
        {"EVENT, the mouse moves", net_event_bytes(move), "05 0f 00 00 00 07 00 00 00 00 00 00 00 03 00 00 ff ff 57 02",
         [](const NetMessage& m) {
             EXPECT_EQ(m.event.kind, RecordedEvent::MOUSE_MOVE);
             EXPECT_EQ(m.event.x, -1);
             EXPECT_EQ(m.event.y, 599);
         }},
        {"EVENT, a mouse button", net_event_bytes(button), "05 0f 00 00 00 08 00 00 00 00 00 00 00 04 01 01 00 00 00 00",
         [](const NetMessage& m) {
             EXPECT_EQ(m.event.kind, RecordedEvent::MOUSE_BUTTON);
             EXPECT_EQ(m.event.button, 1);
             EXPECT_TRUE(m.event.down);
         }},
        {"EVENT, all keys up", net_event_bytes(release), "05 0f 00 00 00 09 00 00 00 00 00 00 00 05 00 00 00 00 00 00",
         ev(RecordedEvent::RELEASE_ALL, 9)},
        {"EVENT, the window closed", net_event_bytes(close), "05 0f 00 00 00 0a 00 00 00 00 00 00 00 06 00 00 00 00 00 00",
         ev(RecordedEvent::CLOSE, 10)},
        {"TIME", net_time_bytes(5, UINT64_MAX - 1), "06 10 00 00 00 05 00 00 00 00 00 00 00 fe ff ff ff ff ff ff ff",
         [](const NetMessage& m) {
             EXPECT_EQ(m.now_ns, 5u);
             EXPECT_EQ(m.wm_ns, UINT64_MAX - 1);
         }},
        {"DELAY", net_delay_bytes(77, 40000), "07 0c 00 00 00 4d 00 00 00 00 00 00 00 40 9c 00 00",
         [](const NetMessage& m) {
             EXPECT_EQ(m.at_ns, 77u);
             EXPECT_EQ(m.delay_us, 40000u);
         }},
        {"DIGEST", net_digest_bytes(9, 9000000001ull, 3, digest),
         "08 20 00 00 00 09 00 00 00 01 1a 71 18 02 00 00 00 03 00 00 00 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f",
         [](const NetMessage& m) {
             EXPECT_EQ(m.second, 9u);
             EXPECT_EQ(m.at_ns, 9000000001ull);
             EXPECT_EQ(m.ordinal, 3u);
             EXPECT_EQ(m.digest[15], 15);
         }},
        {"PING", net_ping_bytes(NET_PING, 7, 8), "09 0c 00 00 00 07 00 00 00 08 00 00 00 00 00 00 00",
         [](const NetMessage& m) {
             EXPECT_EQ(m.seq, 7u);
             EXPECT_EQ(m.stamp, 8u);
         }},
        {"PONG", net_ping_bytes(NET_PONG, 7, 8), "0a 0c 00 00 00 07 00 00 00 08 00 00 00 00 00 00 00",
         [](const NetMessage& m) { EXPECT_EQ(m.type, NET_PONG); }},
        {"BYE", net_bye_bytes(BYE_END, 10, 2, 124, digest),
         "0b 1e 00 00 00 01 0a 00 00 00 00 00 00 00 02 00 00 00 7c 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f",
         [](const NetMessage& m) {
             EXPECT_EQ(m.why, BYE_END);
             EXPECT_EQ(m.at_ns, 10u);
             EXPECT_EQ(m.ordinal, 2u);
             EXPECT_EQ(m.status, 124);
             EXPECT_EQ(m.digest[1], 1);
         }},
    };
}

TEST(ProtocolBytes, EachMessageIsItsDocumentedBytesBothWays) {
    EXPECT_EQ(NET_VERSION, 2) << "a new version: new goldens here, in docs/protocol.md and the seeds";
    for (const MessageCase& c : message_cases()) {
        SCOPED_TRACE(c.name);
        std::string golden = hex(c.bytes.c_str());
        EXPECT_EQ(hex_of(c.written), hex_of(golden));
        NetMessage m;
        std::string error;
        size_t used = 0;
        // The parser is given the hand-made bytes, not the writer's, so both directions are held
        // to the same layout independently. The ASSERT stops the test before check could look at a
        // message that was never filled in.
        ASSERT_EQ(net_parse(reinterpret_cast<const uint8_t*>(golden.data()), golden.size(), used, m, error), NET_OK) << error;
        // The parser reports how much it consumed, which a reader of a stream needs to find the
        // next message; here it must be the head and the whole body.
        EXPECT_EQ(used, golden.size());
        EXPECT_EQ(uint8_t(m.type), uint8_t(golden[0]));
        c.check(m);
    }
}

}  // namespace
