#pragma once
// Colours: four floats, with their JSON form and the arithmetic the widgets use.
#include <nlohmann/json.hpp>

#include "vg/VG.h"

namespace gui {

/// A colour as four single-precision components, red, green, blue and alpha, nominally 0 to 1
/// (not clamped).
struct alignas(16) Color {
  /// The integer forms scale by this single-precision 1/255, with which 255 gives exactly 1.
  static constexpr float kByteScale = 1.0f / 255.0f;

  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 0.0f;

  /// Transparent black.
  constexpr Color() = default;
  constexpr Color(float grey, float alpha) : r(grey), g(grey), b(grey), a(alpha) {}
  constexpr Color(int grey, int alpha)
      : r(grey * kByteScale), g(grey * kByteScale), b(grey * kByteScale), a(alpha * kByteScale)
  {
  }
  constexpr Color(float red, float green, float blue, float alpha) : r(red), g(green), b(blue), a(alpha) {}
  constexpr Color(int red, int green, int blue, int alpha)
      : r(red * kByteScale), g(green * kByteScale), b(blue * kByteScale), a(alpha * kByteScale)
  {
  }

  bool operator==(const Color& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
  bool operator!=(const Color& o) const { return !(*this == o); }
};
static_assert(sizeof(Color) == 16 && alignof(Color) == 16, "a colour is four packed floats");

/// [r, g, b, a] as double-precision numbers.
nlohmann::json colorToJson(const Color& color);
/// A JSON array of exactly four numbers as a colour; any other shape gives opaque black. A
/// non-number element throws the JSON library's type error.
Color colorFromJson(const nlohmann::json& value);

/// Throws the JSON library's type error "type must be number, but is <type>" for a value that
/// should have been a number (booleans included, which the library would otherwise convert).
[[noreturn]] void throwNotNumber(const nlohmann::json& value);

/// The drawing layer's form of a colour.
inline NVGcolor toNvgColor(const Color& c) { return nvgRGBAf(c.r, c.g, c.b, c.a); }

} // namespace gui
