#include "engine/units/LadderFilters.h"

// The lane code is always inlined: the compilers' warning about the calling convention of vector
// values concerns calls that never happen.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/units/FastTanh.h"
#include "engine/units/InstructionSets.h"
#include "engine/units/LookupTables.h"
#include "engine/units/VectorLanes.h"

namespace syn {

// The lane helpers by their own names: the one-voice and the lane code share them.
using simd::flipBySign;
using simd::greater;
using simd::kWidth;
using simd::lesser;
using simd::load;
using simd::magnitudeOf;
using simd::splat;
using simd::splatLike;
using simd::store;
using simd::transpose;
using simd::Vec;

LadderFilterBase::LadderFilterBase(const std::string& name) : Unit(name)
{
  defineParameter(cutoffParameter(10000.0), kParamFc);
  defineParameter(ParameterRecord("res", 0.0, 1.0, 0.0, ParameterRecord::None, 2), kParamRes);
  defineParameter(ParameterRecord("drv", 0.0, 1.0, 0.0, ParameterRecord::None, 2), kParamDrv);
  defineInput(kInIn, "in", 0.0);
  defineCutoffInputs(*this, kInFc, kInFcMul);
  defineInput(kInRes, "res", 0.0);
  defineInput(kInDrv, "drv", 0.0);
  defineOutput(kOutOut, "out");
}

void LadderFilterA::clearState()
{
  m_V.fill(0.0);
  m_dV.fill(0.0);
  m_tV.fill(0.0);
}

void LadderFilterA::sampleRateChanged()
{
  const double fs = sampleRate();
  m_rate.h = 1.0 / (2.0 * m_oversampling * fs);
  m_rate.oversampledRate = m_oversampling * fs;
  // Filter A warps its coefficient with (1 - t) / (1 + t), t = pi fc / (8 fs): past t = sqrt(2) - 1
  // the coefficient falls again, at t = 1 it is zero and beyond it negative, where the integrators
  // run away. Holding the cut-off at or below the sample rate (t <= pi / 8) keeps it positive and
  // rising with fc.
  m_rate.maxFc = kMaxCutoffPerSampleRate * fs;
  m_rate.scale = 1.0 / (2.0 * m_VT);
}

namespace {

[[gnu::always_inline]] inline double limitedAbove(double ax, double r) { return kFastTanhLimit < ax ? 1.0 : r; }
[[gnu::always_inline]] inline Vec limitedAbove(Vec ax, Vec r) { return splat(kFastTanhLimit) < ax ? splat(1.0) : r; }

/// fastTanh's magnitude |fastTanh(x)|, to the bit. The sign is applied by the callers where it is
/// needed: off the chain of dependent operations.
template <class T>
[[gnu::always_inline]] inline T saturatedMagnitude(T x)
{
  const T ax = magnitudeOf(x);
  return limitedAbove(ax, fastTanhMagnitude(ax, x * x)); // a NaN stays NaN
}

/// The same for arguments known to lie within +-1e30, where fastTanh needs no limit. The stage
/// voltages are such: each step moves a voltage by at most 4 h g (below 1 at any rate, since the
/// cut-off is held at the sample rate), and the stages pull back towards their inputs' saturated
/// values, so they stay within a few units.
template <class T>
[[gnu::always_inline]] inline T boundedSaturatedMagnitude(T x)
{
  return fastTanhMagnitude(magnitudeOf(x), x * x);
}

/// One sample's coefficients of filter A, for one filter (T = double) or a lane of filters.
template <class T>
struct CoefficientsA {
  T in;  // drive * x / 2VT
  T k;   // feedback / 2VT
  T g;   // stage gain
  T hg;  // h * g
  T hgs; // h * g / 2VT
  T khg; // the feedback's share of the last stage's drive: k * h * g / 2VT
};

// The feedback is kept within +-1e300 before it is scaled by 1 / 2VT, which would otherwise take a
// huge resonance input to infinity (and infinity times a silent stage to NaN). Any feedback past
// 1e300 saturates the input the same way.
constexpr double kMaxFeedbackMagnitude = 1e300;

/// The filter's coefficients for a sample, from its clamped controls. h is half the oversampled
/// period, oversampledRate the oversampled sample rate and scale 1 / 2VT.
template <class T>
[[gnu::always_inline]] inline CoefficientsA<T> coefficientsA(T fc, T maxFc, T k, T drivenX, T VT, T h,
                                                             T oversampledRate, T scale)
{
  fc = lesser(fc, maxFc);
  const T t = kPi * fc / oversampledRate;
  CoefficientsA<T> c;
  c.g = 4.0 * kPi * VT * fc * (1.0 - t) / (1.0 + t);
  c.in = drivenX * scale;
  c.k = lesser(greater(k, splatLike(k, -kMaxFeedbackMagnitude)), splatLike(k, kMaxFeedbackMagnitude)) * scale;
  c.hg = h * c.g;
  c.hgs = c.hg * scale;
  c.khg = c.k * c.hg;
  return c;
}

/// Filter A's state: the stage voltages, their previous derivatives and saturated values.
template <class T>
struct StateA {
  T V[4], dV[4], tV[4];
};

// One integration step of the ladder, split in stages so that lanes of several groups can be
// interleaved stage by stage. Each stage is the trapezoidal update
//   V := V + (dV_new + dV_old) h,  dV_new = g (tV_prev - tV)  (stage 0: -g (tanh(input) + tV)),
//   tV := tanh(V / 2VT)
// arranged so that only two operations follow the previous stage's saturated value: everything
// that depends on the old state alone is summed first. A step is a chain through the four
// stages and the feedback into the first; the chain's length is the filter's cost.

// Each stage hands the next one the magnitude of its saturated value and the coefficient hgs with
// the value's sign, so that the sign is applied off the chain: hgs * tanh(u) is computed as
// (hgs * sign(u)) * |tanh(u)|, the same product to the bit.

/// Stage 0: the saturated input with the last stage's feedback, given as the argument of the
/// input saturation (input and feedback scaled by 1 / 2VT).
template <class T>
[[gnu::always_inline]] inline T stageA0(StateA<T>& s, const CoefficientsA<T>& c, T h, T scale, T feedback, T& hgsSigned)
{
  const T driveMagnitude = saturatedMagnitude(feedback);
  const T drive = flipBySign(driveMagnitude, feedback);
  const T settled = (s.V[0] + h * s.dV[0]) - c.hg * s.tV[0];
  s.dV[0] = -c.g * (drive + s.tV[0]);
  s.V[0] = settled - c.hg * drive;
  const T u = settled * scale - flipBySign(c.hgs, feedback) * driveMagnitude;
  const T r = boundedSaturatedMagnitude(u);
  s.tV[0] = flipBySign(r, u);
  hgsSigned = flipBySign(c.hgs, u);
  return r;
}

/// The argument of the input saturation for the state as it stands.
template <class T>
[[gnu::always_inline]] inline T feedbackA(const StateA<T>& s, const CoefficientsA<T>& c)
{
  return c.in + c.k * s.V[3];
}

/// Stage I = 1..3, driven by stage I - 1's saturated value (its magnitude r and hgs with its sign,
/// as the previous stage returned them). Returns this stage's magnitude and updates hgsSigned; the
/// last stage also gives the argument of the next step's input saturation, computed from the same
/// two terms as the stage so that it does not wait for the stage's own sum.
template <int I, class T>
[[gnu::always_inline]] inline T stageA(StateA<T>& s, const CoefficientsA<T>& c, T h, T scale, T r, T& hgsSigned,
                                       T* feedback = nullptr)
{
  const T previous = s.tV[I - 1];
  const T settled = (s.V[I] + h * s.dV[I]) - c.hg * s.tV[I];
  s.dV[I] = c.g * (previous - s.tV[I]);
  s.V[I] = settled + c.hg * previous;
  const T u = settled * scale + hgsSigned * r;
  const T rNext = boundedSaturatedMagnitude(u);
  s.tV[I] = flipBySign(rNext, u);
  if (feedback)
    *feedback = (c.in + c.k * settled) + c.khg * previous;
  hgsSigned = flipBySign(c.hgs, u);
  return rNext;
}

} // namespace

void LadderFilterA::processBlock()
{
  const double h = m_rate.h;
  const double scale = m_rate.scale;
  const ControlInputs inputs = controlInputs();
  StateA<double> s;
  for (int i = 0; i < 4; ++i) {
    s.V[i] = m_V[static_cast<std::size_t>(i)];
    s.dV[i] = m_dV[static_cast<std::size_t>(i)];
    s.tV[i] = m_tV[static_cast<std::size_t>(i)];
  }
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    const Controls in = controls(inputs, m_sampleIndex);
    const CoefficientsA<double> c =
        coefficientsA(in.fc, m_rate.maxFc, in.k, in.drive * in.x, m_VT, h, m_rate.oversampledRate, scale);
    double feedback = feedbackA(s, c);
    for (int32_t step = 0; step < m_oversampling; ++step) {
      double hgsSigned;
      double r = stageA0(s, c, h, scale, feedback, hgsSigned);
      r = stageA<1>(s, c, h, scale, r, hgsSigned);
      r = stageA<2>(s, c, h, scale, r, hgsSigned);
      stageA<3>(s, c, h, scale, r, hgsSigned, &feedback);
    }
    setOutputSample(kOutOut, m_sampleIndex, s.V[3]);
  }
  for (int i = 0; i < 4; ++i) {
    m_V[static_cast<std::size_t>(i)] = s.V[i];
    m_dV[static_cast<std::size_t>(i)] = s.dV[i];
    m_tV[static_cast<std::size_t>(i)] = s.tV[i];
  }
}

