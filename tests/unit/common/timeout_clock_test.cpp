#include <gtest/gtest.h>

#include <cstdint>

#include "common/timeout_clock.h"
#include "tests/support/tick_source.h"

namespace {

class FakeTick : public ::testing::Test {
protected:
    uint32_t now = 0;
    zel::test::ScopedTickSource tick{[this] { return now; }};
};

TEST_F(FakeTick, ExpiresAfterTheGivenMilliseconds)
{
    now = 1000;
    EXPECT_EQ(zel::CheckTimeOut(0, 0), 1);
    now = 4999;
    EXPECT_EQ(zel::CheckTimeOut(1, 4000), 0);
    EXPECT_EQ(zel::TimeOutRemaining(4000), 1u);
    now = 5000;
    EXPECT_EQ(zel::CheckTimeOut(1, 4000), 1);
    EXPECT_EQ(zel::TimeOutRemaining(4000), 0u);
}

TEST_F(FakeTick, ExpiryAcrossTickCounterWrap)
{
    struct Case {
        uint32_t start;
        uint32_t at;
        int expired;
    };
    const Case cases[]{
        {0xFFFFFF00u, 0xFFFFFFFFu, 0},  // 255 ms, before the wrap
        {0xFFFFFF00u, 0x00000E9Fu, 0},  // 3999 ms, after the wrap
        {0xFFFFFF00u, 0x00000EA0u, 1},  // exactly 4000 ms
        {0xFFFFFFFFu, 0x00000F9Fu, 1},  // 4000 ms from the last tick before the wrap
        {0xFFFFF060u, 0x00000000u, 1},  // 4000 ms ending on zero
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        now = c.start;
        zel::CheckTimeOut(0, 0);
        now = c.at;
        EXPECT_EQ(zel::CheckTimeOut(1, 4000), c.expired);
    }
}

TEST_F(FakeTick, UnknownModeAndRestart)
{
    now = 10;
    zel::CheckTimeOut(0, 0);
    now = 100000;
    EXPECT_EQ(zel::CheckTimeOut(2, 1), 0);
    EXPECT_EQ(zel::CheckTimeOut(1, 50), 1);
    zel::CheckTimeOut(0, 0);  // a new wait restarts the one clock
    EXPECT_EQ(zel::CheckTimeOut(1, 50), 0);
}

}  // namespace
