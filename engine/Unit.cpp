/*
 * Common behaviour of processing units: named parameters and ports, the playing context (sample
 * rate, tempo, note, block length), input connections and duplication. The setters store the new
 * context first and then call a hook, so hooks read up-to-date fields. A parameter reports its
 * changes to the unit that defined it. PassthroughUnit is a simple unit that copies inputs to
 * outputs.
 */
#include "engine/Unit.h"

#include <algorithm>

namespace syn {

uint64_t fnv1a64(const std::string& text) { return fnv1a64(text.c_str()); }

// The id depends on the class name alone, so renaming a class changes the id that documents store.
uint64_t classIdOf(const Unit& unit) { return fnv1a64(unit.className()); }

Unit::Unit(const std::string& name) : m_name(name) {}

Unit::~Unit() = default;

void Unit::resizeBlock(int32_t blockLength)
{
  m_blockLength = blockLength;
  // New samples are zero; samples already within the new length are kept.
  for (int32_t k = 0; k < m_outputs.size(); ++k)
    m_outputs[m_outputs.idAt(k)].samples.resize(static_cast<std::size_t>(blockLength), 0.0);
}

bool Unit::defineParameter(const ParameterRecord& param, int32_t id)
{
  // Names must be unique, since copyFrom matches parameters by name.
  if (m_parameters.indexOf(param.name()) >= 0)
    return false;
  if (!m_parameters.add(id, param, param.name()))
    return false;
  // Applied to the table's own copy, not to the caller's param, so later changes to that copy
  // reach this unit.
  m_parameters[id].setId(id).setListener(this);
  return true;
}

int32_t Unit::defineParameter(const ParameterRecord& param)
{
  const int32_t id = m_parameters.firstFree();
  if (id < 0 || !defineParameter(param, id))
    return -1;
  return id;
}

int32_t Unit::defineInput(const std::string& name, double defaultValue)
{
  const int32_t id = m_inputs.firstFree();
  if (id < 0 || !defineInput(id, name, defaultValue))
    return -1;
  return id;
}

bool Unit::defineInput(int32_t id, const std::string& name, double defaultValue)
{
  if (m_inputs.indexOf(name) >= 0)
    return false;
  InputRecord record;
  record.defaultValue = defaultValue;
  return m_inputs.add(id, record, name);
}

int32_t Unit::defineOutput(const std::string& name)
{
  const int32_t id = m_outputs.firstFree();
  if (id < 0 || !defineOutput(id, name))
    return -1;
  return id;
}

bool Unit::defineOutput(int32_t id, const std::string& name)
{
  if (m_outputs.indexOf(name) >= 0)
    return false;
  OutputPort port;
  // Sized at once, so an output defined after resizeBlock already has a full block.
  port.samples.assign(static_cast<std::size_t>(m_blockLength), 0.0);
  return m_outputs.add(id, port, name);
}

void Unit::processBlocks(Unit* const* units, int32_t count)
{
  for (int32_t i = 0; i < count; ++i)
    units[i]->processBlock();
}

void Unit::setSampleRate(double sampleRate)
{
  m_sampleRate = sampleRate;
  // State is cleared before the hook, so whatever sampleRateChanged sets up is not wiped by it.
  clearState();
  sampleRateChanged();
}

void Unit::setTempo(double tempo)
{
  m_tempo = tempo;
  tempoChanged();
}

void Unit::noteOn(int32_t note, int32_t velocity)
{
  m_note = note;
  m_velocity = velocity;
  m_keyDown = true;
  noteStarted();
}

// m_note and m_velocity keep their last values, so they can still be read after release.
void Unit::noteOff()
{
  m_keyDown = false;
  noteEnded();
}

void Unit::connectInput(int32_t inputId, const Buffer* source)
{
  m_inputs[inputId].source = source;
  // m_connectedInputs has one bit per input id: id 3 is bit value 8. Ids must stay below 32 for
  // the shift to be valid, and the mask must change together with source.
  if (source)
    m_connectedInputs |= 1u << inputId;
  else
    m_connectedInputs &= ~(1u << inputId);
  inputAttached(inputId);
}

bool Unit::disconnectInput(int32_t inputId)
{
  const bool had = m_inputs[inputId].source != nullptr;
  m_inputs[inputId].source = nullptr;
  m_connectedInputs &= ~(1u << inputId);
  // The hook runs only if a source was attached, so disconnecting twice notifies once.
  if (had)
    inputDetached(inputId);
  return had;
}

void Unit::zeroOutputs()
{
  for (int32_t k = 0; k < m_outputs.size(); ++k) {
    OutputPort& port = m_outputs[m_outputs.idAt(k)];
    std::fill(port.samples.begin(), port.samples.end(), 0.0);
  }
}

// Both units should have the same parameter names; a parameter the other unit lacks keeps its
// value. Note fields are copied directly, so noteStarted does not run.
void Unit::copyFrom(const Unit& other)
{
  m_name = other.m_name;
  m_note = other.m_note;
  m_velocity = other.m_velocity;
  m_keyDown = other.m_keyDown;
  // Rate, tempo and block length come before the parameters, so paramChanged calls caused by the
  // loop below see the final context.
  setSampleRate(other.m_sampleRate);
  setTempo(other.m_tempo);
  resizeBlock(other.m_blockLength);
  for (int32_t k = 0; k < m_parameters.size(); ++k) {
    const int32_t id = m_parameters.idAt(k);
    const int32_t otherId = other.m_parameters.indexOf(m_parameters.nameOf(id));
    if (otherId >= 0)
      m_parameters[id].parseValueText(other.m_parameters[otherId].valueText());
  }
}

// Returns a raw pointer that this unit does not keep, so the caller must manage its lifetime.
Unit* Unit::duplicate() const
{
  Unit* copy = makeInstance();
  copy->copyFrom(*this);
  return copy;
}

void PassthroughUnit::processBlock()
{
  // A pass-through with more inputs than outputs has nowhere to put the extra inputs.
  const int32_t count = std::min(numInputs(), numOutputs());
  const int32_t length = blockLength();
  for (int32_t i = 0; i < count; ++i) {
    const InputSamples in = inputSamples(i);
    double* out = outputData(i);
    for (int32_t k = 0; k < length; ++k)
      out[k] = in[k];
  }
  // Leaves the index at the end of the block, as the loops have covered all its samples.
  m_sampleIndex = length;
}

void PassthroughUnit::processBlocks(Unit* const* units, int32_t count) { processEach<PassthroughUnit>(units, count); }

} // namespace syn
