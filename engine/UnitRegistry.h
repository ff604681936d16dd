#pragma once
// The registry of unit types: one prototype per class, copied to make the units that documents and
// the editor ask for.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/Unit.h"

namespace syn {

/// One registered unit type.
struct PrototypeRecord {
  uint64_t classId = 0;
  std::string group;
  std::string name;
  std::unique_ptr<Unit> prototype;
  int32_t buildCount = 0;
  std::size_t objectSize = 0;
};

/// The process-wide registry of unit types: makes new units as copies of the prototypes.
class PrototypeRegistry {
public:
  static PrototypeRegistry& instance();

  /// Registers a type; only the first registration of a class id takes effect.
  void add(std::unique_ptr<Unit> prototype, const std::string& group, std::size_t objectSize);

  /// A new unit of the class, owned by the caller, or null for a class id that is not registered.
  Unit* instantiate(uint64_t classId, const std::string& name = "");
  std::string prototypeName(uint64_t classId) const;
  bool hasClassId(uint64_t classId) const { return m_index.count(classId) != 0; }
  uint64_t classIdFor(const std::string& group, const std::string& name) const;
  std::vector<std::string> namesInGroup(const std::string& group) const;
  const std::vector<std::string>& groups() const { return m_groups; }
  void resetBuildCounts();
  const std::vector<PrototypeRecord>& records() const { return m_records; }

private:
  PrototypeRegistry() = default;
  const PrototypeRecord& recordFor(uint64_t classId) const;

  std::vector<PrototypeRecord> m_records;
  std::vector<std::string> m_groups;
  std::unordered_map<uint64_t, int32_t> m_index;
};

template <typename T>
void registerUnitPrototype(const std::string& group, const std::string& name)
{
  PrototypeRegistry::instance().add(std::make_unique<T>(name), group, sizeof(T));
}

/// Registers every unit type, in the order the editor lists them.
void registerUnitPrototypes();

/// Types defined outside the engine (the editor's oscilloscope) register through this hook, which
/// runs in their place in the order: after the MIDI units, before the circuit's own types.
void setExtraUnitRegistrations(std::function<void()> hook);
void registerExtraUnitPrototypes();

} // namespace syn
