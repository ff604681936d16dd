/*
 * Detects the processor's widest vector set once and keeps the set in use in an atomic that starts
 * there and can be narrowed or widened again up to that limit.
 */
#include "engine/units/InstructionSets.h"

#include <algorithm>
#include <atomic>

namespace syn {

namespace {

// Initialised on first use, so the order of static initialisation across files does not matter.
std::atomic<int32_t>& activeSet()
{
  static std::atomic<int32_t> set{static_cast<int32_t>(processorInstructionSet())};
  return set;
}

} // namespace

InstructionSet processorInstructionSet()
{
  static const InstructionSet set = [] {
    __builtin_cpu_init();
    // The compiler's checks include the operating system's support for the wider registers.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl"))
      return InstructionSet::Avx512;
    return __builtin_cpu_supports("avx2") ? InstructionSet::Avx2 : InstructionSet::Generic;
  }();
  return set;
}

InstructionSet activeInstructionSet()
{
  return static_cast<InstructionSet>(activeSet().load(std::memory_order_relaxed));
}

InstructionSet limitInstructionSet(InstructionSet set)
{
  // The enumerators rise with width, so the minimum is the narrower set: Avx512 (2) on an Avx2 (1)
  // processor gives Avx2.
  const int32_t limited = std::min(static_cast<int32_t>(set), static_cast<int32_t>(processorInstructionSet()));
  activeSet().store(limited, std::memory_order_relaxed);
  return static_cast<InstructionSet>(limited);
}

} // namespace syn
