/*
 * Builds a JSON document of style values, reads numbers and colours out of it by JSON pointer, and
 * merges other documents into it. The constructor fills the document through entryAt and then
 * keeps a copy as the defaults. Reads go through find, which turns a missing path into a null
 * pointer so that the typed readers can return the caller's default. A merge takes two passes:
 * MergeCheck walks the incoming document beside the current one and the defaults, and mergeLeaves
 * writes only after that walk has accepted everything. A refused document therefore leaves the
 * theme as it was.
 */
#include "toolkit/Theme.h"

#include <cmath>
#include <limits>

namespace gui {

using nlohmann::json;

namespace {

/// Any two numbers are of one kind: the readers convert between integer and floating point.
bool sameKind(const json& a, const json& b) { return (a.is_number() && b.is_number()) || a.type() == b.type(); }

const char* kindName(const json& value) { return value.is_number() ? "number" : value.type_name(); }

/// A JSON pointer segment for a member name (for error texts).
std::string pointerSegment(const std::string& key)
{
  // Escapes one character at a time, so the "~" that an escaped slash produces is not escaped
  // again: the key "a/b~" becomes "/a~1b~0".
  std::string segment = "/";
  for (char c : key) {
    if (c == '~')
      segment += "~0";
    else if (c == '/')
      segment += "~1";
    else
      segment += c;
  }
  return segment;
}

// Whether a value holds anything to write. Scalars count, null included; {"a": {"b": []}} has no
// leaf, while {"a": {"b": 0}} has one.
bool hasLeaf(const json& value)
{
  if (!value.is_structured())
    return true;
  for (const auto& element : value)
    if (hasLeaf(element))
      return true;
  return false;
}

/// Checks that every leaf of source fits the value it would replace in the document (current)
/// or, where that is missing or null, in the defaults (fallback).
class MergeCheck {
public:
  // Set by fail to the reason for the refusal; stays empty while everything fits.
  std::string error;

