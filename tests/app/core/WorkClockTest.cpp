// A run's working time leaves out the time it waited for the user.
#include "app/core/WorkClock.h"

#include <gtest/gtest.h>

namespace {

using Clock = App::WorkClock::Clock;
using std::chrono::milliseconds;

TEST(WorkClockTest, HoldsDoNotCount) {
    const Clock::time_point t0 = Clock::now();
    App::WorkClock clock;
    clock.Start(t0);
    EXPECT_EQ(clock.WorkingMs(t0 + milliseconds(400)), 400u);

    // A question up from 1 s to 31 s.
    clock.Hold(t0 + milliseconds(1000));
    EXPECT_EQ(clock.WorkingMs(t0 + milliseconds(20000)), 1000u);  // stands still meanwhile
    clock.Release(t0 + milliseconds(31000));
    EXPECT_EQ(clock.WorkingMs(t0 + milliseconds(32000)), 2000u);

    // Overlapping holds (Cancel asked about while a question is up) count once.
    clock.Hold(t0 + milliseconds(40000));
    clock.Hold(t0 + milliseconds(41000));
    clock.Release(t0 + milliseconds(42000));
    EXPECT_EQ(clock.WorkingMs(t0 + milliseconds(45000)), 10000u);
    clock.Release(t0 + milliseconds(50000));
    EXPECT_EQ(clock.WorkingMs(t0 + milliseconds(51000)), 11000u);

    // A release without a hold changes nothing; a new start forgets the old run.
    clock.Release(t0 + milliseconds(52000));
    EXPECT_EQ(clock.WorkingMs(t0 + milliseconds(53000)), 13000u);
    clock.Start(t0 + milliseconds(60000));
    EXPECT_EQ(clock.WorkingMs(t0 + milliseconds(60500)), 500u);
}

}  // namespace
