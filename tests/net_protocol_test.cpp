// The session protocol's reader and writer, and the input delay's
// controller: what is written reads back, every bad frame is refused with
// what is wrong before its payload is waited for, and the delay rises at
// once and falls only when the link has been better for a while.
#include "platform/run/net.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds the START message the tests share, with each kind of field filled in. The values sit near
// edges on purpose: 86399 is the last second of a day, and one more is refused in the bad START
// table. Tests that need a broken START change one thing in a fresh copy, so this one has to stay
// acceptable to the reader.
NetStart sample_start() {
    NetStart s;
    RecordingHeader& h = s.header;
    h.mem_kb = 400, h.ems_pages = 16, h.mouse = false, h.sb = true, h.sb_port = 0x240, h.sb_irq = 7, h.sb_dma = 3;
    h.clock_seconds = 86399, h.unix_time = 803174400;
    h.args = {"-x"};
    h.environment = {"BLASTER=A240 I7 D3 T3", "AB_CHAIN=/bin/true"};
    // The explicit length of 9 keeps the NUL and the x after it in the content; built from the
    // bare literal, the string would end at the NUL. The second file is marked absent, so both
    // states of a settings file go through the writer and reader.
    h.files = {{"blip.cfg", true, std::string("ONE=2\r\n\0x", 9)}, {"config.ini", false, ""}};
    NetDataFile d;
    d.name = "vant.lcr", d.present = true, d.size = 26266;
    // Byte 31 is the one compared after reading back, so a hash cut short on the way would show.
    d.sha[31] = 0xAB;
    s.data = {d};
    return s;
}

// Hands the string's bytes to net_parse as unsigned bytes and returns its verdict. The caller owns
// the message, error and used count, and so can look at them after a refusal or a wait as well.
NetParse parse(const std::string& bytes, NetMessage& m, std::string& error, size_t& used) {
    return net_parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), used, m, error);
}

// For bytes that hold exactly one good frame: besides NET_OK it wants used to equal the whole
// length, so a reader that stops short or runs on fails here. The checks are EXPECTs, so after a
// failure the message is still returned and the caller's own checks run too.
NetMessage parse_ok(const std::string& bytes) {
    NetMessage m;
    std::string error;
    size_t used = 0;
    EXPECT_EQ(parse(bytes, m, error, used), NET_OK) << error;
    EXPECT_EQ(used, bytes.size());
    return m;
}

TEST(NetProtocol, EveryMessageReadsBackAsWritten) {
    NetMessage m = parse_ok(net_start_bytes(sample_start()));
    const RecordingHeader& h = m.start.header;
    EXPECT_EQ(m.type, NET_START);
    EXPECT_EQ(h.mem_kb, 400u);
    EXPECT_FALSE(h.mouse);
    EXPECT_EQ(h.sb_port, 0x240);
    EXPECT_EQ(h.clock_seconds, 86399u);
    EXPECT_EQ(h.unix_time, 803174400);
    EXPECT_EQ(h.environment, sample_start().header.environment);
    ASSERT_EQ(h.files.size(), 2u);
    EXPECT_EQ(h.files[0].content, std::string("ONE=2\r\n\0x", 9));
    EXPECT_FALSE(h.files[1].present);
    ASSERT_EQ(m.start.data.size(), 1u);
    EXPECT_EQ(m.start.data[0].sha[31], 0xAB);

    RecordedEvent k;
    // The time is larger than 32 bits can hold, so a writer or reader that narrows it to 32 bits
    // would lose its upper part.
    k.kind = RecordedEvent::KEY, k.at_ns = 123456789012ull, k.scan = 0x1C, k.e0 = true, k.down = true;
    m = parse_ok(net_event_bytes(k));
    EXPECT_EQ(m.event.at_ns, k.at_ns);
    EXPECT_EQ(m.event.scan, 0x1C);
    EXPECT_TRUE(m.event.e0 && m.event.down);
    RecordedEvent mv;
    // A position of -1 has to come back negative, which fails if the coordinate is widened as an
    // unsigned value.
    mv.kind = RecordedEvent::MOUSE_MOVE, mv.x = -1, mv.y = 599;
    m = parse_ok(net_event_bytes(mv));
    EXPECT_EQ(m.event.x, -1);
    EXPECT_EQ(m.event.y, 599);

    m = parse_ok(net_time_bytes(5, UINT64_MAX - 1));
    EXPECT_EQ(m.wm_ns, UINT64_MAX - 1);
    m = parse_ok(net_delay_bytes(77, 40000));
    EXPECT_EQ(m.at_ns, 77u);
    EXPECT_EQ(m.delay_us, 40000u);
    uint8_t d[16];
    // The sixteen bytes run 00h, 11h, 22h up to FFh (15 * 17 = 255), all different, so a swapped,
    // shifted or missing byte makes the memcmp fail.
    for (int i = 0; i < 16; ++i) d[i] = uint8_t(i * 17);
    m = parse_ok(net_digest_bytes(9, 9000000001ull, 3, d));
    EXPECT_EQ(m.second, 9u);
    EXPECT_EQ(m.ordinal, 3u);
    EXPECT_EQ(std::memcmp(m.digest, d, 16), 0);
    m = parse_ok(net_bye_bytes(BYE_END, 10, 2, 124, d));
    EXPECT_EQ(m.why, BYE_END);
    EXPECT_EQ(m.status, 124);
    // The newline and the escape character each come back as a question mark, while the printable
    // "[2J" after them stays as it was.
    m = parse_ok(net_refuse_bytes("other data files\n\x1b[2J"));
    EXPECT_EQ(m.text, "other data files??[2J");  // nothing that moves a terminal
    m = parse_ok(net_go_bytes(28000, 150));
    EXPECT_EQ(m.rtt_us, 150u);
}