  // Walks the three trees in step and stops at the first misfit. The path grows with the descent
  // so that the error can name the exact place.
  bool fits(const json* current, const json* fallback, const json& source, const std::string& path, int depth)
  {
    // The root has depth 0, so a value at depth 64 passes and one at 65 is refused before the
    // recursion goes further.
    if (depth > Theme::kMaxMergeDepth)
      return fail(path, "nested deeper than " + std::to_string(Theme::kMaxMergeDepth) + " levels");
    // Null carries no type to compare with, so it counts as missing and the default decides the
    // type instead.
    if (current && current->is_null())
      current = nullptr;
    if (fallback && fallback->is_null())
      fallback = nullptr;
    const json* target = current ? current : fallback;

    if (source.is_object()) {
      // Tested before the type: an empty object writes nothing, so it is accepted even where the
      // theme holds a number.
      if (source.empty())
        return true;
      if (target && !target->is_object())
        return mismatch(path, *target, source);
      for (auto it = source.begin(); it != source.end(); ++it) {
        // Current value and default descend together. A key missing from both has no target, so a
        // new key may take any type.
        if (!fits(member(current, it.key()), member(fallback, it.key()), it.value(), path + pointerSegment(it.key()),
                  depth + 1))
          return false;
      }
      return true;
    }
    if (source.is_array()) {
      if (source.empty())
        return true;
      if (target && !target->is_array())
        return mismatch(path, *target, source);
      // Only the current array limits the length: three elements over an existing two are refused,
      // but where the array is missing or null any length passes.
      if (current && source.size() > current->size())
        return fail(path, "has " + std::to_string(current->size()) + " elements, but the document gives " +
                              std::to_string(source.size()));
      for (size_t i = 0; i < source.size(); ++i) {
        if (!fits(element(current, i), element(fallback, i), source[i], path + "/" + std::to_string(i), depth + 1))
          return false;
      }
      return true;
    }
    // A leaf of null is compared like the others, so it cannot replace a number; it is accepted
    // where there is no target.
    if (target && !sameKind(*target, source))
      return mismatch(path, *target, source);
    return true;
  }

private:
  static const json* member(const json* parent, const std::string& key)
  {
    // A parent of another type yields no member instead of an error. This happens to the default
    // when the current value has a different shape.
    if (!parent || !parent->is_object())
      return nullptr;
    auto it = parent->find(key);
    return it == parent->end() ? nullptr : &*it;
  }
  static const json* element(const json* parent, size_t index)
  {
    return parent && parent->is_array() && index < parent->size() ? &(*parent)[index] : nullptr;
  }
  bool mismatch(const std::string& path, const json& expected, const json& given)
  {
    return fail(path, std::string("must be ") + kindName(expected) + ", but is " + kindName(given));
  }
  bool fail(const std::string& path, const std::string& what)
  {
    error = "theme value at \"" + path + "\" " + what;
    return false;
  }
};

/// Writes every leaf of source over target; only called once the whole document fits, so target
/// is null or of the source's kind wherever source is structured.
void mergeLeaves(json& target, const json& source)
{
  // Keeps an empty container from replacing a value: without this return, {} over a number would
  // turn the number into an object.
  if (!hasLeaf(source))
    return;
  if (source.is_object()) {
    // A freshly created node is null and becomes a container here; an existing object keeps the
    // members that the source does not mention.
    if (!target.is_object())
      target = json::object();
    for (auto it = source.begin(); it != source.end(); ++it)
      if (hasLeaf(it.value())) // a member made only of empty containers is not created
        mergeLeaves(target[it.key()], it.value());
  } else if (source.is_array()) {
    if (!target.is_array())
      target = json::array();
    for (size_t i = 0; i < source.size(); ++i) {
      if (!hasLeaf(source[i]))
        continue;
      // Fills skipped places with null so that index i exists. Merging [[], 5] into a missing
      // array gives [null, 5].
      while (target.size() <= i)
        target.push_back(nullptr);
      mergeLeaves(target[i], source[i]);
    }
  } else {
    target = source;
  }
}

/// Truncates toward zero into the int32 range (out-of-range values saturate, NaN reads as 0):
/// the plain conversion has no defined result for them.
int32_t truncateToInt32(double value)
{
  // NaN compares false with both bounds below and would otherwise reach the cast.
  if (std::isnan(value))
    return 0;
  // Both int32 limits are exact as doubles, so the comparisons are too: 3e9 gives 2147483647, and
  // -3.7 passes both tests and becomes -3.
  if (value <= double(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  if (value >= double(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

} // namespace

Theme::Theme()
{
  struct IntKey {
    const char* pointer;
    int32_t value;
  };
  auto writeInts = [this](std::initializer_list<IntKey> keys) {
    for (const auto& key : keys)
      entryAt(key.pointer) = key.value;
  };
  struct ColorKey {
    const char* pointer;
    Color value;
  };
  auto writeColors = [this](std::initializer_list<ColorKey> keys) {
    for (const auto& key : keys)
      entryAt(key.pointer) = colorToJson(key.value);
  };
  // Copies the colour's present value, not a link: changing the source later leaves the copy
  // alone. The source must already be written, since a missing path reads as transparent black
  // without an error.
  auto copyColor = [this](const char* to, const char* from) { entryAt(to) = colorToJson(colorAt(from)); };

  entryAt("/textbox/text-size") = 20;
  entryAt("/tab/border/width") = double(0.75f);
  writeInts({{"/tab/inner-margin", 5},
             {"/tab/button/min-width", 20},
             {"/tab/button/max-width", 160},
             {"/tab/control/width", 20},
             {"/tab/button/hpadding", 10},
             {"/tab/button/vpadding", 2},
             {"/text-size", 16}});
  writeColors({{"/text-color", Color(255, 255, 255, 160)},
               {"/disabled-text-color", Color(255, 255, 255, 80)},
               {"/shadow", Color(0, 0, 0, 128)},
               {"/transparent", Color(0, 0)}});
  copyColor("/icon-color", "/text-color");
  writeColors(
      {{"/border/dark", Color(29, 255)}, {"/border/light", Color(92, 255)}, {"/border/medium", Color(35, 255)}});
  writeInts({{"/button/text-size", 20}, {"/button/corner-radius", 0}});
  writeColors({{"/button/focused/grad-top", Color(64, 255)},
               {"/button/focused/grad-bot", Color(48, 255)},
               {"/button/unfocused/grad-top", Color(74, 255)},
               {"/button/unfocused/grad-bot", Color(58, 255)},
               {"/button/pushed/grad-top", Color(41, 255)},
               {"/button/pushed/grad-bot", Color(29, 255)},
               {"/window/unfocused/fill", Color(43, 230)},
               {"/window/unfocused/title", Color(220, 160)},
               {"/window/focused/fill", Color(45, 230)},
               {"/window/focused/title", Color(255, 190)}});
  writeInts({{"/window/corner-radius", 0}, {"/window/shadow-size", 10}, {"/window/header/height", 30}});
  copyColor("/window/header/grad-top", "/button/unfocused/grad-top");
  copyColor("/window/header/grad-bot", "/button/unfocused/grad-bot");
  copyColor("/window/header/sep-top", "/border/light");
  copyColor("/window/header/sep-bot", "/border/dark");
  writeColors({{"/popup/fill", Color(50, 255)}, {"/popup/transparent", Color(50, 0)}});

  // Must stay the last step: a key written after it would be missing from the defaults, and a
  // merge could not fall back on its type.
  m_defaults = m_document;
}

const json* Theme::find(const std::string& pointer) const
{
  // Parsed outside the try block, so the error for a malformed pointer reaches the caller instead
  // of passing for a missing path.
  const json::json_pointer path(pointer);
  // Missing paths are the common case for reads with a default: test before resolving rather than
  // resolving and catching the library's out-of-range error.
  try {
    return m_document.contains(path) ? &m_document.at(path) : nullptr;
  } catch (const json::out_of_range&) {
    return nullptr; // an array index too large to represent
  }
}

int32_t Theme::intAt(const std::string& pointer, int32_t defaultValue) const
{
  const json* value = find(pointer);
  if (!value)
    return defaultValue;
  // Going through uint32_t keeps the low 32 bits: a stored 4294967295 reads as -1.
  if (value->is_number_unsigned())
    return static_cast<int32_t>(static_cast<uint32_t>(value->get<uint64_t>()));
  if (value->is_number_integer())
    return static_cast<int32_t>(static_cast<uint32_t>(value->get<int64_t>()));
  if (value->is_number_float())
    return truncateToInt32(value->get<double>());
  // Reached by strings, booleans, containers and null. A path that exists but holds null is thus
  // not answered with the default.
  throwNotNumber(*value);
}

float Theme::floatAt(const std::string& pointer, float defaultValue) const
{
  const json* value = find(pointer);
  if (!value)
    return defaultValue;
  if (!value->is_number())
    throwNotNumber(*value);
  return value->get<float>();
}

Color Theme::colorAt(const std::string& pointer, const Color& defaultValue) const
{
  const json* value = find(pointer);
  // The default stands in only for a missing path; a value that exists goes to colorFromJson
  // whatever its type.
  return value ? colorFromJson(*value) : defaultValue;
}

// Assigning through the returned reference skips the type checks of mergeDocument, so the caller
// must keep the type that readers expect.
json& Theme::entryAt(const std::string& pointer) { return m_document[json::json_pointer(pointer)]; }

bool Theme::mergeDocument(const json& document, std::string* error)
{
  MergeCheck check;
  // Starts at the root with an empty path and depth 0. The error text is copied out only on
  // refusal, so a successful merge leaves *error untouched.
  if (!check.fits(&m_document, &m_defaults, document, "", 0)) {
    if (error)
      *error = check.error;
    return false;
  }
  mergeLeaves(m_document, document);
  return true;
}

} // namespace gui
