#pragma once
// Watches the audio path from inside the test binary: while watching, every call of the global
// allocation functions (operator new and delete in all their forms, and the C library's malloc
// family below them) and every mutex or rwlock taken other than the one allowed is counted, and
// the call stack of the first one is kept.
#include <pthread.h>

#include <cstdint>
#include <string>

namespace rtwatch {

struct Counts {
  int64_t allocations = 0;
  int64_t deallocations = 0;
  int64_t foreignLocks = 0;
};

/// Starts counting; `allowedLock` is the one mutex that may be taken (the plug-in lock).
void begin(const pthread_mutex_t* allowedLock);
/// Stops counting and answers what was seen since begin().
Counts end();
/// The stack of the first counted call since the last begin(), one frame a line; empty when none.
std::string firstOffender();

} // namespace rtwatch
