// Replaces the global allocation functions and interposes the mutex entry points for the whole
// test binary. Everything forwards to the C library; counting costs one relaxed flag test when off.
#include "tests/realtime/AudioPathWatch.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
// The C library's own entry points under their internal names. The replacements below must forward
// to these, because calling malloc or free by the public name would land in the replacement again
// and recurse without end.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

constexpr int kMaxFrames = 48;

// While this is false the replacements only forward. The counters are shared by all threads, so a
// call from any thread is counted, not just those of the thread that called begin().
std::atomic<bool> g_watching{false};
std::atomic<int64_t> g_allocations{0};
std::atomic<int64_t> g_deallocations{0};
std::atomic<int64_t> g_foreignLocks{0};
// Compared by address only. With null no lock is exempt, which the test of the watch itself relies
// on.
const pthread_mutex_t* g_allowedLock = nullptr;
thread_local bool t_inside = false; // the watcher's own work is not counted
void* g_firstFrames[kMaxFrames];
// Also the state of g_firstFrames: 0 means free, -1 means a thread is filling it, and a positive
// value is the number of frames ready to read.
std::atomic<int> g_firstFrameCount{0};

void noteOffender()
{
  if (t_inside)
    return;
  // Must be set before backtrace(), which may itself allocate or lock. Those calls would re-enter
  // the replacements, be counted and start another backtrace. Being thread-local, it hides nothing
  // that other threads do meanwhile.
  t_inside = true;
  int expected = 0;
  void* frames[kMaxFrames];
  const int n = backtrace(frames, kMaxFrames);
  // Only the thread that swaps 0 for -1 stores its stack; later offenders find another value and
  // drop theirs.
  if (g_firstFrameCount.compare_exchange_strong(expected, -1)) {
    std::memcpy(g_firstFrames, frames, sizeof(void*) * static_cast<std::size_t>(n));
    // Published after the copy, so that a positive count means the frames are in place.
    g_firstFrameCount.store(n);
  }
  t_inside = false;
}

inline void countAllocation()
{
  if (g_watching.load(std::memory_order_relaxed) && !t_inside) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    noteOffender();
  }
}

inline void countDeallocation(void* p)
{
  // Freeing null releases nothing and is not counted.
  if (p && g_watching.load(std::memory_order_relaxed) && !t_inside) {
    g_deallocations.fetch_add(1, std::memory_order_relaxed);
    noteOffender();
  }
}

using LockFn = int (*)(pthread_mutex_t*);
using RwLockFn = int (*)(pthread_rwlock_t*);
LockFn g_realLock = nullptr;
LockFn g_realTryLock = nullptr;
RwLockFn g_realRdLock = nullptr;
RwLockFn g_realWrLock = nullptr;

// RTLD_NEXT finds the next definition after this binary's own, so the lookup yields the real
// function and not the replacement that asked for it. Each caller passes its own cache, so the
// lookup is not repeated on every lock.
template <typename Fn>
Fn resolved(Fn& cache, const char* name)
{
  // Looked up on first use: a static constructor elsewhere may lock before this file's run.
  if (!cache)
    cache = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
  return cache;
}

// The unwinder loads on its first use; load it now rather than inside the first counted call.
[[maybe_unused]] const bool g_unwinderLoaded = [] {
  void* frames[1];
  return backtrace(frames, 1) >= 0;
}();

// Takes an untyped address so that mutexes and rwlocks share it. An rwlock never has the allowed
// mutex's address, so taking one while watching is always foreign.
inline void countLock(const void* mutex)
{
  if (g_watching.load(std::memory_order_relaxed) && !t_inside && mutex != g_allowedLock) {
    g_foreignLocks.fetch_add(1, std::memory_order_relaxed);
    noteOffender();
  }
}

} // namespace

namespace rtwatch {

void begin(const pthread_mutex_t* allowedLock)
{
  g_allowedLock = allowedLock;
  g_allocations = 0;
  g_deallocations = 0;
  g_foreignLocks = 0;
  g_firstFrameCount = 0;
  // Raised last, after the allowed lock is set and the counters and the stack slot are cleared, so
  // that nothing from an earlier watch is mixed in.
  g_watching = true;
}

Counts end()
{
  // Lowered before the counters are read, so that what the caller does next, such as building
  // failure messages, is not counted.
  g_watching = false;
  return {g_allocations.load(), g_deallocations.load(), g_foreignLocks.load()};
}

std::string firstOffender()
{
  const int n = g_firstFrameCount.load();
  // Covers both an empty slot and one still being filled (-1).
  if (n <= 0)
    return "";
  std::string text;
  // The result is a single malloc'd block holding the pointers and the strings, so one free
  // releases it all. On failure it is null, the loop is skipped and the text stays empty. Call
  // this after end(), as the string building allocates.
  char** symbols = backtrace_symbols(g_firstFrames, n);
  for (int i = 0; i < n && symbols; ++i)
    text += std::string(symbols[i]) + "\n";
  std::free(symbols);
  return text;
}

} // namespace rtwatch

// C linkage keeps the plain symbol name, and default visibility lets shared libraries loaded into
// the process bind to these definitions too.
#define TALVO_EXPORT extern "C" __attribute__((visibility("default")))

// ---- The C library's allocation functions ----

TALVO_EXPORT void* malloc(size_t size)
{
  countAllocation();
  return __libc_malloc(size);
}

TALVO_EXPORT void* calloc(size_t count, size_t size)
{
  countAllocation();
  return __libc_calloc(count, size);
}

