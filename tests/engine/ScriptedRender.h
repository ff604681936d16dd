#pragma once
// Renders a unit through a script of events (note starts and ends, controller messages,
// parameter changes) placed at exact sample positions, in blocks of at most a chosen length.
// Blocks are cut at each event, so the samples must not depend on the block length.
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "engine/Unit.h"
#include "tests/engine/UnitTestUtil.h"
#include "tests/support/BlockLengths.h"

namespace syn::test {

struct ScriptEvent {
  int position; // the event runs before the sample at this position
  std::function<void(Unit&)> action;
};

/// One vector of samples per requested output.
using Rendered = std::vector<std::vector<double>>;

inline Rendered renderScript(Unit& unit, const std::vector<int>& outputIds, int total, int blockLength,
                             std::vector<ScriptEvent> events, std::vector<std::pair<int, SignalSource*>> inputs = {})
{
  std::stable_sort(events.begin(), events.end(),
                   [](const ScriptEvent& a, const ScriptEvent& b) { return a.position < b.position; });
  for (auto& in : inputs)
    unit.connectInput(in.first, in.second);
  Rendered out(outputIds.size());
  std::size_t next = 0;
  for (int start = 0; start < total;) {
    while (next < events.size() && events[next].position <= start)
      events[next++].action(unit);
    int end = std::min(start + blockLength, total);
    if (next < events.size())
      end = std::min(end, events[next].position);
    const int length = end - start;
    unit.resizeBlock(length);
    for (auto& in : inputs)
      in.second->fill(start, length);
    unit.processBlock();
    for (std::size_t k = 0; k < outputIds.size(); ++k)
      for (int i = 0; i < length; ++i)
        out[k].push_back(unit.outputSample(outputIds[k], i));
    start = end;
  }
  for (auto& in : inputs)
    unit.disconnectInput(in.first);
  return out;
}

inline ScriptEvent noteOnAt(int position, int note = 60, int velocity = 100)
{
  return {position, [note, velocity](Unit& u) { u.noteOn(note, velocity); }};
}
inline ScriptEvent noteOffAt(int position)
{
  return {position, [](Unit& u) { u.noteOff(); }};
}

using testsupport::kBlockLengths;

} // namespace syn::test
