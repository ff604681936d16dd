#pragma once
// The vector instruction sets that the engine's side-by-side code is compiled for, and which of
// them runs. Every copy computes the same samples to the bit; they differ only in speed.
#include <cstdint>

namespace syn {

enum class InstructionSet : int32_t { Generic = 0, Avx2 = 1, Avx512 = 2 };

/// The widest set that this processor and its operating system support.
InstructionSet processorInstructionSet();

/// The set that the vector code uses now: the processor's, unless limitInstructionSet chose a
/// narrower one.
InstructionSet activeInstructionSet();

/// Limits the vector code to `set`, or to the processor's set if that is narrower, and returns the
/// set now active. For tests, which check every copy that the processor can run; not meant to be
/// called while audio renders.
InstructionSet limitInstructionSet(InstructionSet set);

} // namespace syn
