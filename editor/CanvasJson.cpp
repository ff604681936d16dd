/*
 * Reads numbers and optional members leniently, yet throws on wrong kinds. The document check runs
 * these same helpers over every unit and wire and discards the results, so only its exceptions
 * matter. It must stay in step with CircuitWidget::loadFromJson.
 */
#include "editor/CanvasJson.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "editor/CircuitWire.h"
#include "toolkit/Color.h"

namespace synui {

int32_t canvasInt(const nlohmann::json& value)
{
  // The cast wraps: 4294967297 becomes 1.
  if (value.is_number_integer())
    return static_cast<int32_t>(value.get<int64_t>());
  if (value.is_number_unsigned())
    return static_cast<int32_t>(value.get<uint64_t>());
  if (value.is_number_float()) {
    const double v = std::trunc(value.get<double>());
    if (std::isnan(v))
      return 0;
    // Clamping comes before the cast because converting an out-of-range double is undefined; 1e10
    // becomes 2147483647, and -2.7 was already cut to -2.
    return static_cast<int32_t>(std::clamp(v, static_cast<double>(std::numeric_limits<int32_t>::min()),
                                           static_cast<double>(std::numeric_limits<int32_t>::max())));
  }
  gui::throwNotNumber(value);
}

const nlohmann::json* canvasMember(const nlohmann::json& object, const char* key)
{
  // On a non-object, find would return end and the value would pass for a missing member.
  if (!object.is_object())
    (void)object[key]; // throws: only objects have members
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

void checkCanvasDocument(const nlohmann::json& document)
{
  if (const nlohmann::json* spacing = canvasMember(document, "grid_spacing"))
    (void)canvasInt(*spacing);
  // The same walk as the load, so that the same value fails with the same error.
  const nlohmann::json* units = canvasMember(document, "units");
  // Saving a circuit without units writes null here, so null counts as empty.
  if (units && !units->is_null())
    for (auto it = units->begin(); it != units->end(); ++it) {
      (void)std::stoi(it.key());
      const nlohmann::json& member = it.value();
      for (const char* coordinate : {"x", "y"})
        if (const nlohmann::json* value = canvasMember(member, coordinate))
          (void)canvasInt(*value);
      if (const nlohmann::json* name = canvasMember(member, "name"))
        (void)name->get<std::string>();
    }
  const nlohmann::json* wires = canvasMember(document, "wires");
  if (wires && !wires->is_null())
    for (const nlohmann::json& element : *wires) {
      // A false result is ignored because the load skips such a wire without failing.
      PortEnd input, output;
      (void)CircuitWire::endsFromJson(element, input, output);
    }
}

} // namespace synui
