/*
 * Holds one prototype object per unit class and builds new units from it. Registration fills a
 * list of records, an index from class id to list position, and a list of group names in order of
 * first appearance. Building a unit finds the record by class id, asks the prototype for a fresh
 * instance, copies the prototype's state into it and then names it. Registration takes no lock, so
 * it has to be finished before threads start building units.
 */
#include "engine/UnitRegistry.h"

#include <algorithm>
#include <stdexcept>

#include "engine/Circuit.h"
#include "engine/units/ADSREnvelope.h"
#include "engine/units/ArithmeticUnits.h"
#include "engine/units/BasicOscillators.h"
#include "engine/units/Delays.h"
#include "engine/units/FormantOscillators.h"
#include "engine/units/LadderFilters.h"
#include "engine/units/MidiUnits.h"
#include "engine/units/NoiseUnit.h"
#include "engine/units/OnePoleFilters.h"
#include "engine/units/OscilloscopeUnit.h"
#include "engine/units/StateVariableFilters.h"

namespace syn {

PrototypeRegistry& PrototypeRegistry::instance()
{
  static PrototypeRegistry registry;
  return registry;
}

// Takes ownership of the prototype. If its class id is already present, the new prototype is
// destroyed on return and the first record stays.
void PrototypeRegistry::add(std::unique_ptr<Unit> prototype, const std::string& group, std::size_t objectSize)
{
  const uint64_t classId = classIdOf(*prototype);
  if (m_index.count(classId))
    return;
  PrototypeRecord record;
  record.classId = classId;
  record.group = group;
  // The name is read before the next line moves the prototype away and leaves the pointer null.
  record.name = prototype->name();
  record.prototype = std::move(prototype);
  record.objectSize = objectSize;
  // The size before the push is the position the new record will get: 0 for the first, 1 for the
  // second.
  m_index[classId] = static_cast<int32_t>(m_records.size());
  m_records.push_back(std::move(record));
  // An empty group is left out of the group list, though its record is still stored.
  if (!group.empty() && std::find(m_groups.begin(), m_groups.end(), group) == m_groups.end())
    m_groups.push_back(group);
}

// Scans the records and throws for an unknown id, so the public callers test hasClassId first. A
// later add may reallocate the list and invalidate the returned reference.
const PrototypeRecord& PrototypeRegistry::recordFor(uint64_t classId) const
{
  for (const PrototypeRecord& record : m_records)
    if (record.classId == classId)
      return record;
  throw std::runtime_error("Prototype not found.");
}

Unit* PrototypeRegistry::instantiate(uint64_t classId, const std::string& name)
{
  if (!hasClassId(classId))
    return nullptr;
  PrototypeRecord& record = const_cast<PrototypeRecord&>(recordFor(classId));
  Unit* unit = record.prototype->makeInstance();
  unit->copyFrom(*record.prototype);
  // Several plug-ins' threads may build units at once; nothing reads the count.
  __atomic_fetch_add(&record.buildCount, 1, __ATOMIC_RELAXED);
  // Must follow copyFrom, which copies the prototype's name too. An empty name gives the
  // registered one, such as "basic".
  unit->setName(name.empty() ? prototypeName(classIdOf(*unit)) : name);
  return unit;
}

std::string PrototypeRegistry::prototypeName(uint64_t classId) const
{
  if (!hasClassId(classId))
    return "";
  return recordFor(classId).name;
}

// Returns the first match in registration order, or 0 if there is none.
uint64_t PrototypeRegistry::classIdFor(const std::string& group, const std::string& name) const
{
  for (const PrototypeRecord& record : m_records)
    if (record.group == group && record.name == name)
      return record.classId;
  return 0;
}

// Names come in registration order; an unknown group gives an empty list, while "" gives
// "circuit", "in" and "out".
std::vector<std::string> PrototypeRegistry::namesInGroup(const std::string& group) const
{
  std::vector<std::string> names;
  for (const PrototypeRecord& record : m_records)
    if (record.group == group)
      names.push_back(record.name);
  return names;
}

void PrototypeRegistry::resetBuildCounts()
{
  for (PrototypeRecord& record : m_records)
    __atomic_store_n(&record.buildCount, 0, __ATOMIC_RELAXED);
}

// Call order sets the order of groups and of names within them. Running it again adds nothing,
// because each class id is already indexed.
void registerUnitPrototypes()
{
  registerUnitPrototype<BasicOscillatorUnit>("Oscillators", "basic");
  registerUnitPrototype<TalvoOscillator>("Oscillators", "talvo");
  registerUnitPrototype<FormantOscillator>("Oscillators", "fmt");
  registerUnitPrototype<NoiseUnit>("Oscillators", "noise");
  registerUnitPrototype<ADSREnvelope>("Modulators", "ADSR");
  registerUnitPrototype<LFOOscillatorUnit>("Modulators", "LFO");
  registerUnitPrototype<StateVariableFilter>("Filters", "SVF");
  registerUnitPrototype<TrapStateVariableFilter>("Filters", "TSVF");
  registerUnitPrototype<LadderFilterA>("Filters", "ldrA");
  registerUnitPrototype<LadderFilterB>("Filters", "ldrB");
  registerUnitPrototype<OnePoleLPUnit>("Filters", "1P");
  registerUnitPrototype<FollowerUnit>("Filters", "follow");
  registerUnitPrototype<DCRemoverUnit>("Filters", "DC");
  registerUnitPrototype<SummerUnit>("Math", "sum");
  registerUnitPrototype<GainUnit>("Math", "gain");
  registerUnitPrototype<LerpUnit>("Math", "affine");
  registerUnitPrototype<RectifierUnit>("Math", "rect");
  registerUnitPrototype<QuantizerUnit>("Math", "quant");
  registerUnitPrototype<PanningUnit>("Math", "pan");
  registerUnitPrototype<SwitchUnit>("Math", "cmp");
  registerUnitPrototype<ConstantUnit>("Math", "const");
  registerUnitPrototype<MemoryUnit>("Delays", "z^-1");
  registerUnitPrototype<VariableMemoryUnit>("Delays", "z^-t");
  registerUnitPrototype<SampleAndHoldUnit>("Processors", "S&H");
  registerUnitPrototype<TanhUnit>("Processors", "tanh");
  registerUnitPrototype<PitchToFreqUnit>("Converters", "p2f");
  registerUnitPrototype<FreqToPitchUnit>("Converters", "f2p");
  registerUnitPrototype<GateUnit>("MIDI", "gate");
  registerUnitPrototype<MidiNoteUnit>("MIDI", "pitch");
  registerUnitPrototype<VelocityUnit>("MIDI", "vel");
  registerUnitPrototype<MidiCCUnit>("MIDI", "CC");
  registerUnitPrototype<VoiceIndexUnit>("MIDI", "voice");
  registerUnitPrototype<synui::OscilloscopeUnit>("Visualizers", "scope");
  registerUnitPrototype<Circuit>("", "circuit");
  registerUnitPrototype<InputUnit>("", "in");
  registerUnitPrototype<OutputUnit>("", "out");
}

} // namespace syn
