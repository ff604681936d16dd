#pragma once
#include <mutex>

namespace synui {

/// The plug-in lock taken without waiting, for one short read of engine data by the editor. The
/// editor holds its own lock, which comes after the plug-in lock, and must never make the audio
/// thread wait for a frame: when the lock is busy the read is skipped and the caller keeps what it
/// had (or leaves the work for the next tick). The lock is re-entrant, so a read made inside work
/// that already holds it (a state load, the tick's follow-ups) always succeeds. A null lock (no
/// plug-in around the editor, as in tests) always succeeds.
class EngineReadLock {
public:
  explicit EngineReadLock(std::recursive_mutex* lock)
  {
    if (lock)
      m_lock = std::unique_lock<std::recursive_mutex>(*lock, std::try_to_lock);
    m_acquired = !lock || m_lock.owns_lock();
  }
  EngineReadLock(const EngineReadLock&) = delete;
  EngineReadLock& operator=(const EngineReadLock&) = delete;

  /// Whether engine data may be read now.
  explicit operator bool() const { return m_acquired; }

private:
  std::unique_lock<std::recursive_mutex> m_lock;
  bool m_acquired = false;
};

} // namespace synui