/// Up to 4 * Groups filters A side by side, each lane computing exactly what processBlock computes.
template <int Groups>
struct LadderALanes {
  static constexpr int kCount = Groups * kWidth;
  // Samples whose coefficients are computed ahead of the integration: the coefficients depend on
  // the inputs only, and computing them between samples would lengthen each sample's chain.
  static constexpr int32_t kChunk = 16;

  /// Lane values gathered from the filters, in registers (building them through memory stalls
  /// the loads that follow narrow stores).
  template <class Read>
  [[gnu::always_inline]] static inline Vec gather(const LadderFilterA* const* lane, int j, Read read)
  {
    const int l = j * kWidth;
    return Vec{read(*lane[l]), read(*lane[l + 1]), read(*lane[l + 2]), read(*lane[l + 3])};
  }

  [[gnu::always_inline]] static inline void run(LadderFilterA* const* units, int32_t n)
  {
    const int32_t length = units[0]->blockLength();
    const int32_t steps = units[0]->m_oversampling;
    // Unused lanes compute the first filter's samples again, and nothing of them is kept.
    const LadderFilterA* lane[kCount];
    LadderFilterA::ControlInputs inputs[kCount];
    double* out[kCount] = {};
    for (int l = 0; l < kCount; ++l) {
      lane[l] = units[l < n ? l : 0];
      inputs[l] = lane[l]->controlInputs();
      if (l < n)
        out[l] = units[l]->outputData(LadderFilterBase::kOutOut);
    }

    // Each filter keeps its stage values and rate constants in rows of four; four filters' rows
    // transposed are the lanes.
    auto columns = [&](int j, auto row, Vec(&out)[4]) {
      for (int l = 0; l < kWidth; ++l)
        out[l] = load(row(*lane[j * kWidth + l]));
      transpose(out);
    };
    StateA<Vec> S[Groups];
    Vec hL[Groups], scaleL[Groups], VTL[Groups], osFsL[Groups], maxFcL[Groups];
    for (int j = 0; j < Groups; ++j) {
      columns(
          j, [](const LadderFilterA& f) { return f.m_V.data(); }, S[j].V);
      columns(
          j, [](const LadderFilterA& f) { return f.m_dV.data(); }, S[j].dV);
      columns(
          j, [](const LadderFilterA& f) { return f.m_tV.data(); }, S[j].tV);
      Vec rate[4];
      columns(
          j, [](const LadderFilterA& f) { return reinterpret_cast<const double*>(&f.m_rate); }, rate);
      hL[j] = rate[0];
      osFsL[j] = rate[1];
      maxFcL[j] = rate[2];
      scaleL[j] = rate[3];
      VTL[j] = gather(lane, j, [](const LadderFilterA& f) { return f.m_VT; });
    }

    CoefficientsA<Vec> C[kChunk][Groups];
    for (int32_t first = 0; first < length; first += kChunk) {
      const int32_t count = std::min(kChunk, length - first);
      for (int32_t i = 0; i < count; ++i) {
        LadderFilterA::Controls c[kCount];
        for (int l = 0; l < kCount; ++l)
          c[l] = lane[l]->controls(inputs[l], first + i);
#pragma GCC unroll 4
        for (int j = 0; j < Groups; ++j) {
          const LadderFilterA::Controls* g = c + j * kWidth;
          C[i][j] =
              coefficientsA(Vec{g[0].fc, g[1].fc, g[2].fc, g[3].fc}, maxFcL[j], Vec{g[0].k, g[1].k, g[2].k, g[3].k},
                            Vec{g[0].drive * g[0].x, g[1].drive * g[1].x, g[2].drive * g[2].x, g[3].drive * g[3].x},
                            VTL[j], hL[j], osFsL[j], scaleL[j]);
        }
      }
      for (int32_t i = 0; i < count; ++i) {
        const CoefficientsA<Vec>* Ci = C[i];
        Vec feedback[Groups];
#pragma GCC unroll 4
        for (int j = 0; j < Groups; ++j)
          feedback[j] = feedbackA(S[j], Ci[j]);
        for (int32_t step = 0; step < steps; ++step) {
          // Stage by stage across the groups, so that their independent chains overlap.
          Vec r[Groups], hgsSigned[Groups];
#pragma GCC unroll 4
          for (int j = 0; j < Groups; ++j)
            r[j] = stageA0(S[j], Ci[j], hL[j], scaleL[j], feedback[j], hgsSigned[j]);
#pragma GCC unroll 4
          for (int j = 0; j < Groups; ++j)
            r[j] = stageA<1>(S[j], Ci[j], hL[j], scaleL[j], r[j], hgsSigned[j]);
#pragma GCC unroll 4
          for (int j = 0; j < Groups; ++j)
            r[j] = stageA<2>(S[j], Ci[j], hL[j], scaleL[j], r[j], hgsSigned[j]);
#pragma GCC unroll 4
          for (int j = 0; j < Groups; ++j)
            stageA<3>(S[j], Ci[j], hL[j], scaleL[j], r[j], hgsSigned[j], &feedback[j]);
        }
        alignas(32) double outNow[kCount];
        for (int j = 0; j < Groups; ++j)
          store(&outNow[j * kWidth], S[j].V[3]);
        for (int l = 0; l < n; ++l)
          out[l][first + i] = outNow[l];
      }
    }

    for (int j = 0; j < Groups; ++j) {
      transpose(S[j].V);
      transpose(S[j].dV);
      transpose(S[j].tV);
      for (int l = 0; l < kWidth && j * kWidth + l < n; ++l) {
        LadderFilterA& f = *units[j * kWidth + l];
        store(f.m_V.data(), S[j].V[l]);
        store(f.m_dV.data(), S[j].dV[l]);
        store(f.m_tV.data(), S[j].tV[l]);
      }
    }
    for (int l = 0; l < n; ++l) {
      LadderFilterA& f = *units[l];
      f.m_sampleIndex = length;
    }
  }
};

