// For tests of the recording format: two records the same in every field
// their kind has.
#pragma once

#include "platform/run/recording.h"

#include <gtest/gtest.h>

#include <cstring>

inline void expect_same_event(const RecordedEvent& want, const RecordedEvent& got) {
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.at_ns, want.at_ns);
    EXPECT_EQ(got.ordinal, want.ordinal);
    EXPECT_EQ(got.scan, want.scan);
    EXPECT_EQ(got.e0, want.e0);
    EXPECT_EQ(got.down, want.down);
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.button, want.button);
    EXPECT_EQ(got.outside, want.outside);
    EXPECT_EQ(got.status, want.status);
    size_t digest = want.kind == RecordedEvent::CHECKPOINT ? 8 : want.kind == RecordedEvent::END ? 16 : 0;
    EXPECT_EQ(std::memcmp(got.digest, want.digest, digest), 0);
}