TEST(NetProtocol, AFrameIsTakenOnlyWhenWholeAndTwoInARowAreTwo) {
    std::string two = net_time_bytes(1, 2) + net_ping_bytes(NET_PING, 7, 8);
    NetMessage m;
    std::string error;
    size_t used = 0;
    // A TIME frame is 21 bytes: 5 of header (one for the type, four for the length) and 16 of
    // payload. Each shorter prefix, from nothing up to 20 bytes, must ask for more and not be
    // refused.
    for (size_t n = 0; n < 21; ++n) EXPECT_EQ(parse(two.substr(0, n), m, error, used), NET_NEED_MORE) << n;
    ASSERT_EQ(parse(two, m, error, used), NET_OK);
    EXPECT_EQ(used, 21u);
    // The caller moves on by used: the second parse starts at byte 21, where the PING begins. That
    // works only if the first parse counted its own frame and none of what follows.
    ASSERT_EQ(parse(two.substr(used), m, error, used), NET_OK);
    EXPECT_EQ(m.seq, 7u);
}

// Builds a frame by hand, with the length lowest byte first: 17 becomes 11h 00h 00h 00h. The
// length is written as given and not taken from the payload, so a header can announce bytes that
// are not there.
std::string frame(uint8_t type, uint32_t len, const std::string& payload = "") {
    std::string s(1, char(type));
    for (int i = 0; i < 4; ++i) s.push_back(char(len >> (8 * i)));
    return s + payload;
}

