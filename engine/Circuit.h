#pragma once
// The circuit: a unit made of units, the connections between their ports and the order in which
// they run, and the lanes that run the voices' copies of one circuit side by side.
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/Unit.h"

namespace syn {

/// A unit that owns other units by id, the connections between their ports and the order
/// in which they run.
class Circuit : public Unit {
public:
  static constexpr const char* kClassName = "Circuit";
  static constexpr int kMaxUnits = 128;

  struct Connection {
    int32_t fromUnit;
    int32_t fromPort;
    int32_t toUnit;
    int32_t toPort;
    bool operator==(const Connection& o) const
    {
      return fromUnit == o.fromUnit && fromPort == o.fromPort && toUnit == o.toUnit && toPort == o.toPort;
    }
  };

  using UnitTable = FixedNamedTable<Unit*, kMaxUnits>;

  /// Circuits with the same order (the sounding voices of one prototype) set out position by
  /// position once, so that running them for many blocks walks none of them again. Valid while
  /// none of the circuits changes its units, connections or block length.
  class Lanes {
  public:
    static constexpr int kMaxCircuits = 16;
    /// False, with nothing prepared, when the circuits are too many or do not share one order.
    bool prepare(Unit* const* circuits, int32_t count);
    /// One block of every prepared circuit: the samples that processBlock on each would give.
    void processBlock() const;

  private:
    // Where each circuit's block leaves: the output unit's samples and the circuit's own.
    struct Delivery {
      int32_t count = 0;
      std::array<const double*, kMaxOutputs> from{};
      std::array<double*, kMaxOutputs> to{};
    };
    int32_t m_count = 0;
    int32_t m_length = 0;
    int32_t m_blockLength = 0;
    std::array<Delivery, kMaxCircuits> m_deliveries{};
    std::array<std::array<Unit*, kMaxCircuits>, kMaxUnits> m_units{};
  };

  explicit Circuit(const std::string& name);
  Circuit(const Circuit& other);
  Circuit& operator=(const Circuit& other);
  ~Circuit() override;

  void clearState() override;
  void resizeBlock(int32_t blockLength) override;
  bool isSounding() const override;
  nlohmann::json& writeJson(nlohmann::json& out) const override;
  Unit* readJson(const nlohmann::json& in) override;
  std::string className() const override { return kClassName; }
  void sampleRateChanged() override;
  void tempoChanged() override;
  void noteStarted() override;
  void noteEnded() override;
  void controlChanged(int32_t controller, double value) override;
  void pitchBendChanged(double bend) override;
  void inputAttached(int32_t inputId) override;
  void inputDetached(int32_t inputId) override;
  void processBlock() override;
  Unit* makeInstance() const override { return new Circuit(*this); }
  /// Circuits with the same units in the same order (the voices of one prototype) run position by
  /// position: each unit together with its counterparts in the other circuits.
  void processBlocks(Unit* const* units, int32_t count) override;

  bool insertUnitAt(Unit* unit, int32_t id);
  int32_t insertUnit(Unit* unit);
  bool deleteUnit(int32_t id);
  bool deleteUnit(const Unit* unit);
  bool link(int32_t fromUnit, int32_t fromPort, int32_t toUnit, int32_t toPort);
  bool unlink(int32_t fromUnit, int32_t fromPort, int32_t toUnit, int32_t toPort);

  Unit* unit(int32_t id) const { return m_units.isUsed(id) ? m_units[id] : nullptr; }
  int32_t unitId(const Unit* unit) const;
  int32_t inputUnitId() const { return unitId(m_inputUnit); }
  int32_t outputUnitId() const { return unitId(m_outputUnit); }
  const UnitTable& units() const { return m_units; }
  const std::vector<Connection>& connections() const { return m_connections; }
  InputUnit* inputUnit() const { return m_inputUnit; }
  OutputUnit* outputUnit() const { return m_outputUnit; }
  double voiceIndexValue() const { return m_voiceIndexValue; }
  void setVoiceIndexValue(double value) { m_voiceIndexValue = value; }
  /// The units that run each block, producers first, ending in null.
  const std::array<Unit*, kMaxUnits + 1>& processingOrder() const { return m_order; }
  /// Whether another circuit runs units of the same classes in the same order.
  bool hasSameOrder(const Circuit& other) const;

private:
  void copyContentsFrom(const Circuit& other);
  void rebuildOrder();
  /// The output unit's samples of this block into the circuit's own outputs.
  void copyOutputs();

  double m_voiceIndexValue = 0.0;
  UnitTable m_units;
  std::vector<Connection> m_connections;
  InputUnit* m_inputUnit = nullptr;
  OutputUnit* m_outputUnit = nullptr;
  // Keyed and ordered by unit id, so that every copy of a circuit runs its units in the same order.
  std::map<int32_t, std::set<int32_t>> m_producers;
  std::map<int32_t, std::set<int32_t>> m_consumers;
  std::array<Unit*, kMaxUnits + 1> m_order{};
  // The class id of each unit in the processing order, and their count.
  std::array<uint64_t, kMaxUnits> m_orderClasses{};
  int32_t m_orderLength = 0;
};

} // namespace syn