TALVO_EXPORT void* realloc(void* p, size_t size)
{
  // Counts as one allocation even if the block stays in place or shrinks; the old block's release
  // is not counted separately.
  countAllocation();
  return __libc_realloc(p, size);
}

TALVO_EXPORT void free(void* p)
{
  countDeallocation(p);
  __libc_free(p);
}

TALVO_EXPORT void* memalign(size_t alignment, size_t size)
{
  countAllocation();
  return __libc_memalign(alignment, size);
}

TALVO_EXPORT void* aligned_alloc(size_t alignment, size_t size)
{
  countAllocation();
  return __libc_memalign(alignment, size);
}

TALVO_EXPORT int posix_memalign(void** out, size_t alignment, size_t size)
{
  countAllocation();
  // With 8-byte pointers, 4 fails the first test (4 % 8 = 4) and 24 the second (24 & 23 = 16),
  // while 16 passes both. Errors are returned as codes and leave *out untouched.
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
    return EINVAL;
  void* p = __libc_memalign(alignment, size);
  if (!p)
    return ENOMEM;
  *out = p;
  return 0;
}

TALVO_EXPORT void* valloc(size_t size)
{
  countAllocation();
  return __libc_memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), size);
}

// ---- The lock entry points ----

TALVO_EXPORT int pthread_mutex_lock(pthread_mutex_t* mutex)
{
  countLock(mutex);
  return resolved(g_realLock, "pthread_mutex_lock")(mutex);
}

TALVO_EXPORT int pthread_mutex_trylock(pthread_mutex_t* mutex)
{
  // Counted before the attempt, so a trylock that finds the mutex busy counts as well.
  countLock(mutex);
  return resolved(g_realTryLock, "pthread_mutex_trylock")(mutex);
}

TALVO_EXPORT int pthread_rwlock_rdlock(pthread_rwlock_t* lock)
{
  countLock(lock);
  return resolved(g_realRdLock, "pthread_rwlock_rdlock")(lock);
}

TALVO_EXPORT int pthread_rwlock_wrlock(pthread_rwlock_t* lock)
{
  countLock(lock);
  return resolved(g_realWrLock, "pthread_rwlock_wrlock")(lock);
}

// ---- The C++ allocation functions ----

#define TALVO_CXX_EXPORT __attribute__((visibility("default")))

namespace {
// Goes straight to __libc_malloc, so one operator new counts once and not again in malloc. A size
// of 0 becomes 1 because malloc(0) may return null, which would look like exhausted memory.
void* allocateOrThrow(size_t size)
{
  countAllocation();
  void* p = __libc_malloc(size ? size : 1);
  if (!p)
    throw std::bad_alloc();
  return p;
}

void* allocateAlignedOrThrow(size_t size, std::align_val_t alignment)
{
  countAllocation();
  void* p = __libc_memalign(static_cast<size_t>(alignment), size ? size : 1);
  if (!p)
    throw std::bad_alloc();
  return p;
}

// Serves every form of delete: memory from __libc_malloc and __libc_memalign is freed the same
// way. Like allocateOrThrow, it bypasses the replaced free so that one delete counts once.
void release(void* p)
{
  countDeallocation(p);
  __libc_free(p);
}
} // namespace

TALVO_CXX_EXPORT void* operator new(size_t size) { return allocateOrThrow(size); }
TALVO_CXX_EXPORT void* operator new[](size_t size) { return allocateOrThrow(size); }
TALVO_CXX_EXPORT void* operator new(size_t size, const std::nothrow_t&) noexcept
{
  // The nothrow forms report failure by returning null, so they cannot go through allocateOrThrow.
  countAllocation();
  return __libc_malloc(size ? size : 1);
}
TALVO_CXX_EXPORT void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
  countAllocation();
  return __libc_malloc(size ? size : 1);
}
TALVO_CXX_EXPORT void* operator new(size_t size, std::align_val_t a) { return allocateAlignedOrThrow(size, a); }
TALVO_CXX_EXPORT void* operator new[](size_t size, std::align_val_t a) { return allocateAlignedOrThrow(size, a); }
TALVO_CXX_EXPORT void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
  countAllocation();
  return __libc_memalign(static_cast<size_t>(a), size ? size : 1);
}
TALVO_CXX_EXPORT void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
  countAllocation();
  return __libc_memalign(static_cast<size_t>(a), size ? size : 1);
}

TALVO_CXX_EXPORT void operator delete(void* p) noexcept { release(p); }
TALVO_CXX_EXPORT void operator delete[](void* p) noexcept { release(p); }
// The size and alignment arguments are ignored, since __libc_free needs only the pointer.
TALVO_CXX_EXPORT void operator delete(void* p, size_t) noexcept { release(p); }
TALVO_CXX_EXPORT void operator delete[](void* p, size_t) noexcept { release(p); }
TALVO_CXX_EXPORT void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
TALVO_CXX_EXPORT void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
TALVO_CXX_EXPORT void operator delete(void* p, std::align_val_t) noexcept { release(p); }
TALVO_CXX_EXPORT void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
TALVO_CXX_EXPORT void operator delete(void* p, size_t, std::align_val_t) noexcept { release(p); }
TALVO_CXX_EXPORT void operator delete[](void* p, size_t, std::align_val_t) noexcept { release(p); }
TALVO_CXX_EXPORT void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
TALVO_CXX_EXPORT void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
