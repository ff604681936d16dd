#include <chrono>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Timers.h"

using namespace std::chrono_literals;
using platform::TimerTable;

namespace {

/// A table on a clock that only moves when the test says so.
struct FakeClockTable {
  TimerTable::Clock::time_point now{};
  TimerTable table{[this] { return now; }};
  std::vector<uintptr_t> fired;

  TimerTable::Callback record()
  {
    return [this](uintptr_t id) { fired.push_back(id); };
  }
  void advance(std::chrono::milliseconds ms) { now += ms; }
};

} // namespace

TEST(TimerTable, FiresOncePerPumpAndDropsMissedTicks)
{
  FakeClockTable t;
  ASSERT_TRUE(t.table.setTimer(1, 8ms, t.record()));
  EXPECT_EQ(t.table.pump(), 0);
  t.advance(7ms);
  EXPECT_EQ(t.table.pump(), 0);
  t.advance(1ms);
  EXPECT_EQ(t.table.pump(), 1);
  EXPECT_EQ(t.table.pump(), 0) << "a second pump at the same time fires nothing";

  // 50 ms without a pump: one tick, not six, and the next stays on the 8 ms beat (t = 64).
  t.advance(50ms); // t = 58
  EXPECT_EQ(t.table.pump(), 1);
  t.advance(5ms); // t = 63
  EXPECT_EQ(t.table.pump(), 0);
  t.advance(1ms); // t = 64
  EXPECT_EQ(t.table.pump(), 1);
  EXPECT_EQ(t.fired, (std::vector<uintptr_t>{1, 1, 1}));
}

TEST(TimerTable, SetResetsAnIdAndRefusesBadTimers)
{
  FakeClockTable t;
  int other = 0;
  ASSERT_TRUE(t.table.setTimer(1, 8ms, t.record()));
  t.advance(6ms);
  ASSERT_TRUE(t.table.setTimer(1, 8ms, [&other](uintptr_t) { ++other; }));
  EXPECT_EQ(t.table.timerCount(), 1u);
  t.advance(6ms); // 12 ms after the first set, 6 after the reset
  EXPECT_EQ(t.table.pump(), 0);
  t.advance(2ms);
  EXPECT_EQ(t.table.pump(), 1);
  EXPECT_TRUE(t.fired.empty());
  EXPECT_EQ(other, 1);

  EXPECT_FALSE(t.table.setTimer(2, 0ms, t.record()));
  EXPECT_FALSE(t.table.setTimer(2, 8ms, nullptr));
  EXPECT_FALSE(t.table.hasTimer(2));
  EXPECT_TRUE(t.table.killTimer(1));
  EXPECT_FALSE(t.table.killTimer(1));
  t.advance(100ms);
  EXPECT_EQ(t.table.pump(), 0);
}

TEST(TimerTable, CallbacksMayKillAndSetTimersSafely)
{
  FakeClockTable t;
  // Timer 1 kills itself and timer 3 (due in the same pump, not yet run); timer 2 resets itself
  // with a callable that replaces the running one; timer 4 sets a new timer 5 (not due
  // before the next pump) and pumps again, which does nothing.
  struct Big {
    char bytes[256];
  }; // large enough that the callable lives on the heap
  Big payload{};
  ASSERT_TRUE(t.table.setTimer(1, 8ms, [&](uintptr_t id) {
    t.table.killTimer(id);
    t.table.killTimer(3);
    t.fired.push_back(id + payload.bytes[0]);
  }));
  ASSERT_TRUE(t.table.setTimer(2, 8ms, [&, payload](uintptr_t id) {
    t.table.setTimer(id, 16ms, t.record());
    t.fired.push_back(id + payload.bytes[0]); // captures still alive after the reset
  }));
  ASSERT_TRUE(t.table.setTimer(3, 8ms, t.record()));
  ASSERT_TRUE(t.table.setTimer(4, 8ms, [&](uintptr_t id) {
    if (!t.table.hasTimer(5))
      t.table.setTimer(5, 1ms, t.record());
    EXPECT_EQ(t.table.pump(), 0);
    t.fired.push_back(id);
  }));
  t.advance(8ms);
  EXPECT_EQ(t.table.pump(), 3);
  EXPECT_EQ(t.fired, (std::vector<uintptr_t>{1, 2, 4}));
  EXPECT_FALSE(t.table.hasTimer(1));
  EXPECT_FALSE(t.table.hasTimer(3));

  t.fired.clear();
  t.advance(8ms); // timer 2 now runs every 16 ms from its reset
  EXPECT_EQ(t.table.pump(), 2);
  EXPECT_EQ(t.fired, (std::vector<uintptr_t>{4, 5}));
  t.fired.clear();
  t.advance(8ms);
  t.table.pump();
  EXPECT_EQ(t.fired, (std::vector<uintptr_t>{2, 4, 5}));
}

TEST(TimerTable, AThrowingCallbackDoesNotStopTheOthers)
{
  FakeClockTable t;
  ASSERT_TRUE(t.table.setTimer(1, 8ms, [](uintptr_t) { throw std::runtime_error("draw failed"); }));
  ASSERT_TRUE(t.table.setTimer(2, 8ms, t.record()));
  t.advance(8ms);
  testing::internal::CaptureStderr();
  EXPECT_EQ(t.table.pump(), 2);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("draw failed"), std::string::npos);
  EXPECT_EQ(t.fired, std::vector<uintptr_t>{2});
  t.advance(8ms);
  testing::internal::CaptureStderr();
  EXPECT_EQ(t.table.pump(), 2) << "the throwing timer keeps its beat";
  testing::internal::GetCapturedStderr();
}
