#include "engine/units/NoiseUnit.h"

namespace syn {

namespace {
// A 32-bit linear congruential generator whose bits 16..30 give 15-bit values. Kept per thread so
// that voices rendering elsewhere, and the host's own use of the C library's generator, neither
// disturb it nor are disturbed by it.
thread_local uint32_t t_noiseState = 1;
} // namespace

NoiseUnit::NoiseUnit(const std::string& name) : Unit(name)
{
  defineInput(kInGain, "gain", 1.0);
  defineOutput(kOutOut, "out");
}

int32_t NoiseUnit::nextRandom()
{
  t_noiseState = t_noiseState * 214013u + 2531011u;
  return static_cast<int32_t>((t_noiseState >> 16) & 0x7fffu);
}

void NoiseUnit::processBlock()
{
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    const int32_t r = nextRandom();
    setOutputSample(kOutOut, m_sampleIndex, inputSample(kInGain, m_sampleIndex) * toSample(r));
  }
}

} // namespace syn
