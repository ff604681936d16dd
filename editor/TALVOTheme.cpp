#include "editor/TALVOTheme.h"

#include <fstream>
#include <stdexcept>
#include <vector>

#include "toolkit/Color.h"
#include "toolkit/FileChooser.h"

namespace synui {

using gui::Color;
using gui::colorToJson;
using nlohmann::json;

namespace {

/// Floating values are stored as the single-precision value widened, as the toolkit stores its own.
json floatValue(float value) { return double(value); }

bool sameKind(const json& a, const json& b) { return (a.is_number() && b.is_number()) || a.type() == b.type(); }

/// The library's own diagnostics put the pointer of the failing value in front of the message.
std::string located(const json::json_pointer& path, const std::string& message)
{
  return path.empty() ? message : "(" + path.to_string() + ") " + message;
}

/// Walks given along current; where current has no value (a key new to the theme, or null) there
/// is nothing to hold given against. The recursion goes no deeper than the theme's own document.
void checkFits(const json& current, const json& given, const json::json_pointer& path)
{
  if (current.is_null() || (given.is_structured() && given.empty()))
    return;
  if (!sameKind(current, given)) {
    const std::string message = std::string("type must be ") + current.type_name() + ", but is " + given.type_name();
    throw json::type_error::create(302, located(path, message), &given);
  }
  if (given.is_object()) {
    for (auto it = given.begin(); it != given.end(); ++it) {
      const auto found = current.find(it.key());
      if (found != current.end())
        checkFits(*found, it.value(), path / it.key());
    }
  } else if (given.is_array()) {
    // Merging writes elements by index: a longer array would grow the one in the theme (a colour
    // with a fifth number reads as black).
    if (given.size() > current.size())
      throw json::out_of_range::create(
          401, located(path, "array index " + std::to_string(current.size()) + " is out of range"), &given);
    for (std::size_t i = 0; i < given.size(); ++i)
      checkFits(current[i], given[i], path / i);
  }
}

std::string chooseThemeFile(bool save) { return gui::chooseFile({{kThemeFileExtension, kThemeFileDescription}}, save); }

void reportError(const ThemeAlert& alert, const std::string& text)
{
  if (alert)
    alert("Error", text);
}

std::string unableToOpen(const std::string& path, const char* purpose)
{
  return "Unable to open \"" + path + "\" for " + purpose + ".";
}

/// Reads at most one byte more than a theme file may hold; false when the file cannot be opened or
/// read (a directory opens, then fails to read).
bool readThemeFile(const std::string& path, std::string& text)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  text.resize(kMaxThemeFileBytes + 1);
  in.read(&text[0], std::streamsize(text.size()));
  if (in.bad())
    return false;
  text.resize(std::size_t(in.gcount()));
  return true;
}

} // namespace

TALVOTheme::TALVOTheme()
{
  struct Key {
    const char* pointer;
    json value;
  };
  const std::vector<Key> keys{
      {"/CircuitWidget/bg-color", colorToJson(Color(30, 30, 30, 255))},
      {"/DefaultUnitWidget/bg-color", colorToJson(Color(0.3f, 0.3f, 0.3f, 0.9f))},
      {"/DefaultUnitWidget/title/bg-color", colorToJson(Color(0.325f, 0.325f, 0.325f, 1.0f))},
      {"/DefaultUnitWidget/output/bg-color", colorToJson(Color(0.24f, 0.16f, 0.09f, 1.0f))},
      {"/DefaultUnitWidget/input/bg-color", colorToJson(Color(0.09f, 0.16f, 0.24f, 1.0f))},
      {"/DefaultUnitWidget/focused/shadow-size", floatValue(15.0f)},
      {"/DefaultUnitWidget/focused/shadow-feather", floatValue(0.5f)},
      {"/DefaultUnitWidget/focused/shadow-color", colorToJson(Color(0.32f, 0.9f, 0.9f, 0.9f))},
      {"/DefaultUnitWidget/hovered/shadow-size", floatValue(5.0f)},
      {"/DefaultUnitWidget/hovered/shadow-feather", floatValue(0.46f)},
      {"/DefaultUnitWidget/hovered/shadow-color", colorToJson(Color(0.8f, 0.8f, 0.8f, 0.5f))},
      {"/SummerUnitWidget/bg-color", colorToJson(Color(140, 73, 191, 255))},
      {"/SummerUnitWidget/fg-color", colorToJson(Color(3, 88, 88, 255))},
      {"/GainUnitWidget/bg-color", colorToJson(Color(127, 32, 11, 255))},
      {"/GainUnitWidget/fg-color", colorToJson(Color(32, 33, 68, 255))},
      {"/OscilloscopeWidget/bg-color", colorToJson(Color(20, 255))},
      {"/OscilloscopeWidget/fg-color", colorToJson(Color(255, 192, 0, 128))},
      {"/OscilloscopeWidget/text-color", colorToJson(Color(240, 192))},
      {"/OscilloscopeWidget/tick-color", colorToJson(Color(219, 255, 0, 25))},
      {"/OscilloscopeWidget/tick-label-color", colorToJson(Color(210, 214, 57, 250))},
      {"/ContextMenu/text-size", 20},
      {"/ContextMenu/bg-color", colorToJson(Color(0.3f, 0.3f, 0.3f, 0.9f))},
      {"/ContextMenu/hover-color", colorToJson(Color(0.15f, 0.15f, 0.15f, 1.0f))},
      {"/ContextMenu/margin-color", colorToJson(Color(0.2f, 0.2f, 0.2f, 0.9f))},
  };
  for (const auto& key : keys)
    entryAt(key.pointer) = key.value;
}

void checkThemeDocument(const gui::Theme& theme, const json& document)
{
  checkFits(theme.document(), document, json::json_pointer());
}

void saveThemeFile(const gui::Theme& theme, const ThemeAlert& alert)
{
  const std::string path = chooseThemeFile(true);
  if (path.empty())
    return;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    reportError(alert, unableToOpen(path, "writing"));
    return;
  }
  out << theme.document().dump(4);
  out.close();
  // A full disk shows only when the buffer is written out: a save that did not happen must not
  // look like one that did.
  if (out.fail())
    reportError(alert, "Unable to write \"" + path + "\".");
}

bool loadThemeFile(gui::Theme& theme, const ThemeAlert& alert, const std::function<void()>& afterMerge)
{
  const std::string path = chooseThemeFile(false);
  if (path.empty())
    return false;
  std::string text;
  if (!readThemeFile(path, text)) {
    reportError(alert, unableToOpen(path, "reading"));
    return false;
  }
  bool merged = false;
  try {
    if (text.size() > kMaxThemeFileBytes)
      throw std::length_error("a theme file holds at most " + std::to_string(kMaxThemeFileBytes) + " bytes");
    const json document = json::parse(text);
    checkThemeDocument(theme, document);
    // The toolkit holds a value that has gone null against its default as well.
    std::string refusal;
    if (!theme.mergeDocument(document, &refusal))
      throw std::invalid_argument(refusal);
    merged = true;
    if (afterMerge)
      afterMerge();
  } catch (const std::exception& e) {
    reportError(alert, std::string("Unable to load preset!\n") + e.what());
  }
  return merged;
}

} // namespace synui
