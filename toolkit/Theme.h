#pragma once
// The theme: one JSON document of the widgets' style, read by JSON pointer.
#include <array>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "toolkit/Color.h"
#include "toolkit/Object.h"

namespace gui {

/// Every style value of the user interface (sizes, colours, radii) in one JSON document, addressed
/// by JSON pointer texts such as "/window/header/height". Widgets read values when they measure or
/// draw, with a default for a missing path, so a document may carry any subset of keys and derived
/// themes may add their own. Text is drawn in the fonts named below, which the drawing layer
/// registers; the theme itself knows them only by name.
class Theme : public Object {
public:
  static constexpr const char* kFontSans = "sans";
  static constexpr const char* kFontSansBold = "sans-bold";
  static constexpr const char* kFontMono = "mono";
  static constexpr const char* kFontIcons = "icons";
  static constexpr std::array<const char*, 4> kFontNames{kFontSans, kFontSansBold, kFontMono, kFontIcons};

  /// A merged document may nest no deeper than this: the toolkit's own keys nest five levels
  /// (a colour component), and outside input must not exhaust the stack.
  static constexpr int kMaxMergeDepth = 64;

  /// Writes the default document.
  Theme();
  ~Theme() override = default;

  /// The integer at the pointer (integers keep their low 32 bits, floating-point numbers are
  /// truncated toward zero), or the default when the path does not exist. A value that is not a
  /// number throws the JSON library's type error; a malformed pointer its parse error.
  int32_t intAt(const std::string& pointer, int32_t defaultValue) const;
  /// Any number at the pointer as a float, or the default when the path does not exist.
  float floatAt(const std::string& pointer, float defaultValue) const;
  /// The colour at the pointer (colorFromJson: a value of the wrong shape reads as opaque black),
  /// or the default when the path does not exist.
  Color colorAt(const std::string& pointer, const Color& defaultValue) const;
  /// As above with transparent black as the default.
  Color colorAt(const std::string& pointer) const { return colorAt(pointer, Color()); }

  /// The node at the pointer, creating every missing level; how every value is written.
  nlohmann::json& entryAt(const std::string& pointer);

  /// Merges a document leaf by leaf: every leaf it holds (array elements included) replaces the
  /// value at its pointer, everything it does not mention keeps its value, and an empty object or
  /// array changes nothing. Each leaf must have the JSON type (any number counts as one type) of
  /// the value it replaces, or of the default when that is missing or null, and may not add
  /// elements to an existing array; otherwise the whole document is refused, nothing changes, and
  /// the reason is stored in *error when given. Returns whether the document was merged.
  bool mergeDocument(const nlohmann::json& document, std::string* error = nullptr);

  /// The whole document (the editor saves it with its state).
  const nlohmann::json& document() const { return m_document; }

private:
  const nlohmann::json* find(const std::string& pointer) const;

  nlohmann::json m_document;
  /// The document as the constructor wrote it: the type a leaf must have where the current value
  /// has gone missing or null.
  nlohmann::json m_defaults;
};

} // namespace gui
