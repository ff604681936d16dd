/*
 * Keeps periodic timers in a map and fires the due ones when pump is called, with no thread of its
 * own. pump reads the clock once, snapshots the due entries, then reschedules and calls those
 * still current, so callbacks may change the map freely. The m_pumping flag turns nested pumps
 * away.
 */
#include "platform/Timers.h"

#include <cstdio>
#include <exception>
#include <utility>
#include <vector>

namespace platform {

TimerTable::TimerTable(Now now) : m_now(std::move(now)) {}

bool TimerTable::setTimer(uintptr_t id, std::chrono::milliseconds interval, Callback callback)
{
  if (interval < std::chrono::milliseconds(1) || !callback)
    return false;
  auto timer = std::make_shared<Timer>();
  timer->interval = interval;
  timer->due = m_now() + interval;
  timer->callback = std::move(callback);
  m_timers[id] = std::move(timer);
  return true;
}

bool TimerTable::killTimer(uintptr_t id) { return m_timers.erase(id) != 0; }

int TimerTable::pump()
{
  if (m_pumping)
    return 0;
  m_pumping = true;
  struct Guard {
    bool& flag;
    ~Guard() { flag = false; }
  } guard{m_pumping};

  const Clock::time_point now = m_now();
  std::vector<std::pair<uintptr_t, std::shared_ptr<Timer>>> due;
  for (const auto& entry : m_timers)
    if (entry.second->due <= now)
      due.push_back(entry);

  int fired = 0;
  for (auto& [id, timer] : due) {
    // Killed or reset by a callback that ran before it in this pump.
    auto it = m_timers.find(id);
    // The pointer comparison catches a reset, because setTimer stores a new object under the same
    // id.
    if (it == m_timers.end() || it->second != timer)
      continue;
    // The next beat after now: the ticks missed while nobody pumped are dropped, not caught up.
    const auto missed = (now - timer->due) / timer->interval;
    // With a 10 ms interval, due at 100 and now at 135, missed is 3 and due moves to 140.
    timer->due += (missed + 1) * timer->interval;
    ++fired;
    try {
      timer->callback(id);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Timer %lu: %s\n", static_cast<unsigned long>(id), e.what());
    } catch (...) {
      std::fprintf(stderr, "Timer %lu: unknown exception\n", static_cast<unsigned long>(id));
    }
  }
  return fired;
}

} // namespace platform