TEST(NetProtocol, BadFramesAreRefusedWithWhatIsWrong) {
    RecordedEvent key;
    key.kind = RecordedEvent::KEY;
    // The offsets below count from the start of the frame. After 5 header bytes, 13 and 14 are
    // payload bytes 8 and 9: the kind of input, then its scan code or button.
    std::string bad_key = net_event_bytes(key);
    bad_key[14] = char(0x80);  // scan code past 7Fh
    std::string bad_kind = net_event_bytes(key);
    bad_kind[13] = 2;
    std::string bad_button = net_event_bytes(key);
    // The kind has to change together with the value, since 2 is within range as a scan code.
    // Buttons count from 0, so 2 is the third.
    bad_button[13] = RecordedEvent::MOUSE_BUTTON, bad_button[14] = 2;
    std::string bad_bye = net_bye_bytes(BYE_END, 0, 0, 0, nullptr);
    bad_bye[5] = 9;
    // An unknown type is refused on its single byte, without a length. The frames made by frame()
    // carry no payload, so their refusals must come from the header alone; an answer of
    // NET_NEED_MORE would fail the case. For a TIME, 17 is over the bound of 16 and counts as
    // oversized, while 15 is within it but not the exact size and counts as malformed.
    struct {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"unknown type", std::string(1, '\0'), "unknown type 0"},
        {"type past the last", std::string(1, char(NET_BYE + 1)), "unknown type 12"},
        {"a START of 4 GB", frame(NET_START, 0xFFFFFFFFu), "oversized message (type 1"},
        {"a REFUSE past its bound", frame(NET_REFUSE, NET_MAX_TEXT + 1), "oversized message (type 3"},
        {"a TIME too long", frame(NET_TIME, 17), "oversized message (type 6"},
        {"a TIME too short", frame(NET_TIME, 15), "malformed message (type 6, 15 bytes, not 16)"},
        {"an EVENT of no length", frame(NET_EVENT, 0), "malformed message (type 5"},
        {"a key past 7Fh", bad_key, "a key out of range"},
        {"an input kind that does not exist", bad_kind, "unknown kind 2"},
        {"a third mouse button", bad_button, "mouse button out of range"},
        {"a delay under a frame", net_delay_bytes(0, 1000), "delay out of range"},
        {"a delay over a second", net_go_bytes(2000000, 0), "delay out of range"},
        {"a farewell of no known kind", bad_bye, "farewell of unknown kind"},
    };
    for (auto& c : cases) {
        NetMessage m;
        std::string error;
        size_t used = 0;
        EXPECT_EQ(parse(c.bytes, m, error, used), NET_BAD) << c.name;
        // The table holds only part of each message, so the wording around that part may change
        // without breaking the test.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

TEST(NetProtocol, BadStartsAreRefusedWithWhatIsWrong) {
    // Each case is a small function that spoils one thing in the sample. Some lean on what the
    // sample holds: renaming files[1] to blip.cfg makes a duplicate because files[0] already has
    // that name.
    struct {
        const char* name;
        void (*change)(NetStart&);
        const char* message;
    } cases[] = {
        {"another version", [](NetStart& s) { s.version = NET_VERSION + 1; }, "the host speaks session protocol version 3, this program 2"},
        {"too much memory", [](NetStart& s) { s.header.mem_kb = 609; }, "the conventional memory setting is out of range"},
        {"a DMA channel past 3", [](NetStart& s) { s.header.sb_dma = 4; }, "IRQ or DMA channel is out of range"},
        {"a day of more than 24 hours", [](NetStart& s) { s.header.clock_seconds = 86400; }, "the time of day at power-on is not a time"},
        {"a date before 1970", [](NetStart& s) { s.header.unix_time = -1; }, "the date at power-on is out of range"},
        {"a date past what DOS's time holds", [](NetStart& s) { s.header.unix_time = RUN_MAX_UNIX_TIME + 1; },
         "the date at power-on is out of range"},
        {"a variable without a name", [](NetStart& s) { s.header.environment.push_back("=x"); }, "not NAME=VALUE"},
        {"a NUL in an argument", [](NetStart& s) { s.header.args.push_back(std::string("a\0b", 3)); }, "a NUL"},
        {"an argument past the bound", [](NetStart& s) { s.header.args.push_back(std::string(RUN_MAX_STRING + 1, 'a')); },
         "a string longer than 1024 bytes"},
        {"a settings file of another name", [](NetStart& s) { s.header.files[1].name = "autoexec.bat"; }, "not blip.cfg or config.ini"},
        {"a settings file twice", [](NetStart& s) { s.header.files[1].name = "blip.cfg"; }, "twice"},
        {"a settings file of 64 KB and more", [](NetStart& s) { s.header.files[0].content.assign(RUN_MAX_SETTINGS + 1, 'x'); },
         "blip.cfg larger than 64 KB"},
        {"a data file up a folder", [](NetStart& s) { s.data[0].name = "../vant.lcr"; }, "not a plain file name"},
        {"a data file named ..", [](NetStart& s) { s.data[0].name = ".."; }, "not a plain file name"},
        {"a data file twice", [](NetStart& s) { s.data.push_back(s.data[0]); }, "the data file vant.lcr twice"},
    };
    for (auto& c : cases) {
        NetStart s = sample_start();
        c.change(s);
        // The writer puts the spoiled values into the frame as they are, which leaves the refusing
        // to the reader, the side under test.
        std::string bytes = net_start_bytes(s);
        NetMessage m;
        std::string error;
        size_t used = 0;
        EXPECT_EQ(parse(bytes, m, error, used), NET_BAD) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
    // Counts and lengths that promise more than is there.
    std::string good = net_start_bytes(sample_start());
    // Cuts the payload at every length from empty to one byte short. It goes straight to
    // net_parse_start because net_parse would see an incomplete frame and ask for more, never
    // reaching the counts and lengths inside.
    for (size_t cut = NET_FRAME_HEADER; cut < good.size(); ++cut) {
        std::string p = good.substr(NET_FRAME_HEADER, cut - NET_FRAME_HEADER);
        NetStart out;
        std::string error;
        EXPECT_FALSE(net_parse_start(reinterpret_cast<const uint8_t*>(p.data()), p.size(), out, error)) << cut;
    }
}

// Damaged and cut copies of a good stream: every frame is taken whole and
// as long as its header says, kept waiting only while it may still come
// within its type's bound, or refused with a reason; what is taken of the
// fixed-size messages writes back to the same bytes.
TEST(NetProtocol, DamagedStreamsAreTakenWholeWaitedForWithinBoundsOrRefused) {
    // The seed is fixed, so each run damages the same bytes in the same way and a failing round
    // number can be reproduced.
    std::mt19937 rng(14);
    uint8_t d[16] = {1, 2, 3};
    std::string good = net_start_bytes(sample_start()) + net_time_bytes(1, 2) + net_digest_bytes(1, 2, 3, d) +
                       net_ping_bytes(NET_PONG, 4, 5) + net_delay_bytes(6, 40000);
    // One round can add several taken frames but at most one waited or refused, since either of
    // those ends it.
    int taken = 0, waited = 0, refused = 0;
    for (int round = 0; round < 2000; ++round) {
        std::string b = good;
        for (int k = 0; k < 4; ++k) b[rng() % b.size()] = char(rng());
        // The new length is anything from 0 to the full size, so some rounds are damaged without
        // being cut. A length of 0 skips the loop below and counts nowhere.
        b.resize(rng() % (b.size() + 1));
        const uint8_t* p = reinterpret_cast<const uint8_t*>(b.data());
        size_t at = 0;
        // The guard ends the round after 64 frames even if the position were to stop moving
        // forward.
        for (int guard = 0; guard < 64 && at < b.size(); ++guard) {
            NetMessage m;
            std::string error;
            size_t used = 0, n = b.size() - at;
            NetParse r = net_parse(p + at, n, used, m, error);
            // Works out the length from the raw bytes, independently of the parser, so that the
            // parser's answer can be checked against it. With less than a whole header there is no
            // length to read, and 0 stands in.
            uint32_t len = n >= NET_FRAME_HEADER ? uint32_t(p[at + 1]) | uint32_t(p[at + 2]) << 8 |
                                                      uint32_t(p[at + 3]) << 16 | uint32_t(p[at + 4]) << 24
                                                : 0;
            if (r == NET_BAD) {
                EXPECT_FALSE(error.empty()) << round;
                ++refused;
                break;
            }
            if (r == NET_NEED_MORE) {
                // Waiting is right in two cases only: the header is incomplete, or the announced
                // length is within its type's bound and the bytes have not all come. A TIME
                // announcing 17 bytes must have been refused instead, or a reader would wait for a
                // payload it can never accept.
                EXPECT_TRUE(n < NET_FRAME_HEADER || (len <= net_max_payload(p[at]) && n < NET_FRAME_HEADER + len)) << round;
                ++waited;
                break;
            }
            // These two are ASSERTs because used is the step to the next frame; going on with a
            // wrong one would misread all that follows.
            ASSERT_EQ(used, NET_FRAME_HEADER + len) << round;
            ASSERT_LE(used, n) << round;
            EXPECT_EQ(uint8_t(m.type), p[at]) << round;
            std::string again;
            // A frame that was taken must write back byte for byte, a damaged START included, so
            // the reader may not accept an encoding the writer would not produce. Types that fall
            // to the default are compared with themselves, which checks nothing beyond their type
            // and length.
            switch (m.type) {
                case NET_TIME: again = net_time_bytes(m.now_ns, m.wm_ns); break;
                case NET_DIGEST: again = net_digest_bytes(m.second, m.at_ns, m.ordinal, m.digest); break;
                case NET_PING:
                case NET_PONG: again = net_ping_bytes(m.type, m.seq, m.stamp); break;
                case NET_DELAY: again = net_delay_bytes(m.at_ns, m.delay_us); break;
                case NET_START: again = net_start_bytes(m.start); break;
                default: again = b.substr(at, used); break;
            }
            EXPECT_EQ(again, b.substr(at, used)) << round << ": type " << int(m.type);
            ++taken;
            at += used;
        }
    }
    // Each way out was met, often.
    EXPECT_GT(taken, 300);
    EXPECT_GT(waited, 100);
    EXPECT_GT(refused, 100);
}

TEST(NetProtocol, HostAndPortAreSplitOrRefused) {
    // An address with colons of its own needs brackets, which are not part of the host handed
    // back: "[::1]:65535" gives "::1". Without them "::1:5000" is refused. Ports run from 1 to
    // 65535, with nothing after the digits.
    struct {
        const char* text;
        const char* host;  // null: refused
        uint16_t port;
    } cases[] = {
        {"localhost:5000", "localhost", 5000}, {"192.0.2.1:1", "192.0.2.1", 1}, {"[::1]:65535", "::1", 65535},
        {"example.org:80", "example.org", 80}, {"::1:5000", nullptr, 0},       {"host", nullptr, 0},
        {"host:", nullptr, 0},                 {":5000", nullptr, 0},          {"host:0", nullptr, 0},
        {"host:65536", nullptr, 0},            {"host:5x", nullptr, 0},        {"[]:5000", nullptr, 0},
    };
    for (auto& c : cases) {
        std::string host, error;
        uint16_t port = 0;
        bool ok = net_split(c.text, host, port, error);
        EXPECT_EQ(ok, c.host != nullptr) << c.text << ": " << error;
        // Both conditions are needed: if a text that should be refused is accepted, the check
        // above reports it, and comparing with a null host is avoided.
        if (ok && c.host) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }
}

// The controller fed one round trip every 100 ms: the delay after each phase.
TEST(NetProtocol, TheDelayRisesAtOnceAndFallsOnlyWhenTheLinkStaysBetter) {
    struct Phase {
        uint32_t rtt_us;
        int samples;  // at 100 ms each
    };
    // Half the round trip plus a margin gives the delay: 60000 expects 30000 + 10000, and 200000
    // expects 100000 + 8000. After a spike the delay still stands 2.5 s later (25 samples) and is
    // down again by 4.5 s (45 samples). Spikes one second apart therefore never let it fall. A
    // drop from 60 to 52 ms changes nothing even after 6 s, while a drop to 20 ms does.
    struct {
        const char* name;
        std::vector<Phase> phases;
        uint32_t expected_us;
    } cases[] = {
        {"localhost: one game frame", {{100, 30}}, NET_MIN_DELAY_US},
        {"60 ms: half of it and the margin", {{60000, 30}}, 40000},
        {"150 ms", {{150000, 30}}, 84000},
        {"one spike raises it at once", {{100, 30}, {200000, 1}}, 108000},
        {"... and it stays up for the next seconds", {{100, 30}, {200000, 1}, {100, 25}}, 108000},
        {"... and comes down once they were good", {{100, 30}, {200000, 1}, {100, 45}}, NET_MIN_DELAY_US},
        {"a spike in every second keeps it up", {{100, 5}, {200000, 1}, {100, 9}, {200000, 1}, {100, 9}, {200000, 1}, {100, 9}},
         108000},
        {"a little better is not enough to fall", {{60000, 30}, {52000, 60}}, 40000},
        {"clearly better is", {{60000, 30}, {20000, 60}}, NET_MIN_DELAY_US},
        {"a link past a second is held at a second", {{3000000, 5}}, NET_MAX_DELAY_US},
    };
    for (auto& c : cases) {
        // A new controller for each case, as it carries what it has seen from one sample to the
        // next.
        DelayControl d;
        uint64_t t = 0;
        for (const Phase& p : c.phases)
            for (int i = 0; i < p.samples; ++i) {
                // Time is only a number counted up in microseconds, so seconds of link history
                // pass without waiting.
                t += 100000;
                // The sample goes in before the decision at the same moment. The case that ends on
                // a single spike depends on this order: decided first, the delay would not yet
                // know of the spike.
                d.sample(t, p.rtt_us);
                d.decide(t);
            }
        // Only the delay after the last phase is compared, so a case that is to show a value in
        // between needs to end there, as the three spike cases do one after the other.
        EXPECT_EQ(d.delay_us, c.expected_us) << c.name;
    }
}

}  // namespace
