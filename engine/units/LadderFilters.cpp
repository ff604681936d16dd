#include "engine/units/LadderFilters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "engine/units/FastTanh.h"
#include "engine/units/LookupTables.h"

namespace syn {

namespace {

constexpr double kMinCutoff = 0.01;
constexpr double kMaxCutoff = 20000.0;
constexpr double kMaxFeedback = 3.9;
constexpr double kMaxDriveGain = 3.0;
// Filter A warps its coefficient with (1 - t) / (1 + t), t = pi fc / (8 fs): past t = sqrt(2) - 1
// the coefficient falls again, at t = 1 it is zero and beyond it negative, where the integrators
// run away. Holding the cut-off at or below the sample rate (t <= pi / 8) keeps it positive and
// rising with fc; this only bites at rates below 20 kHz.
constexpr double kMaxCutoffPerSampleRateA = 1.0;
// Filter B's tan(fc pi / fs) turns negative past half the sample rate (20 kHz is above it at
// 32 kHz), giving G > 1 and a diverging ladder; keep the cut-off below 0.49 fs.
constexpr double kMaxWarpAngleB = 0.49 * kPi;

} // namespace

LadderFilterBase::LadderFilterBase(const std::string& name) : Unit(name)
{
  defineParameter(ParameterRecord("fc", kMinCutoff, kMaxCutoff, 10000.0, ParameterRecord::Freq, 2), pFc);
  defineParameter(ParameterRecord("res", 0.0, 1.0, 0.0, ParameterRecord::None, 2), pRes);
  defineParameter(ParameterRecord("drv", 0.0, 1.0, 0.0, ParameterRecord::None, 2), pDrv);
  defineInput(iIn, "in", 0.0);
  defineInput(iFc, "fc", 0.0);
  defineInput(iFcMul, "fc[x]", 1.0);
  defineInput(iRes, "res", 0.0);
  defineInput(iDrv, "drv", 0.0);
  defineOutput(oOut, "out");
}

LadderFilterBase::Controls LadderFilterBase::controls(const ControlInputs& in, int32_t i) const
{
  Controls c;
  c.x = in.x[i];
  c.fc = ParameterRecord::clampValue((param(pFc).value() + in.fc[i]) * in.fcMul[i], kMinCutoff, kMaxCutoff);
  c.k = kMaxFeedback * (param(pRes).value() + in.res[i]);
  c.drive = 1.0 + kMaxDriveGain * (param(pDrv).value() + in.drv[i]);
  return c;
}

LadderFilterBase::Controls LadderFilterBase::controls() const
{
  const int32_t i = m_sampleIndex;
  Controls c;
  c.x = inputSample(iIn, i);
  c.fc = ParameterRecord::clampValue((param(pFc).value() + inputSample(iFc, i)) * inputSample(iFcMul, i),
                                     kMinCutoff, kMaxCutoff);
  // The resonance and drive inputs are deliberately unbounded: pushing k past 3.9 self-oscillates.
  c.k = kMaxFeedback * (param(pRes).value() + inputSample(iRes, i));
  c.drive = 1.0 + kMaxDriveGain * (param(pDrv).value() + inputSample(iDrv, i));
  return c;
}

void LadderFilterA::clearState()
{
  m_V.fill(0.0);
  m_dV.fill(0.0);
  m_tV.fill(0.0);
}

void LadderFilterA::processBlock()
{
  const double fs = sampleRate();
  const double h = 1.0 / (2.0 * m_oversampling * fs);
  const double twoVT = 2.0 * m_VT;
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    const Controls c = controls();
    const double fc = std::min(c.fc, kMaxCutoffPerSampleRateA * fs);
    const double t = kPi * fc / (m_oversampling * fs);
    const double g = 4.0 * kPi * m_VT * fc * (1.0 - t) / (1.0 + t);
    const double in = c.drive * c.x;
    for (int32_t step = 0; step < m_oversampling; ++step) {
      const double dV0 = -g * (fastTanh((in + c.k * m_V[3]) / twoVT) + m_tV[0]);
      m_V[0] += (dV0 + m_dV[0]) * h;
      m_dV[0] = dV0;
      m_tV[0] = fastTanh(m_V[0] / twoVT);
      for (int32_t s = 1; s < 4; ++s) {
        const double dV = g * (m_tV[s - 1] - m_tV[s]);
        m_V[s] += (dV + m_dV[s]) * h;
        m_dV[s] = dV;
        m_tV[s] = fastTanh(m_V[s] / twoVT);
      }
    }
    setOutputSample(oOut, m_sampleIndex, m_V[3]);
  }
}

