#pragma once
// The unit, base of every signal-processing element: its parameters, its input and output ports and
// the buffers they read; also the pass-through units that carry a circuit's own inputs and outputs.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/FixedNamedTable.h"
#include "engine/Parameter.h"

namespace syn {

class Circuit;

/// A block of samples that an input can read.
class Buffer {
public:
  virtual ~Buffer() = default;
  virtual const double* data() const = 0;
  /// The same pointer as data(). Inputs read their sources once per block and voice, so the
  /// engine's own buffer types answer without a virtual call; any other buffer goes through data().
  inline const double* sampleData() const;

protected:
  enum class Kind : uint8_t { Other, Port, View };
  Buffer() = default;
  explicit Buffer(Kind kind) : m_kind(kind) {}
  Buffer(const Buffer&) = default;
  Buffer& operator=(const Buffer&) = default;

private:
  Kind m_kind = Kind::Other;
};

/// An output port: owns one block of samples.
struct OutputPort final : public Buffer {
  OutputPort() : Buffer(Kind::Port) {}
  OutputPort(const OutputPort& other) : Buffer(Kind::Port), external(other.external), samples(other.samples) {}
  OutputPort& operator=(const OutputPort& other)
  {
    external = other.external;
    samples = other.samples;
    return *this;
  }

  const double* data() const override { return external ? external : samples.data(); }
  double* writableData() { return external ? external : samples.data(); }

