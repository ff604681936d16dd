#pragma once
#include <string>
#include <vector>

#include "engine/units/InstructionSets.h"

namespace syn::test {

/// The vector instruction sets this processor can run, narrowest first.
inline std::vector<InstructionSet> runnableInstructionSets()
{
  std::vector<InstructionSet> sets;
  for (InstructionSet s : {InstructionSet::Generic, InstructionSet::Avx2, InstructionSet::Avx512})
    if (static_cast<int>(s) <= static_cast<int>(processorInstructionSet()))
      sets.push_back(s);
  return sets;
}

inline std::string nameOf(InstructionSet s)
{
  switch (s) {
  case InstructionSet::Generic: return "generic";
  case InstructionSet::Avx2: return "AVX2";
  case InstructionSet::Avx512: return "AVX-512";
  }
  return "?";
}

/// Limits the engine's vector code to one set for a scope.
class InstructionSetScope {
public:
  explicit InstructionSetScope(InstructionSet set) { limitInstructionSet(set); }
  ~InstructionSetScope() { limitInstructionSet(processorInstructionSet()); }
  InstructionSetScope(const InstructionSetScope&) = delete;
  InstructionSetScope& operator=(const InstructionSetScope&) = delete;
};

} // namespace syn::test