// The lane helpers are always inlined: the compilers' warning about the calling convention of
// vector values concerns calls that never happen.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// Four lanes of doubles: one voice's filter in each lane. Every operation below is the IEEE
// operation of the scalar code on each lane, in the same order, so each lane's samples are the
// scalar samples to the bit; FMA contraction is never enabled for this code.
using Lanes = double __attribute__((vector_size(32)));
using LaneBits = long long __attribute__((vector_size(32)));
constexpr int kLaneCount = 4;

[[gnu::always_inline]] inline Lanes splat(double x) { return Lanes{x, x, x, x}; }

[[gnu::always_inline]] inline Lanes absLanes(Lanes x) { return (Lanes)((LaneBits)x & LaneBits{0x7FFFFFFFFFFFFFFFLL, 0x7FFFFFFFFFFFFFFFLL, 0x7FFFFFFFFFFFFFFFLL, 0x7FFFFFFFFFFFFFFFLL}); }

[[gnu::always_inline]] inline Lanes load(const double* p)
{
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

[[gnu::always_inline]] inline void store(double* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

/// fastTanh on every lane: the same steps as the scalar function.
[[gnu::always_inline]] inline Lanes fastTanhLanes(Lanes x)
{
  const Lanes limit = splat(1e30);
  const Lanes negativeLimit = splat(-1e30);
  // x > limit ? limit : (x < -limit ? -limit : x), as a maximum and a minimum (a NaN stays NaN).
  x = negativeLimit > x ? negativeLimit : x;
  x = limit < x ? limit : x;
  const Lanes ax = absLanes(x);
  const Lanes x2 = x * x;
  const Lanes p = x * (0.773062670268356 + ax * (1.0 + x2 * (0.757118539838817 + 0.0139332362248817 * x2 * x2)));
  return p / (absLanes(p) + 0.795956503022967);
}

} // namespace

/// Up to 4 * Groups filters A side by side, each lane computing exactly what processBlock computes.
template <int Groups>
struct LadderALanes {
  static constexpr int kCount = Groups * kLaneCount;

  [[gnu::always_inline]] static inline void run(LadderFilterA* const* units, int32_t n)
  {
    const int32_t length = units[0]->blockLength();
    const int32_t steps = units[0]->m_oversampling;
    alignas(32) double h[kCount] = {}, twoVT[kCount] = {}, VT[kCount] = {}, osFs[kCount] = {}, maxFc[kCount] = {};
    alignas(32) double state[12][kCount] = {};
    LadderFilterA::ControlInputs inputs[kCount];
    double* out[kCount] = {};
    for (int l = 0; l < n; ++l) {
      LadderFilterA& f = *units[l];
      const double fs = f.sampleRate();
      h[l] = 1.0 / (2.0 * f.m_oversampling * fs);
      twoVT[l] = 2.0 * f.m_VT;
      VT[l] = f.m_VT;
      osFs[l] = f.m_oversampling * fs;
      maxFc[l] = kMaxCutoffPerSampleRateA * fs;
      for (int s = 0; s < 4; ++s) {
        state[s][l] = f.m_V[static_cast<std::size_t>(s)];
        state[4 + s][l] = f.m_dV[static_cast<std::size_t>(s)];
        state[8 + s][l] = f.m_tV[static_cast<std::size_t>(s)];
      }
      inputs[l] = f.controlInputs();
      out[l] = f.outputData(LadderFilterBase::oOut);
    }
    for (int l = n; l < kCount; ++l)
      inputs[l] = inputs[0]; // unused lanes compute something harmless, and nothing is kept
    Lanes V[4][Groups], dV[4][Groups], tV[4][Groups], hL[Groups], twoVTL[Groups], VTL[Groups], osFsL[Groups],
        maxFcL[Groups];
    for (int j = 0; j < Groups; ++j) {
      for (int s = 0; s < 4; ++s) {
        V[s][j] = load(&state[s][j * kLaneCount]);
        dV[s][j] = load(&state[4 + s][j * kLaneCount]);
        tV[s][j] = load(&state[8 + s][j * kLaneCount]);
      }
      hL[j] = load(&h[j * kLaneCount]);
      twoVTL[j] = load(&twoVT[j * kLaneCount]);
      VTL[j] = load(&VT[j * kLaneCount]);
      osFsL[j] = load(&osFs[j * kLaneCount]);
      maxFcL[j] = load(&maxFc[j * kLaneCount]);
    }

    alignas(32) double fcIn[kCount] = {}, kIn[kCount] = {}, drivenIn[kCount] = {}, outNow[kCount] = {};
    for (int32_t i = 0; i < length; ++i) {
      for (int l = 0; l < kCount; ++l) {
        const LadderFilterA::Controls c = units[l < n ? l : 0]->controls(inputs[l], i);
        fcIn[l] = c.fc;
        kIn[l] = c.k;
        drivenIn[l] = c.drive * c.x;
      }
      Lanes g[Groups], in[Groups], k[Groups];
#pragma GCC unroll 4
      for (int j = 0; j < Groups; ++j) {
        const Lanes cfc = load(&fcIn[j * kLaneCount]);
        const Lanes fc = maxFcL[j] < cfc ? maxFcL[j] : cfc; // std::min(c.fc, maximum)
        const Lanes t = kPi * fc / osFsL[j];
        g[j] = 4.0 * kPi * VTL[j] * fc * (1.0 - t) / (1.0 + t);
        in[j] = load(&drivenIn[j * kLaneCount]);
        k[j] = load(&kIn[j * kLaneCount]);
      }
      for (int32_t step = 0; step < steps; ++step) {
        // Unrolled, so that the lanes' state stays in registers.
#pragma GCC unroll 4
        for (int j = 0; j < Groups; ++j) {
          const Lanes dV0 = -g[j] * (fastTanhLanes((in[j] + k[j] * V[3][j]) / twoVTL[j]) + tV[0][j]);
          V[0][j] += (dV0 + dV[0][j]) * hL[j];
          dV[0][j] = dV0;
          tV[0][j] = fastTanhLanes(V[0][j] / twoVTL[j]);
        }
#pragma GCC unroll 4
        for (int s = 1; s < 4; ++s)
#pragma GCC unroll 4
          for (int j = 0; j < Groups; ++j) {
            const Lanes d = g[j] * (tV[s - 1][j] - tV[s][j]);
            V[s][j] += (d + dV[s][j]) * hL[j];
            dV[s][j] = d;
            tV[s][j] = fastTanhLanes(V[s][j] / twoVTL[j]);
          }
      }
      for (int j = 0; j < Groups; ++j)
        store(&outNow[j * kLaneCount], V[3][j]);
      for (int l = 0; l < n; ++l)
        out[l][i] = outNow[l];
    }

    for (int j = 0; j < Groups; ++j)
      for (int s = 0; s < 4; ++s) {
        store(&state[s][j * kLaneCount], V[s][j]);
        store(&state[4 + s][j * kLaneCount], dV[s][j]);
        store(&state[8 + s][j * kLaneCount], tV[s][j]);
      }
    for (int l = 0; l < n; ++l) {
      LadderFilterA& f = *units[l];
      for (int s = 0; s < 4; ++s) {
        f.m_V[static_cast<std::size_t>(s)] = state[s][l];
        f.m_dV[static_cast<std::size_t>(s)] = state[4 + s][l];
        f.m_tV[static_cast<std::size_t>(s)] = state[8 + s][l];
      }
      f.m_sampleIndex = length;
    }
  }
};

namespace {

template <int Groups>
__attribute__((target("avx2"))) void runLadderALanesWide(LadderFilterA* const* units, int32_t n)
{
  LadderALanes<Groups>::run(units, n);
}

template <int Groups>
void runLadderALanes(LadderFilterA* const* units, int32_t n)
{
  LadderALanes<Groups>::run(units, n);
}

bool hasWideLanes()
{
  static const bool wide = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return wide;
}

} // namespace

void LadderFilterA::processBlocks(Unit* const* units, int32_t count)
{
  constexpr int32_t kMaxLanes = 16;
  std::array<LadderFilterA*, kMaxLanes> lanes{};
  for (int32_t first = 0; first < count; first += kMaxLanes) {
    const int32_t n = std::min(kMaxLanes, count - first);
    bool together = true;
    for (int32_t l = 0; l < n; ++l) {
      lanes[static_cast<std::size_t>(l)] = static_cast<LadderFilterA*>(units[first + l]);
      together = together && lanes[static_cast<std::size_t>(l)]->m_oversampling == m_oversampling;
    }
    if (!together || n == 1) {
      Unit::processBlocks(units + first, n);
      continue;
    }
    const bool wide = hasWideLanes();
    switch ((n + kLaneCount - 1) / kLaneCount) {
    case 1: (wide ? runLadderALanesWide<1> : runLadderALanes<1>)(lanes.data(), n); break;
    case 2: (wide ? runLadderALanesWide<2> : runLadderALanes<2>)(lanes.data(), n); break;
    case 3: (wide ? runLadderALanesWide<3> : runLadderALanes<3>)(lanes.data(), n); break;
    default: (wide ? runLadderALanesWide<4> : runLadderALanes<4>)(lanes.data(), n); break;
    }
  }
}

void LadderFilterB::clearState()
{
  for (Stage& stage : m_stages)
    stage.s = 0.0;
}

void LadderFilterB::sampleRateChanged()
{
  for (Stage& stage : m_stages)
    stage.piOverFs = kPi / sampleRate();
}

void LadderFilterB::processBlock()
{
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    const Controls c = controls();
    // The coefficient is computed for the plain sample rate while the update below runs eight
    // times per sample, so the response sits near eight times "fc".
    const double g = std::tan(std::min(c.fc * m_stages[0].piOverFs, kMaxWarpAngleB));
    const double G = g / (1.0 + g);
    for (Stage& stage : m_stages)
      stage.G = G;
    const double b = 1.0 / (1.0 + g);
    const double G2 = G * G;
    const double G3 = G2 * G;
    const double a0 = 1.0 / (1.0 + c.k * G3 * G);
    // 1 + k keeps the pass-band gain at 1 whatever the resonance.
    const double in = c.drive * c.x * (1.0 + c.k);
    double y = 0.0;
    for (int32_t step = 0; step < m_oversampling; ++step) {
      const double S = G3 * b * m_stages[0].s + G2 * b * m_stages[1].s + G * b * m_stages[2].s + b * m_stages[3].s;
      y = fastTanh((in - c.k * S) * a0);
      for (Stage& stage : m_stages) {
        const double d = (y - stage.s) * stage.G;
        y = d + stage.s;
        stage.s = y + d;
      }
    }
    setOutputSample(oOut, m_sampleIndex, y);
  }
}

} // namespace syn
