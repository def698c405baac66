// The recording reader over any bytes. Checks: it refuses or reads them
// without a crash, an overflow, or an allocation their numbers ask for
// beyond the bytes that are there; what it accepts is within its bounds, in
// time order, never more than a second past a checkpoint, names only data
// files it lists and each once, ends from outside only with the machine's
// own statuses, and writes its header back to the same bytes; a refusal
// says why.
#include "fuzz/harness.h"
#include "platform/run/recording.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Recording r;
    std::string error;
    if (!recording_parse(data, size, r, error)) {
        FUZZ_CHECK(!error.empty(), "a refusal says why");
        return 0;
    }
    FUZZ_CHECK(size <= RECORDING_MAX_BYTES, "a file over the bound is refused");
    FUZZ_CHECK(r.events.size() <= RECORDING_MAX_EVENTS && r.events.size() <= size, "events come from bytes");
    const RecordingHeader& h = r.header;
    FUZZ_CHECK(h.args.size() <= RUN_MAX_LIST && h.environment.size() <= RUN_MAX_LIST && h.files.size() <= 2,
               "the header's lists are bounded");
    FUZZ_CHECK(h.clock_seconds < 86400 && h.unix_time >= 0 && h.unix_time <= RUN_MAX_UNIX_TIME && h.mem_kb <= 608 &&
                   h.ems_pages <= 2048 && h.sb_irq <= 15 && h.sb_dma <= 3,
               "the machine's settings are ones it has");
    // The header is the file's first bytes, written back the same.
    std::string head = recording_header_bytes(h);
    FUZZ_CHECK(head.size() <= size && std::memcmp(head.data(), data, head.size()) == 0, "the header writes back the same");
    FUZZ_CHECK(r.good_bytes >= head.size() && r.good_bytes <= size && (r.torn || r.good_bytes == size),
               "the good part ends inside the file, at its end unless torn");
    uint64_t checkpoint = 0;
    for (size_t i = 0; i < r.events.size(); ++i) {
        const RecordedEvent& e = r.events[i];
        if (i > 0) {
            const RecordedEvent& p = r.events[i - 1];
            FUZZ_CHECK(p.at_ns < e.at_ns || (p.at_ns == e.at_ns && p.ordinal <= e.ordinal), "events in time order");
        }
        uint64_t grace = e.kind == RecordedEvent::END ? RECORDING_END_GRACE_NS : RECORDING_CHECKPOINT_GRACE_NS;
        FUZZ_CHECK(e.at_ns <= checkpoint + RECORDING_CHECKPOINT_NS + grace, "no record far past a checkpoint");
        if (e.kind == RecordedEvent::CHECKPOINT) checkpoint = e.at_ns;
        if (e.kind == RecordedEvent::DATA) FUZZ_CHECK(e.data < r.data.size(), "a data record names a listed file");
        if (e.kind == RecordedEvent::END && e.outside) FUZZ_CHECK(recording_outside_status(e.status), "an outside end's status");
        if (e.kind == RecordedEvent::END) FUZZ_CHECK(i + 1 == r.events.size(), "nothing after the end");
    }
    for (size_t i = 0; i < r.data.size(); ++i)
        for (size_t j = 0; j < i; ++j) FUZZ_CHECK(r.data[i].name != r.data[j].name, "each data file named once");
    return 0;
}
