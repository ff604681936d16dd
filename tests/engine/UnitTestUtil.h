#pragma once
// Helpers for driving one unit over blocks of chosen lengths in tests.
#include <functional>
#include <vector>

#include "engine/Unit.h"

namespace syn::test {

/// A source of samples for a unit's input: fills one block at a time from a per-sample function.
class SignalSource : public Buffer {
public:
  explicit SignalSource(std::function<double(int)> signal) : m_signal(std::move(signal)) {}
  const double* data() const override { return m_block.data(); }
  /// Fills the next `length` samples, starting at stream position `start`.
  void fill(int start, int length)
  {
    m_block.resize(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i)
      m_block[static_cast<std::size_t>(i)] = m_signal(start + i);
  }

private:
  std::function<double(int)> m_signal;
  std::vector<double> m_block;
};

/// Renders `total` samples of one output through blocks of `blockLength`, feeding the given
/// inputs (input id, source) from their signals. The last block may be short: only its valid
/// samples are kept.
inline std::vector<double> renderOutput(Unit& unit, int outputId, int total, int blockLength,
                                        std::vector<std::pair<int, SignalSource*>> inputs = {})
{
  unit.resizeBlock(blockLength);
  for (auto& in : inputs)
    unit.connectInput(in.first, in.second);
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(total));
  for (int start = 0; start < total; start += blockLength) {
    for (auto& in : inputs)
      in.second->fill(start, blockLength);
    unit.processBlock();
    for (int i = 0; i < blockLength && start + i < total; ++i)
      out.push_back(unit.outputSample(outputId, i));
  }
  for (auto& in : inputs)
    unit.disconnectInput(in.first);
  return out;
}

/// Renders `total` samples of every output (indexed by output id) through blocks of `blockLength`.
inline std::vector<std::vector<double>> renderOutputs(Unit& unit, int total, int blockLength,
                                                      std::vector<std::pair<int, SignalSource*>> inputs = {})
{
  unit.resizeBlock(blockLength);
  for (auto& in : inputs)
    unit.connectInput(in.first, in.second);
  std::vector<std::vector<double>> out(static_cast<std::size_t>(unit.numOutputs()));
  for (int start = 0; start < total; start += blockLength) {
    for (auto& in : inputs)
      in.second->fill(start, blockLength);
    unit.processBlock();
    for (int id = 0; id < unit.numOutputs(); ++id)
      for (int i = 0; i < blockLength && start + i < total; ++i)
        out[static_cast<std::size_t>(id)].push_back(unit.outputSample(id, i));
  }
  for (auto& in : inputs)
    unit.disconnectInput(in.first);
  return out;
}

} // namespace syn::test
