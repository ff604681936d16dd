/*
 * Maps a colour to a JSON array and back in one fixed component order; a wrong shape falls back
 * quietly, a wrong element type throws.
 */
#include "toolkit/Color.h"

#include <string>

namespace gui {

nlohmann::json colorToJson(const Color& color)
{
  // Float to double is exact, so narrowing in colorFromJson restores the same finite value.
  return nlohmann::json::array({double(color.r), double(color.g), double(color.b), double(color.a)});
}

Color colorFromJson(const nlohmann::json& value)
{
  Color color(0.0f, 0.0f, 0.0f, 1.0f);
  if (!value.is_array() || value.size() != 4)
    return color;
  float* components[] = {&color.r, &color.g, &color.b, &color.a};
  for (size_t i = 0; i < 4; ++i) {
    const nlohmann::json& element = value[i];
    // Checked element by element: [1, 0, "x", 1] throws at index 2 and the half-filled colour is
    // lost.
    if (!element.is_number())
      throwNotNumber(element);
    *components[i] = element.get<float>();
  }
  return color;
}

void throwNotNumber(const nlohmann::json& value)
{
  // 302 is the id the library's own get uses for a type mismatch.
  throw nlohmann::json::type_error::create(302, std::string("type must be number, but is ") + value.type_name(),
                                           &value);
}

} // namespace gui
