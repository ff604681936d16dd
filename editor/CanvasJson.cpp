#include "editor/CanvasJson.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "toolkit/Color.h"

namespace synui {

int32_t canvasInt(const nlohmann::json& value)
{
  if (value.is_number_integer())
    return static_cast<int32_t>(value.get<int64_t>());
  if (value.is_number_unsigned())
    return static_cast<int32_t>(value.get<uint64_t>());
  if (value.is_number_float()) {
    const double v = std::trunc(value.get<double>());
    if (std::isnan(v))
      return 0;
    return static_cast<int32_t>(std::clamp(v, static_cast<double>(std::numeric_limits<int32_t>::min()),
                                           static_cast<double>(std::numeric_limits<int32_t>::max())));
  }
  gui::throwNotNumber(value);
}

const nlohmann::json* canvasMember(const nlohmann::json& object, const char* key)
{
  if (!object.is_object())
    (void)object[key]; // throws: only objects have members
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

} // namespace synui
