/*
 * Checks the progress gauge's clamping: the position is held between 0 and the maximum, the
 * percentage is position over maximum rounded down, a maximum of 0 gives 0 percent, and a negative
 * maximum is refused without changing state.
 */
#include "patch/gauge.h"

#include <gtest/gtest.h>

TEST(Gauge, PositionAndPercentage) {
    struct Case {
        const char* name;
        std::int32_t max, position, expectedPosition;
        int percent;
    } cases[] = {
        {"almost full", 1000, 999, 999, 99},
        {"full", 1000, 1000, 1000, 100},
        {"negative position is empty", 100, -5, 0, 0},
        {"position above the maximum is full", 100, 500, 100, 100},
        {"maximum 0", 0, 7, 0, 0},
        {"large values do not overflow", 2147483647, 2147483646, 2147483646, 99},
    };
    // The last case expects 99 although 2147483646 times 100 exceeds the 32-bit range.
    for (const auto& c : cases) {
        Gauge g;
        // SetMax returns true for every non-negative maximum here, including 0.
        ASSERT_TRUE(g.SetMax(c.max)) << c.name;
        g.SetPosition(c.position);
        EXPECT_EQ(g.Position(), c.expectedPosition) << c.name;
        EXPECT_EQ(g.Percent(), c.percent) << c.name;
    }
}

// The position is clamped when the maximum drops, not only when the position is set.
TEST(Gauge, LoweringTheMaximumPullsThePositionDown) {
    Gauge g;
    g.SetMax(1000);
    g.SetPosition(500);
    g.SetMax(10);
    EXPECT_EQ(g.Position(), 10);
    EXPECT_EQ(g.Percent(), 100);
}

TEST(Gauge, NegativeMaximumIsRefused) {
    Gauge g;
    g.SetMax(50);
    g.SetPosition(25);
    EXPECT_FALSE(g.SetMax(-1));
    EXPECT_EQ(g.Max(), 50);
    EXPECT_EQ(g.Position(), 25);
}

TEST(Gauge, StartsAtTheBarsDesignValues) {
    Gauge g;
    EXPECT_EQ(g.Max(), 100);
    EXPECT_EQ(g.Position(), 0);
}
