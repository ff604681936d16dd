// The engine's JSON forms of parameters, units and circuits.
#include "engine/EngineJson.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "engine/Circuit.h"
#include "engine/UnitRegistry.h"

namespace syn {

using nlohmann::json;

namespace {

json numberOrNull(double x) { return std::isfinite(x) ? json(x) : json(nullptr); }

/// Reads a number; anything else throws the library's "type must be number, but is ..." error.
double readNumber(const json& j) { return j.get<double>(); }

/// A number read as a 32-bit integer (floating-point truncated); `fallback` when it does not fit.
int32_t readInt32(const json& j, int32_t fallback)
{
  if (j.is_number_integer() && !j.is_number_unsigned()) {
    const int64_t v = j.get<int64_t>();
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()
               ? static_cast<int32_t>(v)
               : fallback;
  }
  if (j.is_number_unsigned()) {
    const uint64_t v = j.get<uint64_t>();
    return v <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ? static_cast<int32_t>(v) : fallback;
  }
  const double d = std::trunc(readNumber(j));
  return d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(d)
                                                                                              : fallback;
}

} // namespace

uint64_t classIdFromJson(const json& j)
{
  if (j.is_number_unsigned())
    return j.get<uint64_t>();
  if (j.is_number_integer())
    return static_cast<uint64_t>(j.get<int64_t>());
  const double d = readNumber(j);
  if (!(d >= 0.0) || d >= 18446744073709551616.0)
    return 0;
  return static_cast<uint64_t>(d);
}

namespace {

bool fitsInt32(double x)
{
  return x >= std::numeric_limits<int32_t>::min() && x <= std::numeric_limits<int32_t>::max();
}

/// Calls f(key, value) for every member of an object; null and an empty array have none; any other
/// value throws the library's "cannot use key() for non-object iterators".
template <typename F>
void forEachMember(const json& j, F f)
{
  if (j.is_null() || (j.is_array() && j.empty()))
    return;
  if (!j.is_object())
    (void)j.begin().key();
  for (auto it = j.begin(); it != j.end(); ++it)
    f(it.key(), it.value());
}

// Depth of circuit documents being read on this thread.
thread_local int t_circuitDepth = 0;

struct DepthGuard {
  DepthGuard() { ++t_circuitDepth; }
  ~DepthGuard() { --t_circuitDepth; }
};

// Units built so far for the outermost document being read on this thread.
thread_local int t_documentDepth = 0;
thread_local int t_unitsBuilt = 0;

struct DocumentGuard {
  DocumentGuard()
  {
    if (t_documentDepth++ == 0)
      t_unitsBuilt = 0;
  }
  ~DocumentGuard() { --t_documentDepth; }
};

} // namespace

json ParameterRecord::writeJson() const
{
  json j;
  j["value"] = valueText();
  j["data_type"] = m_dataType;
  json texts = json::array();
  for (const DisplayText& t : m_displayTexts)
    texts.push_back({{"text", t.text}, {"value", numberOrNull(t.value)}});
  j["display_texts"] = texts;
  j["min"] = numberOrNull(m_min);
  j["max"] = numberOrNull(m_max);
  return j;
}

void ParameterRecord::readJson(const json& p)
{
  parseValueText(p.at("value").get<std::string>());

  // The document's definition is taken only where it fits the unit's own: a saved state comes
  // from a file anyone can send, and bad types, bounds or texts must not break later reads.
  const json& dataType = p.at("data_type");
  readNumber(dataType);
  const int32_t documentType = readInt32(dataType, Null);

  std::vector<DisplayText> texts;
  const json& documentTexts = p.at("display_texts");
  for (const json& e : documentTexts) {
    DisplayText t;
    t.value = readNumber(e.at("value"));
    t.text = e.at("text").get<std::string>();
    texts.push_back(std::move(t));
  }
  const double documentMin = readNumber(p.at("min"));
  const double documentMax = readNumber(p.at("max"));

  const bool discrete = m_dataType == Bool || m_dataType == Enum;
  if (documentType == m_dataType && (!discrete || texts.size() == m_displayTexts.size()))
    m_displayTexts = std::move(texts);
  const bool boundsFit = std::isfinite(documentMin) && std::isfinite(documentMax) && documentMin <= documentMax &&
                         (m_dataType == Double || (fitsInt32(documentMin) && fitsInt32(documentMax)));
  if (!discrete && boundsFit) {
    m_min = documentMin;
    m_max = documentMax;
  }
  setValue(m_value);
}

json& Unit::writeJson(json& out) const
{
  out["name"] = m_name;
  if (m_parameters.size() == 0) {
    out["parameters"] = nullptr;
  } else {
    json params = json::object();
    for (int32_t k = 0; k < m_parameters.size(); ++k) {
      const int32_t id = m_parameters.idAt(k);
      params[std::to_string(id)] = m_parameters[id].writeJson();
    }
    out["parameters"] = params;
  }
  out["class_id"] = classIdOf(*this);
  return out;
}

json& Circuit::writeJson(json& out) const
{
  Unit::writeJson(out);
  json units = json::object();
  for (int32_t k = 0; k < m_units.size(); ++k) {
    const int32_t id = m_units.idAt(k);
    json unitJson;
    units[std::to_string(id)] = m_units[id]->writeJson(unitJson);
  }
  out["units"] = units;
  if (m_connections.empty()) {
    out["connections"] = nullptr;
  } else {
    json connections = json::array();
    for (const Connection& c : m_connections)
      connections.push_back({{"from", {c.fromUnit, c.fromPort}}, {"to", {c.toUnit, c.toPort}}});
    out["connections"] = connections;
  }
  return out;
}

Unit* Circuit::readJson(const json& d)
{
  if (t_circuitDepth >= kMaxCircuitNesting)
    return nullptr;
  DepthGuard depth;

  const int32_t inputId = inputUnitId();
  const int32_t outputId = outputUnitId();
  bool refused = false;
  forEachMember(d.at("units"), [&](const std::string& key, const json& value) {
    if (refused)
      return;
    const int32_t id = std::stoi(key);
    if (id == inputId || id == outputId)
      return;
    std::unique_ptr<Unit> unit(unitFromJson(value));
    if (!unit || !insertUnitAt(unit.get(), id)) {
      refused = true;
      return;
    }
    unit.release();
  });
  if (refused)
    return nullptr;

  for (const json& e : d.at("connections")) {
    const json& from = e.at("from");
    const json& to = e.at("to");
    for (const json* end : {&from, &to})
      if (!end->is_array())
        (void)(*end)[0]; // throws the library's "cannot use operator[] with ..." error
    const int32_t fromUnit = readInt32(from.at(0), -1);
    const int32_t fromPort = readInt32(from.at(1), -1);
    const int32_t toUnit = readInt32(to.at(0), -1);
    const int32_t toPort = readInt32(to.at(1), -1);
    if (!link(fromUnit, fromPort, toUnit, toPort))
      return nullptr;
  }
  return this;
}

Unit* unitFromJson(const json& d)
{
  DocumentGuard document;
  if (++t_unitsBuilt > kMaxUnitsPerDocument)
    return nullptr;
  const uint64_t classId = classIdFromJson(d.at("class_id"));
  const std::string name = d.at("name").get<std::string>();
  std::unique_ptr<Unit> unit(PrototypeRegistry::instance().instantiate(classId, name));
  if (!unit)
    return nullptr;

  forEachMember(d.at("parameters"), [&](const std::string& key, const json& value) {
    const int32_t id = std::stoi(key);
    if (unit->parameters().isUsed(id))
      unit->param(id).readJson(value);
  });

  if (!unit->readJson(d))
    return nullptr;
  return unit.release();
}

} // namespace syn
