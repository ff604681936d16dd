#pragma once
// Small unit types for exercising the engine core without the registered unit types.
#include <string>
#include <vector>

#include "engine/Unit.h"

namespace syn::test {

/// Counts notifications; sounds while its key is down; out = in0 + in1 + param "level".
class ProbeUnit : public Unit {
public:
  static constexpr const char* kClassName = "ProbeUnit";
  explicit ProbeUnit(const std::string& name) : Unit(name)
  {
    defineParameter(ParameterRecord("level", -10.0, 10.0, 0.0, ParameterRecord::None, 0));
    defineInput("a", 0.0);
    defineInput("b", 0.0);
    defineOutput("out");
  }
  void clearState() override { ++clears; }
  std::string className() const override { return kClassName; }
  Unit* makeInstance() const override { return new ProbeUnit(name()); }
  void paramChanged(int32_t id) override { paramIds.push_back(id); }
  void sampleRateChanged() override { ++rateChanges; }
  void tempoChanged() override { ++tempoChanges; }
  void noteStarted() override { ++starts; }
  void noteEnded() override { ++ends; }
  void controlChanged(int32_t c, double v) override
  {
    lastControl = c;
    lastControlValue = v;
  }
  void pitchBendChanged(double b) override { lastBend = b; }
  void inputAttached(int32_t id) override { ++attaches; }
  void inputDetached(int32_t id) override { ++detaches; }
  void processBlock() override
  {
    ++blocks;
    for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex)
      setOutputSample(0, m_sampleIndex,
                      inputSample(0, m_sampleIndex) + inputSample(1, m_sampleIndex) + param(0).value());
  }

  int clears = 0, rateChanges = 0, tempoChanges = 0, starts = 0, ends = 0, attaches = 0, detaches = 0, blocks = 0;
  int lastControl = -1;
  double lastControlValue = -1.0, lastBend = -2.0;
  std::vector<int32_t> paramIds;
};

/// Emits a ramp that continues across blocks: sample n of the stream is n + 1.
class RampUnit : public Unit {
public:
  static constexpr const char* kClassName = "RampUnit";
  explicit RampUnit(const std::string& name) : Unit(name) { defineOutput("out"); }
  void clearState() override { m_count = 0; }
  std::string className() const override { return kClassName; }
  Unit* makeInstance() const override { return new RampUnit(name()); }
  void processBlock() override
  {
    for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex)
      setOutputSample(0, m_sampleIndex, ++m_count);
  }

private:
  double m_count = 0;
};

/// An input-only unit, like an oscilloscope: a root of the processing order.
class SinkUnit : public Unit {
public:
  static constexpr const char* kClassName = "SinkUnit";
  explicit SinkUnit(const std::string& name) : Unit(name) { defineInput("in", 0.0); }
  void clearState() override {}
  std::string className() const override { return kClassName; }
  Unit* makeInstance() const override { return new SinkUnit(name()); }
  void processBlock() override { ++blocks; }
  int blocks = 0;
};

} // namespace syn::test