namespace {

// One copy of the lanes for each instruction set. The AVX-512 copy runs the same 256-bit lanes but
// has 32 vector registers, where the AVX2 copy spills the filters' state. (Vec of eight in 512-bit
// vectors ran slower here than two groups of four: they wait on longer divisions.)
template <int Groups>
void runLadderALanes(LadderFilterA* const* units, int32_t n)
{
  LadderALanes<Groups>::run(units, n);
}

template <int Groups>
__attribute__((target("avx2"))) void runLadderALanesAvx2(LadderFilterA* const* units, int32_t n)
{
  LadderALanes<Groups>::run(units, n);
}

template <int Groups>
__attribute__((target("avx512f,avx512vl"))) void runLadderALanesAvx512(LadderFilterA* const* units, int32_t n)
{
  LadderALanes<Groups>::run(units, n);
}

using RunLanes = void (*)(LadderFilterA* const*, int32_t);

/// The copies for the active instruction set, by the number of groups of four filters less one.
const RunLanes* lanesForThisProcessor()
{
  static constexpr RunLanes kGeneric[4] = {runLadderALanes<1>, runLadderALanes<2>, runLadderALanes<3>,
                                           runLadderALanes<4>};
  static constexpr RunLanes kAvx2[4] = {runLadderALanesAvx2<1>, runLadderALanesAvx2<2>, runLadderALanesAvx2<3>,
                                        runLadderALanesAvx2<4>};
  static constexpr RunLanes kAvx512[4] = {runLadderALanesAvx512<1>, runLadderALanesAvx512<2>, runLadderALanesAvx512<3>,
                                          runLadderALanesAvx512<4>};
  switch (activeInstructionSet()) {
  case InstructionSet::Avx512: return kAvx512;
  case InstructionSet::Avx2: return kAvx2;
  case InstructionSet::Generic: break;
  }
  return kGeneric;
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
    lanesForThisProcessor()[(n + kWidth - 1) / kWidth - 1](lanes.data(), n);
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
  const ControlInputs inputs = controlInputs();
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    const Controls c = controls(inputs, m_sampleIndex);
    // The coefficient is computed for the plain sample rate while the update below runs eight
    // times per sample, so the response sits near eight times "fc".
    const double g = std::tan(std::min(c.fc * m_stages[0].piOverFs, kMaxWarpAngle));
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
    setOutputSample(kOutOut, m_sampleIndex, y);
  }
}

} // namespace syn
