#pragma once
// Timers for the editor, pumped from the host's idle calls: Linux hosts give plug-ins none.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace platform {

/// Periodic timers for hosts that give plug-ins none: Linux hosts only call the plug-in's idle
/// opcodes, so those calls pump this table. Setting an id that exists restarts it with the new
/// interval and callback; a timer may be killed or set from inside any callback, its own included;
/// a due timer fires at most once per pump, and ticks missed between pumps are dropped (the next
/// one stays on the timer's original beat).
///
/// Not thread-safe: its owner serialises every call (the editor lock).
class TimerTable {
public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;
  using Callback = std::function<void(uintptr_t id)>;

  /// Reads time from now (tests pass their own clock).
  explicit TimerTable(Now now = &Clock::now);

  /// Starts or restarts timer id; it first fires one interval from now. False (and nothing set)
  /// for an interval below 1 ms or an empty callback.
  bool setTimer(uintptr_t id, std::chrono::milliseconds interval, Callback callback);
  /// Stops timer id; false when there was none.
  bool killTimer(uintptr_t id);
  bool hasTimer(uintptr_t id) const { return m_timers.count(id) != 0; }
  size_t timerCount() const { return m_timers.size(); }

  /// Fires every timer that is due, in id order, each at most once, and returns how many fired.
  /// A callback that throws is reported on standard error; the other timers still run, so nothing
  /// escapes into the host that called the pump. A pump from inside a callback does nothing.
  int pump();

private:
  struct Timer {
    Clock::duration interval;
    Clock::time_point due;
    Callback callback;
  };

  Now m_now;
  // Timers are shared so that a callback killing or resetting its own id never destroys the
  // callable that is running.
  std::map<uintptr_t, std::shared_ptr<Timer>> m_timers;
  bool m_pumping = false;
};

} // namespace platform