  double* external = nullptr;
  std::vector<double> samples;
};

/// A view of samples owned by someone else (the host's input channels).
class ReadOnlyBuffer final : public Buffer {
public:
  ReadOnlyBuffer() : Buffer(Kind::View) {}
  explicit ReadOnlyBuffer(const double* samples) : Buffer(Kind::View), m_samples(samples) {}
  const double* data() const override { return m_samples; }
  void setData(const double* samples) { m_samples = samples; }

private:
  const double* m_samples = nullptr;
};

inline const double* Buffer::sampleData() const
{
  switch (m_kind) {
  case Kind::Port: return static_cast<const OutputPort*>(this)->OutputPort::data();
  case Kind::View: return static_cast<const ReadOnlyBuffer*>(this)->ReadOnlyBuffer::data();
  default: return data();
  }
}

/// One input of a unit: its source buffer (not owned), or its default value.
struct InputRecord {
  double defaultValue = 0.0;
  const Buffer* source = nullptr;
};

/// 64-bit FNV-1a over the bytes of a class name.
constexpr uint64_t fnv1a64(const char* text)
{
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (; *text; ++text) {
    hash ^= static_cast<uint8_t>(*text);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}
uint64_t fnv1a64(const std::string& text);

/// Abstract base of every signal-processing element.
class Unit {
public:
  static constexpr int kMaxParameters = 16;
  static constexpr int kMaxInputs = 8;
  static constexpr int kMaxOutputs = 8;
  static constexpr double kDefaultSampleRate = 44100.0;
  static constexpr double kDefaultTempo = 120.0;

  using ParameterTable = FixedNamedTable<ParameterRecord, kMaxParameters>;
  using OutputTable = FixedNamedTable<OutputPort, kMaxOutputs>;
  using InputTable = FixedNamedTable<InputRecord, kMaxInputs>;

  explicit Unit(const std::string& name);
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;
  virtual ~Unit();

  // Virtual operations, in slot order.
  virtual void clearState() = 0;
  virtual void resizeBlock(int32_t blockLength);
  virtual bool isSounding() const { return m_keyDown; }
  virtual nlohmann::json& writeJson(nlohmann::json& out) const;
  virtual Unit* readJson(const nlohmann::json& in) { return this; }
  virtual std::string className() const = 0;
  virtual void paramChanged(int32_t paramId) {}
  virtual void sampleRateChanged() {}
  virtual void tempoChanged() {}
  virtual void noteStarted() {}
  virtual void noteEnded() {}
  virtual void controlChanged(int32_t controller, double value) {}
  virtual void pitchBendChanged(double bend) {}
  virtual void inputAttached(int32_t inputId) {}
  virtual void inputDetached(int32_t inputId) {}
  virtual void processBlock() = 0;
  virtual Unit* makeInstance() const = 0;
  /// Runs processBlock on each of `count` units of this unit's class and block length (the same
  /// unit in several voices). A type whose samples are long chains of dependent steps may process
  /// the units side by side; the results are exactly those of one processBlock each.
  virtual void processBlocks(Unit* const* units, int32_t count);

  // Definition operations. Each unit type names the ids it defines as nested constants, in the
  // order of their ids: `enum Param { kParam<Name> }`, `enum Input { kIn<Name> }` and
  // `enum Output { kOut<Name> }`. The ids never change: saved documents address ports and
  // parameters by them.
  bool defineParameter(const ParameterRecord& param, int32_t id);
  int32_t defineParameter(const ParameterRecord& param);
  int32_t defineInput(const std::string& name, double defaultValue);
  bool defineInput(int32_t id, const std::string& name, double defaultValue);
  int32_t defineOutput(const std::string& name);
  bool defineOutput(int32_t id, const std::string& name);

  // State changes.
  void setSampleRate(double sampleRate);
  void setTempo(double tempo);
  void noteOn(int32_t note, int32_t velocity);
  void noteOff();
  void setName(const std::string& name) { m_name = name; }
  void setParent(Circuit* parent) { m_parent = parent; }
  void connectInput(int32_t inputId, const Buffer* source);
  bool disconnectInput(int32_t inputId);

  // Sample access.
  double inputSample(int32_t inputId, int32_t sample) const
  {
    const InputRecord& in = m_inputs[inputId];
    return in.source ? in.source->sampleData()[sample] : in.defaultValue;
  }

  /// One input's samples for the current block: reads what inputSample reads, with the source's
  /// storage looked up once instead of at every sample.
  class InputSamples {
  public:
    InputSamples() = default;
    double operator[](int32_t sample) const { return m_data ? m_data[sample] : m_value; }

  private:
    friend class Unit;
    InputSamples(const double* data, double value) : m_data(data), m_value(value) {}
    // Left uninitialised by the default constructor: arrays of readers are filled before use.
    const double* m_data;
    double m_value;
  };
  InputSamples inputSamples(int32_t inputId) const
  {
    const InputRecord& in = m_inputs[inputId];
    return in.source ? InputSamples(in.source->sampleData(), 0.0) : InputSamples(nullptr, in.defaultValue);
  }
  double outputSample(int32_t outputId, int32_t sample) const { return m_outputs[outputId].OutputPort::data()[sample]; }

  // Readers.
  const std::string& name() const { return m_name; }
  Circuit* parent() const { return m_parent; }
  double sampleRate() const { return m_sampleRate; }
  double tempo() const { return m_tempo; }
  int32_t blockLength() const { return m_blockLength; }
  int32_t note() const { return m_note; }
  int32_t velocity() const { return m_velocity; }
  bool keyDown() const { return m_keyDown; }
  const ParameterTable& parameters() const { return m_parameters; }
  ParameterTable& parameters() { return m_parameters; }
  const OutputTable& outputs() const { return m_outputs; }
  const InputTable& inputs() const { return m_inputs; }
  int32_t numParams() const { return m_parameters.size(); }
  int32_t numInputs() const { return m_inputs.size(); }
  int32_t numOutputs() const { return m_outputs.size(); }
  ParameterRecord& param(int32_t id) { return m_parameters[id]; }
  const ParameterRecord& param(int32_t id) const { return m_parameters[id]; }
  const Buffer* inputSource(int32_t inputId) const { return m_inputs[inputId].source; }
  bool isInputConnected(int32_t inputId) const { return m_inputs[inputId].source != nullptr; }
  /// Bit i set while input i has a source: lets a unit visit only its connected inputs.
  uint32_t connectedInputs() const { return m_connectedInputs; }
  const OutputPort& outputPort(int32_t outputId) const { return m_outputs[outputId]; }
  OutputPort& outputPort(int32_t outputId) { return m_outputs[outputId]; }

  /// Sets every used output's samples to zero.
  void zeroOutputs();

  /// Name, note state, rate, tempo, block length and parameter values (through their text).
  void copyFrom(const Unit& other);
  Unit* duplicate() const;

protected:
  /// Writable samples of an output (for processBlock).
  double* outputData(int32_t outputId) { return m_outputs[outputId].writableData(); }
  void setOutputSample(int32_t outputId, int32_t sample, double value)
  {
    m_outputs[outputId].writableData()[sample] = value;
  }
  InputRecord& inputRecord(int32_t inputId) { return m_inputs[inputId]; }
  void setNoteState(int32_t note, int32_t velocity, bool keyDown)
  {
    m_note = note;
    m_velocity = velocity;
    m_keyDown = keyDown;
  }
  void storeSampleRate(double rate) { m_sampleRate = rate; }
  void storeTempo(double tempo) { m_tempo = tempo; }

  /// processBlocks for a class whose processBlock costs little next to the virtual call that
  /// reaches it: the class's own processBlock on each unit, called directly. Only for classes
  /// whose processBlock is final, since every unit handed over is of the caller's class.
  template <typename T>
  static void processEach(Unit* const* units, int32_t count)
  {
    for (int32_t i = 0; i < count; ++i)
      static_cast<T*>(units[i])->T::processBlock();
  }

  int32_t m_sampleIndex = 0;

private:
  // What processBlock reads at every call comes first, so that a call touches few cache lines
  // beyond the parameters it reads; names and the parameter table, read mostly by the editor
  // and the documents, come last.
  int32_t m_blockLength = 1;
  uint32_t m_connectedInputs = 0;
  int32_t m_note = 0;
  int32_t m_velocity = 0;
  bool m_keyDown = false;
  Circuit* m_parent = nullptr;
  double m_sampleRate = kDefaultSampleRate;
  double m_tempo = kDefaultTempo;
  InputTable m_inputs;
  OutputTable m_outputs;
  std::string m_name;
  ParameterTable m_parameters;

  friend class Circuit;
};

/// The class id of a unit: 64-bit FNV-1a of its class name.
uint64_t classIdOf(const Unit& unit);

/// The class id of a class known at compile time, from its literal class name.
template <typename T>
uint64_t staticClassId()
{
  static const uint64_t id = fnv1a64(T::kClassName);
  return id;
}

/// Copies each input to the output of the same position.
class PassthroughUnit : public Unit {
public:
  using Unit::Unit;
  void processBlock() final;
  void processBlocks(Unit* const* units, int32_t count) override;
};

class InputUnit : public PassthroughUnit {
public:
  static constexpr const char* kClassName = "InputUnit";
  using PassthroughUnit::PassthroughUnit;
  void clearState() override {}
  std::string className() const override { return kClassName; }
  Unit* makeInstance() const override { return new InputUnit(name()); }
};

class OutputUnit : public PassthroughUnit {
public:
  static constexpr const char* kClassName = "OutputUnit";
  using PassthroughUnit::PassthroughUnit;
  void clearState() override {}
  std::string className() const override { return kClassName; }
  Unit* makeInstance() const override { return new OutputUnit(name()); }
};

} // namespace syn
