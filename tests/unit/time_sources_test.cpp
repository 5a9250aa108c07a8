// The tick source that tests replace, and its way back to the system clock.
#include <stdint.h>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

TEST(TickSourceTest, NullRestoresTheSystemClock) {
    SetTickSource([]() -> uint32_t { return 77; });
    EXPECT_EQ(77u, TickMilliseconds());
    SetTickSource(nullptr);
    uint32_t first = TickMilliseconds();
    SleepMilliseconds(20);
    uint32_t second = TickMilliseconds();
    EXPECT_GE(second - first, 15u);
    EXPECT_LT(second - first, 10000u);
}

} // namespace
