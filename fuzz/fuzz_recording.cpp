// libFuzzer target: the recording reader over any bytes. It must refuse or
// read them without a crash, an overflow, or an allocation their numbers ask
// for beyond the bytes that are there.
#include "platform/recording.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Recording r;
    std::string error;
    recording_parse(data, size, r, error);
    return 0;
}
