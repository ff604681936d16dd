#pragma once
// The editor's theme: the toolkit's document with the editor's own keys, and the theme files the
// "Theme" window saves and loads.
#include <cstddef>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "toolkit/Theme.h"

namespace synui {

/// The toolkit theme with the defaults of the canvas, the unit widgets, the scope and the context
/// menu added after the toolkit's own.
class TALVOTheme : public gui::Theme {
public:
  TALVOTheme();
};

/// The one file type of theme files in the file chooser.
inline constexpr const char* kThemeFileExtension = "json";
inline constexpr const char* kThemeFileDescription = "TALVOSynth theme";
/// A theme file is a few kilobytes; anything much larger is not one, and is refused before it is read.
inline constexpr std::size_t kMaxThemeFileBytes = 1 << 20;

/// Shows an error to the user (title, text): the editor's alert dialog.
using ThemeAlert = std::function<void(const std::string& title, const std::string& text)>;

/// Throws the JSON library's error for the first value of document that does not fit the theme:
/// a document that is not an object, a value whose JSON type differs from the one it would replace
/// (any number counts as one type; an empty object or array fits anywhere, as merging ignores it),
/// or an array longer than the one it would replace (a colour holds four numbers). The message
/// starts with the value's JSON pointer in parentheses. Theme files and the saved editor state are
/// checked whole with it before they are merged, so that a bad document changes nothing.
void checkThemeDocument(const gui::Theme& theme, const nlohmann::json& document);

/// "Save Theme": asks for a file name and writes the whole document there, pretty-printed with an
/// indent of four spaces. A cancelled chooser does nothing; a file that cannot be written is
/// reported through alert.
void saveThemeFile(const gui::Theme& theme, const ThemeAlert& alert);

/// "Load Theme": asks for a file, checks it whole (checkThemeDocument), merges it leaf by leaf,
/// then runs afterMerge (the window lays the screen out again and refreshes its rows). A file that
/// cannot be read, is not one JSON document or does not fit the theme changes nothing; that and an
/// error of afterMerge are reported through alert. Returns whether the file was merged.
bool loadThemeFile(gui::Theme& theme, const ThemeAlert& alert, const std::function<void()>& afterMerge = {});

} // namespace synui
