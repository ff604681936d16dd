/*
 * Pins the JSON form of units, circuits and parameters, and the registry that turns class ids back
 * into objects. The usual path is to build a unit or circuit, write it, alter or reparse the
 * document, then read it back and compare. Reading fails in two ways that the tests keep apart: an
 * unknown class, bad link, bad unit id or excessive nesting gives a null pointer, while a wrong
 * value type or an unparsable key throws. Reading looks classes up in the shared
 * PrototypeRegistry, so prototypes must be registered first, and they stay registered for later
 * tests in the same process.
 */
#include <gtest/gtest.h>

#include "engine/Circuit.h"
#include "engine/EngineJson.h"
#include "engine/UnitRegistry.h"
#include "tests/engine/TestUnits.h"

using namespace syn;
using nlohmann::json;

namespace {

/// Registers the core types and the test units once.
void registerForTests()
{
  registerUnitPrototypes();
  registerUnitPrototype<test::ProbeUnit>("Test", "probe");
  registerUnitPrototype<test::RampUnit>("Test", "ramp");
}

// Takes ownership of the raw pointer from unitFromJson. A refused document arrives here as null,
// and exceptions pass through to the caller.
std::unique_ptr<Unit> read(const json& j) { return std::unique_ptr<Unit>(unitFromJson(j)); }

json write(const Unit& u)
{
  json j;
  u.writeJson(j);
  return j;
}

// Returns the message of the exception that reading throws. A successful read and a null result
// both give an empty string, so a test searching for a non-empty message fails when nothing was
// thrown.
std::string errorOf(const json& j)
{
  try {
    read(j);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Wraps one parameter form in a minimal ProbeUnit document, under parameter id 0. Ids are object
// keys, hence the string "0".
json probeForm(const json& param)
{
  return {{"class_id", fnv1a64("ProbeUnit")}, {"name", "p"}, {"parameters", {{"0", param}}}};
}

} // namespace

TEST(EngineJson, FreshCircuitForm)
{
  registerForTests();
  Circuit main("main");
  const json j = write(main);
  // The ids here are literals rather than fnv1a64 calls, so a change to the hash or to a hashed
  // class name fails this test instead of silently orphaning saved documents.
  EXPECT_EQ(j["class_id"].get<uint64_t>(), 2100354596553851764ULL);
  EXPECT_TRUE(j["parameters"].is_null());
  EXPECT_TRUE(j["connections"].is_null());
  EXPECT_EQ(j["name"], "main");
  ASSERT_EQ(j["units"].size(), 2u);
  EXPECT_EQ(j["units"]["0"]["name"], "inputs");
  EXPECT_EQ(j["units"]["0"]["class_id"].get<uint64_t>(), 0xc3184e0b54b93211ULL);
  EXPECT_EQ(j["units"]["1"]["name"], "outputs");
  EXPECT_EQ(j["units"]["1"]["class_id"].get<uint64_t>(), 0x6f24ed45451eda4aULL);
  // Comparing the whole text also pins the key order: the library's default object type sorts
  // keys, so "class_id" comes first and "units" last.
  EXPECT_EQ(j.dump(), R"({"class_id":2100354596553851764,"connections":null,"name":"main","parameters":null,)"
                      R"("units":{"0":{"class_id":)" +
                          std::to_string(0xc3184e0b54b93211ULL) +
                          R"(,"name":"inputs","parameters":null},"1":{"class_id":)" +
                          std::to_string(0x6f24ed45451eda4aULL) + R"(,"name":"outputs","parameters":null}}})");
}

TEST(EngineJson, ParameterForm)
{
  // For a list parameter the texts get the values 0, 1 and so on, which also set min and max. The
  // current value is saved as its text, so 1 becomes "Sine".
  ParameterRecord e("wave", {"Saw", "Sine"});
  e.setValue(1);
  EXPECT_EQ(
      e.writeJson().dump(),
      R"({"data_type":2,"display_texts":[{"text":"Saw","value":0.0},{"text":"Sine","value":1.0}],"max":1.0,"min":0.0,"value":"Sine"})");
  // A numeric value is saved as text with the parameter's number of decimals: 440 with 2 decimals
  // becomes "440.00", while the bounds stay numbers.
  ParameterRecord d("fc", 20.0, 20000.0, 440.0, ParameterRecord::Freq, 2);
  EXPECT_EQ(d.writeJson().dump(), R"({"data_type":4,"display_texts":[],"max":20000.0,"min":20.0,"value":"440.00"})");
  // The library keeps an infinite double as a number and prints null only in dump(), so is_null()
  // holds here only if writeJson itself replaces the bound.
  ParameterRecord inf("x", 0.0, std::numeric_limits<double>::infinity(), 0.0);
  EXPECT_TRUE(inf.writeJson()["max"].is_null());
}

TEST(EngineJson, CircuitRoundTripDumpsIdentically)
{
  registerForTests();
  Circuit c("main");
  auto* p = new test::ProbeUnit("amp");
  // The value travels as text, so the exact comparison after reading holds only if the writer
  // keeps all four decimals.
  p->param(0).setValue(1.2345);
  // Ids are given out of order and with gaps (7, 3, 4) to show that they are restored as saved,
  // not renumbered. Ids 0 and 1 already belong to the circuit's edge units.
  c.insertUnitAt(p, 7);
  c.insertUnitAt(new test::RampUnit("r"), 3);
  auto* inner = new Circuit("inner");
  inner->insertUnitAt(new test::RampUnit("deep"), 2);
  inner->link(2, 0, 1, 0);
  c.insertUnitAt(inner, 4);
  c.link(3, 0, 7, 0);
  c.link(0, 1, 7, 1);
  c.link(7, 0, 1, 0);
  c.link(4, 0, 1, 1);
  const json first = write(c);
  // Going through text rather than passing the json object on makes the reader work with the
  // number types a parser produces, as with a stored document.
  auto back = read(json::parse(first.dump()));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(write(*back).dump(), first.dump());
  auto* circuit = static_cast<Circuit*>(back.get());
  EXPECT_EQ(circuit->unit(7)->param(0).value(), 1.2345);
  ASSERT_EQ(circuit->connections().size(), 4u);
  // Connections keep the order in which they were linked, so index 1 is the link from unit 0, port
  // 1.
  EXPECT_EQ(circuit->connections()[1].fromUnit, 0);
  EXPECT_EQ(static_cast<Circuit*>(circuit->unit(4))->unit(2)->name(), "deep");
}

TEST(EngineJson, StructuralRefusalsGiveNull)
{
  registerForTests();
  Circuit c("main");
  c.insertUnitAt(new test::RampUnit("r"), 2);
  c.link(2, 0, 1, 0);
  const json good = write(c);

  json badLink = good;
  // Unit 2 exists but has no output 5, so one bad port is enough to refuse the whole circuit.
  badLink["connections"][0]["from"] = {2, 5};
  json unknown = good;
  unknown["units"]["2"]["class_id"] = 12345;
  json badId = good;
  badId["units"]["200"] = badId["units"]["2"];
  json hugeEnd = good;
  hugeEnd["connections"][0]["to"] = {1e300, 0};
  json hugeClass = good;
  // classIdFromJson turns this out-of-range number into 0, which names no registered class, so it
  // ends like the unknown id above.
  hugeClass["units"]["2"]["class_id"] = -1e300;
  for (const json& j : {badLink, unknown, badId, hugeEnd, hugeClass})
    EXPECT_EQ(read(j), nullptr) << j.dump();

  // The edge units are never rebuilt from the document.
  json otherEdge = good;
  otherEdge["units"]["0"]["class_id"] = fnv1a64("RampUnit");
  auto back = read(otherEdge);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(static_cast<Circuit*>(back.get())->unit(0)->className(), "InputUnit");

  // An unknown class ends the read with null even when later keys would not parse.
  json laterBadKey = good;
  laterBadKey["units"]["2"]["class_id"] = 12345;
  // Object keys are visited in sorted order, so "2" with its unknown class comes before "x" and
  // ends the read before the key is converted to a number.
  laterBadKey["units"]["x"] = laterBadKey["units"]["2"];
  EXPECT_EQ(read(laterBadKey), nullptr);
}

TEST(EngineJson, ClassIdsReadFromEveryNumberType)
{
  struct Case {
    json value;
    uint64_t id;
  };
  // Fractions are cut towards zero (2.9 gives 2, -0.5 gives 0) and a negative integer wraps, so -1
  // gives the largest 64-bit value. Doubles far outside the range must give 0 explicitly, since
  // C++ leaves such a conversion undefined. Ids above the signed 64-bit maximum must survive
  // exactly.
  for (const auto& c : std::vector<Case>{{2.0, 2},
                                         {2.9, 2},
                                         {json(-1), 0xffffffffffffffffULL},
                                         {json(0xc3184e0b54b93211ULL), 0xc3184e0b54b93211ULL},
                                         {1e300, 0},
                                         {-1e300, 0},
                                         {-0.5, 0}})
    EXPECT_EQ(classIdFromJson(c.value), c.id) << c.value.dump();
  EXPECT_THROW(classIdFromJson(json("2")), json::type_error);
}

TEST(EngineJson, NestingDepthIsCapped)
{
  registerForTests();
  // Wraps a leaf circuit in `depth` outer ones, giving depth + 1 circuits in total. Each level
  // holds the next at id 2, the first id after the edge units.
  auto nest = [](int depth) {
    json j = write(Circuit("leaf"));
    for (int i = 0; i < depth; ++i) {
      json outer = write(Circuit("level"));
      outer["units"]["2"] = j;
      j = outer;
    }
    return j;
  };
  // kMaxCircuitNesting - 1 wrappers make exactly kMaxCircuitNesting circuits, the deepest form
  // accepted. One more wrapper gives null rather than an exception.
  EXPECT_NE(read(nest(kMaxCircuitNesting - 1)), nullptr);
  EXPECT_EQ(read(nest(kMaxCircuitNesting)), nullptr);
  EXPECT_EQ(read(nest(500)), nullptr);
}

TEST(EngineJson, TypeErrorsCarryTheLibraryMessages)
{
  registerForTests();
  const json param = test::ProbeUnit("p").param(0).writeJson();
  struct Case {
    json doc;
    std::string message;
  };
  // Replaces a single field of an otherwise valid parameter, so the error can come only from that
  // field.
  auto with = [&](const char* key, json value) {
    json p = param;
    p[key] = value;
    return probeForm(p);
  };
  json noName = probeForm(param);
  noName["name"] = 5;
  json badClass = probeForm(param);
  badClass["class_id"] = "x";
  json badParams = probeForm(param);
  // Iterating an array works, but asking its iterator for a key throws. The string used for
  // "units" below fails the same way, because the library iterates a plain value as one element.
  // Null has no elements, which is why a circuit's null "parameters" reads without error.
  badParams["parameters"] = json::array({1});
  json badUnits = write(Circuit("c"));
  badUnits["units"] = "x";
  json badFrom = write(Circuit("c"));
  badFrom["connections"] = json::array({{{"from", "x"}, {"to", {1, 0}}}});
  json shortFrom = write(Circuit("c"));
  // The endpoint has a unit id but no port, so fetching its second element is out of range.
  shortFrom["connections"] = json::array({{{"from", {0}}, {"to", {1, 0}}}});
  json missing = probeForm(param);
  // An absent "parameters" key is an error, unlike a null one, and the message names the key.
  missing.erase("parameters");
  json badKey = probeForm(param);
  badKey["parameters"] = {{"zero", param}};
  // Messages are matched by substring, leaving out prefixes and endings. The last two cases come
  // from std::stoi and std::stod instead of the JSON library; errorOf catches them too because it
  // catches std::exception.
  for (const auto& c : std::vector<Case>{
           {with("value", 3), "type must be string, but is number"},
           {with("min", "low"), "type must be number, but is string"},
           {with("max", nullptr), "type must be number, but is null"},
           {with("data_type", true), "type must be number, but is boolean"},
           {with("display_texts", json::array({{{"text", 1}, {"value", 0}}})), "type must be string, but is number"},
           {noName, "type must be string, but is number"},
           {badClass, "type must be number, but is string"},
           {badParams, "cannot use key() for non-object iterators"},
           {badUnits, "cannot use key() for non-object iterators"},
           {badFrom, "cannot use operator[] with"},
           {shortFrom, "out of range"},
           {missing, "parameters"},
           {badKey, "stoi"},
           {with("value", "1e999"), "stod"}})
    EXPECT_NE(errorOf(c.doc).find(c.message), std::string::npos) << c.doc.dump() << " -> " << errorOf(c.doc);
}

TEST(EngineJson, ParameterEntriesFitTheUnitsDefinition)
{
  registerForTests();
  // The probe's "level" is a double -10..10.
  struct Case {
    json param;
    double value;
    double min;
    double max;
  };
  auto form = [](json value, json type, json min, json max, json texts = json::array()) {
    return json{{"value", value}, {"data_type", type}, {"min", min}, {"max", max}, {"display_texts", texts}};
  };
  // Bounds are settled first and the value is clamped to them afterwards: "5" with 6..9 becomes 6,
  // and "50" with -10..10 becomes 10. With the reversed 9..-9 the unit's own -10..10 applies, so 5
  // stays. The saved data type never replaces the unit's own, whatever number it holds.
  for (const auto& c : std::vector<Case>{{form("2.5", 4, -10, 10), 2.5, -10, 10},
                                         {form("5", 4, -1000, 1000), 5, -1000, 1000}, // wider saved bounds are kept
                                         {form("5", 4, 6, 9), 6, 6, 9},     // the value is brought into the bounds
                                         {form("5", 4, 9, -9), 5, -10, 10}, // min above max: the unit's own bounds
                                         {form("5", 4, -1e308, 1e308), 5, -1e308, 1e308}, // a double may be wide
                                         {form("5", 77, -10, 10), 5, -10, 10}, // unknown data type: the unit's own
                                         {form("5", 1e300, -10, 10), 5, -10, 10},
                                         {form("50", 4, -10, 10), 10, -10, 10}}) {
    auto unit = read(probeForm(c.param));
    ASSERT_NE(unit, nullptr);
    const ParameterRecord& p = unit->param(0);
    EXPECT_EQ(p.dataType(), ParameterRecord::Double) << c.param.dump();
    EXPECT_EQ(p.value(), c.value) << c.param.dump();
    EXPECT_EQ(p.min(), c.min) << c.param.dump();
    EXPECT_EQ(p.max(), c.max) << c.param.dump();
  }
  // A parameter id that the unit does not have is skipped.
  json extra = probeForm(form("1", 4, -10, 10));
  extra["parameters"]["20"] = form("1", 4, 0, 1);
  EXPECT_NE(read(extra), nullptr);
}

TEST(EngineJson, DiscreteParametersKeepTheirTextsAndBounds)
{
  ParameterRecord e("wave", {"Saw", "Sine", "Tri"});
  json doc = e.writeJson();
  doc["value"] = "Tri";
  // An empty text list and absurd bounds must not displace the definition: three texts keep the
  // range 0..2, and "Tri" is still found by its text as index 2.
  doc["display_texts"] = json::array();
  doc["max"] = 1e12;
  doc["min"] = -1e12;
  e.readJson(doc);
  EXPECT_EQ(e.displayTexts().size(), 3u);
  EXPECT_EQ(e.max(), 2.0);
  EXPECT_EQ(e.value(), 2.0);
  EXPECT_EQ(e.valueText(), "Tri");

  // Whole-number bounds make this an integer parameter. Unlike a double, which keeps saved bounds
  // as wide as 1e308, it falls back to its own maximum.
  ParameterRecord n("n", 0, 10, 0);
  json ndoc = n.writeJson();
  ndoc["max"] = 1e15; // would overflow the integer rounding
  n.readJson(ndoc);
  EXPECT_EQ(n.max(), 10.0);
}

TEST(UnitRegistry, InstantiatesByClassIdAndName)
{
  registerForTests();
  auto& registry = PrototypeRegistry::instance();
  const std::size_t records = registry.records().size();
  registerForTests(); // a second registration changes nothing
  EXPECT_EQ(registry.records().size(), records);

  const uint64_t probeId = registry.classIdFor("Test", "probe");
  EXPECT_EQ(probeId, fnv1a64("ProbeUnit"));
  // Group names are case-sensitive, and a failed lookup gives 0 rather than an error.
  EXPECT_EQ(registry.classIdFor("test", "probe"), 0u);
  // Each call returns a new object that the caller must delete. Without a name argument the unit
  // takes its prototype's name.
  std::unique_ptr<Unit> a(registry.instantiate(probeId));
  std::unique_ptr<Unit> b(registry.instantiate(probeId, "amp"));
  EXPECT_EQ(a->name(), "probe");
  EXPECT_EQ(b->name(), "amp");
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(a->param(0).valueText(), b->param(0).valueText());
  EXPECT_EQ(registry.instantiate(42), nullptr);
  EXPECT_EQ(registry.prototypeName(42), "");
  EXPECT_FALSE(registry.hasClassId(42));

  std::unique_ptr<Unit> circuit(registry.instantiate(fnv1a64("Circuit")));
  EXPECT_EQ(circuit->name(), "circuit");
  EXPECT_EQ(static_cast<Circuit*>(circuit.get())->units().size(), 2);
  // The core types sit in the group with the empty name. Only the first three names are compared,
  // in registration order.
  const auto empty = registry.namesInGroup("");
  EXPECT_EQ(std::vector<std::string>(empty.begin(), empty.begin() + 3),
            (std::vector<std::string>{"circuit", "in", "out"}));
}

TEST(UnitRegistry, EveryRegisteredTypeBuildsRendersAndRoundTrips)
{
  registerUnitPrototypes();
  auto& registry = PrototypeRegistry::instance();
  const std::vector<std::string> groups{"Oscillators", "Modulators", "Filters", "Math",       "Delays",
                                        "Processors",  "Converters", "MIDI",    "Visualizers"};
  std::vector<std::string> seen(registry.groups().begin(), registry.groups().end());
  // Other tests in the same process may have added the "Test" group to the shared registry, so it
  // is dropped to make the result independent of test order. The unnamed group does not appear in
  // groups().
  seen.erase(std::remove(seen.begin(), seen.end(), "Test"), seen.end());
  EXPECT_EQ(seen, groups);
  EXPECT_EQ(registry.namesInGroup("Math"),
            (std::vector<std::string>{"sum", "gain", "affine", "rect", "quant", "pan", "cmp", "const"}));
  EXPECT_EQ(registry.namesInGroup("Filters"),
            (std::vector<std::string>{"SVF", "TSVF", "ldrA", "ldrB", "1P", "follow", "DC"}));
  EXPECT_EQ(registry.classIdFor("Filters", "ldrB"), fnv1a64("LadderFilterB"));
  EXPECT_EQ(registry.classIdFor("Filters", "LDRB"), 0u);
  EXPECT_EQ(registry.namesInGroup("Visualizers"), std::vector<std::string>{"scope"});
  EXPECT_EQ(registry.classIdFor("Visualizers", "scope"), fnv1a64("OscilloscopeUnit"));

  int types = 0;
  for (const std::string& group : groups) {
    for (const std::string& name : registry.namesInGroup(group)) {
      ++types;
      const uint64_t id = registry.classIdFor(group, name);
      std::unique_ptr<Unit> unit(registry.instantiate(id));
      ASSERT_NE(unit, nullptr) << name;
      // The id computed from the live object must equal the one it was registered under; otherwise
      // a saved unit would not come back as the same type.
      EXPECT_EQ(classIdOf(*unit), id) << name;
      EXPECT_EQ(unit->name(), name);
      // Inside a voice-like circuit, fed from the circuit's input and playing a note.
      Circuit c("c");
      c.resizeBlock(16);
      const int32_t at = c.insertUnit(registry.instantiate(id));
      // Ports are linked by id, not by position, so idAt converts the loop index. Every input gets
      // the same source, port 0 of the circuit's input unit.
      for (int32_t k = 0; k < c.unit(at)->numInputs(); ++k)
        c.link(0, 0, at, c.unit(at)->inputs().idAt(k));
      // A unit without outputs has no port to look up, so it is rendered without a link to the
      // output unit.
      if (c.unit(at)->numOutputs() > 0)
        c.link(at, c.unit(at)->outputs().idAt(0), 1, 0);
      c.noteOn(60, 100);
      for (int b = 0; b < 4; ++b)
        c.processBlock();
      // Written after rendering four blocks of 16 samples, so state built up by processing must
      // not break the round trip.
      json first;
      c.writeJson(first);
      auto back = read(json::parse(first.dump()));
      ASSERT_NE(back, nullptr) << name;
      EXPECT_EQ(write(*back).dump(), first.dump()) << name;
    }
  }
  // Counts the types in the nine named groups; the three core types are checked separately below.
  // Adding or removing a unit type means updating this number.
  EXPECT_EQ(types, 33);
  EXPECT_EQ(registry.namesInGroup("").size(), 3u);
}
