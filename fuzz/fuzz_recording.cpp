// The recording reader over any bytes. Checks: it refuses or reads them
// without a crash, an overflow, or an allocation their numbers ask for
// beyond the bytes that are there; what it accepts is within its bounds, in
// time order, names only data files it lists, and says why when it refuses.
#include "fuzz/harness.h"
#include "platform/run/recording.h"

#include <cstddef>
#include <cstdint>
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
    FUZZ_CHECK(r.header.args.size() <= RECORDING_MAX_LIST && r.header.environment.size() <= RECORDING_MAX_LIST &&
                   r.header.files.size() <= RECORDING_MAX_LIST,
               "the header's lists are bounded");
    for (size_t i = 0; i < r.events.size(); ++i) {
        const RecordedEvent& e = r.events[i];
        if (i > 0) {
            const RecordedEvent& p = r.events[i - 1];
            FUZZ_CHECK(p.at_ns < e.at_ns || (p.at_ns == e.at_ns && p.ordinal <= e.ordinal), "events in time order");
        }
        if (e.kind == RecordedEvent::DATA) FUZZ_CHECK(e.data < r.data.size(), "a data record names a listed file");
    }
    return 0;
}
