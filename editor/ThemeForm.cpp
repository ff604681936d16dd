/*
 * Builds the theme form from one fixed table: the constructor walks the rows in order and turns
 * each into a field with a setter and a getter bound to the row's JSON pointer. Neither holds a
 * theme or a value of its own; both ask the screen for its theme at every call and work directly
 * on that document. An edit is therefore in the document as soon as the setter has run, and the
 * save button writes out exactly that state. The load button merges a file into the same document,
 * after which the fields have to be refreshed to show it.
 */
#include "editor/ThemeForm.h"

#include <stdexcept>
#include <vector>

#include "toolkit/Layouts.h"
#include "toolkit/Screen.h"

namespace synui {

namespace {

// Picks the field type of a row and, with it, the JSON form its setter writes and the accessor its
// getter reads with. It has to agree with the type the theme stores at the row's key.
enum class RowKind { Color, Float, Int };

/// One row of the form; a row with a group opens that group first.
struct ThemeRow {
  // Null keeps the row in the group opened last, so the order of the table matters: moving a row
  // that names a group also moves the start of that group.
  const char* group;
  const char* label;
  // JSON pointer into the theme document. It is independent of the label: the row labelled
  // "Sum/bg-color" edits "/SummerUnitWidget/bg-color".
  const char* key;
  RowKind kind;
};

// clang-format off
const std::vector<ThemeRow> kThemeRows{
    {"CircuitWidget", "CircuitWidget/bg-color", "/CircuitWidget/bg-color", RowKind::Color},
    {"Sum", "Sum/bg-color", "/SummerUnitWidget/bg-color", RowKind::Color},
    {nullptr, "Sum/fg-color", "/SummerUnitWidget/fg-color", RowKind::Color},
    {"Gain", "Gain/bg-color", "/GainUnitWidget/bg-color", RowKind::Color},
    {nullptr, "Gain/fg-color", "/GainUnitWidget/fg-color", RowKind::Color},
    {"DefaultUnitWidget", "DefaultUnitWidget/bg-color", "/DefaultUnitWidget/bg-color", RowKind::Color},
    {nullptr, "DefaultUnitWidget/title/bg-color", "/DefaultUnitWidget/title/bg-color", RowKind::Color},
    {nullptr, "DefaultUnitWidget/output/bg-color", "/DefaultUnitWidget/output/bg-color", RowKind::Color},
    {nullptr, "DefaultUnitWidget/input/bg-color", "/DefaultUnitWidget/input/bg-color", RowKind::Color},
    {nullptr, "DefaultUnitWidget/focused/shadow-size", "/DefaultUnitWidget/focused/shadow-size", RowKind::Float},
    {nullptr, "DefaultUnitWidget/focused/shadow-feather", "/DefaultUnitWidget/focused/shadow-feather", RowKind::Float},
    {nullptr, "DefaultUnitWidget/focused/shadow-color", "/DefaultUnitWidget/focused/shadow-color", RowKind::Color},
    {nullptr, "DefaultUnitWidget/hovered/shadow-size", "/DefaultUnitWidget/hovered/shadow-size", RowKind::Float},
    {nullptr, "DefaultUnitWidget/hovered/shadow-feather", "/DefaultUnitWidget/hovered/shadow-feather", RowKind::Float},
    {nullptr, "DefaultUnitWidget/hovered/shadow-color", "/DefaultUnitWidget/hovered/shadow-color", RowKind::Color},
    {"OscilloscopeWidget", "OscilloscopeWidget/bg-color", "/OscilloscopeWidget/bg-color", RowKind::Color},
    {nullptr, "OscilloscopeWidget/fg-color", "/OscilloscopeWidget/fg-color", RowKind::Color},
    {nullptr, "OscilloscopeWidget/text-color", "/OscilloscopeWidget/text-color", RowKind::Color},
    {nullptr, "OscilloscopeWidget/tick-color", "/OscilloscopeWidget/tick-color", RowKind::Color},
    {nullptr, "OscilloscopeWidget/tick-label-color", "/OscilloscopeWidget/tick-label-color", RowKind::Color},
    {"ContextMenu", "ContextMenu/text-size", "/ContextMenu/text-size", RowKind::Int},
    {nullptr, "ContextMenu/bg-color", "/ContextMenu/bg-color", RowKind::Color},
    {nullptr, "ContextMenu/margin-color", "/ContextMenu/margin-color", RowKind::Color},
    {nullptr, "ContextMenu/hover-color", "/ContextMenu/hover-color", RowKind::Color},
    {"Spacing", "Standard Font Size", "/text-size", RowKind::Int},
    {nullptr, "Button Font Size", "/button/text-size", RowKind::Int},
    {nullptr, "Text Box Font Size", "/textbox/text-size", RowKind::Int},
    {nullptr, "Window Corner Radius", "/window/corner-radius", RowKind::Int},
    {nullptr, "Window Drop Shadow Size", "/window/shadow-size", RowKind::Int},
    {nullptr, "Button Corner Radius", "/button/corner-radius", RowKind::Int},
    {"Global Colors", "Border Dark", "/border/dark", RowKind::Color},
    {nullptr, "Border Light", "/border/light", RowKind::Color},
    {nullptr, "Border Medium", "/border/medium", RowKind::Color},
    {nullptr, "Drop Shadow", "/shadow", RowKind::Color},
    {nullptr, "Icon Color", "/icon-color", RowKind::Color},
    {nullptr, "Text Color", "/text-color", RowKind::Color},
    {nullptr, "Disabled Text Color", "/disabled-text-color", RowKind::Color},
    {"Button Colors", "Button Top (Unfocused)", "/button/unfocused/grad-top", RowKind::Color},
    {nullptr, "Button Bot (Unfocused)", "/button/unfocused/grad-bot", RowKind::Color},
    {nullptr, "Button Top (Focused)", "/button/focused/grad-top", RowKind::Color},
    {nullptr, "Button Bot (Focused)", "/button/focused/grad-bot", RowKind::Color},
    {nullptr, "Button Top (Pushed)", "/button/pushed/grad-top", RowKind::Color},
    {nullptr, "Button Bot (Pushed)", "/button/pushed/grad-bot", RowKind::Color},
    {"Window Colors", "Window Fill (Unfocused)", "/window/unfocused/fill", RowKind::Color},
    {nullptr, "Window Title (Unfocused)", "/window/unfocused/title", RowKind::Color},
    {nullptr, "Window Fill (Focused)", "/window/focused/fill", RowKind::Color},
    {nullptr, "Window Title (Focused)", "/window/focused/title", RowKind::Color},
    {nullptr, "Window Header Top", "/window/header/grad-top", RowKind::Color},
    {nullptr, "Window Header Bot", "/window/header/grad-bot", RowKind::Color},
    {nullptr, "Window Header Sep Top", "/window/header/sep-top", RowKind::Color},
    {nullptr, "Window Header Sep Bot", "/window/header/sep-bot", RowKind::Color},
    {nullptr, "Window Popup", "/popup/fill", RowKind::Color},
};
// clang-format on

/// The grid of the editor's forms: indent, labels, a stretching gap, fields.
constexpr int kFormIndent = 10;
constexpr int kFormMargin = 10;
// Counted from zero: of the four columns {10, 0, 10, 0} this is the second 10, the gap between
// labels and fields, so extra width pushes the fields to the right.
constexpr int kStretchingColumn = 2;

} // namespace

// The theme lookup captures this, and the row and button callbacks capture that lookup in turn, so
// they depend on this object staying at its address; a copied form would carry callbacks that
// still point at the first one.
ThemeForm::ThemeForm(gui::Screen* screen, gui::Widget* formParent, ThemeAlert alert, std::function<void()> relayout)
    : m_screen(screen), m_form(screen)
{
  auto* grid = new gui::AdvancedGridLayout({kFormIndent, 0, kFormIndent, 0}, {}, kFormMargin);
  grid->setColumnStretch(kStretchingColumn, 1.0f);
  formParent->setLayout(grid);
  m_form.useWindow(formParent);

  // The screen's theme at each call: a state load replaces the theme object.
  const auto theme = [this]() -> gui::Theme& {
    gui::Theme* current = m_screen->theme();
    if (!current)
      throw std::runtime_error("Theme form: the screen holds no theme");
    return *current;
  };
  // A getter that finds nothing at its key leaves null there, which the number rows then refuse.
  const auto entry = [theme](const std::string& key) -> gui::Theme& {
    // One reference serves both the lookup and the read that the getter chains onto it, so both
    // are sure to meet the same theme object.
    gui::Theme& t = theme();
    t.entryAt(key);
    return t;
  };

  for (const ThemeRow& row : kThemeRows) {
    if (row.group)
      m_form.addGroup(row.group);
    // Captured by value in the setter and the getter, which run long after this iteration has
    // ended.
    const std::string key = row.key;
    switch (row.kind) {
    case RowKind::Color:
      m_form.addColorField(
          row.label, [theme, key](const gui::Color& c) { theme().entryAt(key) = gui::colorToJson(c); },
          [entry, key] { return entry(key).colorAt(key); });
      break;
    case RowKind::Float:
      // Widened to double as the theme's defaults are, so a value set here and the same default
      // have equal JSON: 0.46f is stored as about 0.4600000083 in both cases.
      m_form.addFloatField(
          row.label, [theme, key](float v) { theme().entryAt(key) = static_cast<double>(v); },
          [entry, key] { return entry(key).floatAt(key, 0.0f); });
      break;
    case RowKind::Int:
      // Stored as a JSON integer, like the default 20 of "/ContextMenu/text-size". The 0 given to
      // the getter does not stand in for a missing key, because entry has already created that key
      // as null.
      m_form.addIntField(
          row.label, [theme, key](int v) { theme().entryAt(key) = v; },
          [entry, key] { return entry(key).intAt(key, 0); });
      break;
    }
  }

  // theme() is evaluated at the click, not here, so the file gets the theme the screen holds then.
  m_form.addButton("Save Theme", [theme, alert] { saveThemeFile(theme(), alert); });
  m_form.addButton("Load Theme", [this, theme, alert, relayout] {
    // Runs only once the merge has succeeded, and still inside the try block of loadThemeFile: an
    // exception from here is shown through alert, but the merged values stay in the document.
    loadThemeFile(theme(), alert, [this, relayout] {
      // Calling an empty std::function would throw, and a successful load would then be reported
      // as an error.
      if (relayout)
        relayout();
      // Comes last, so an exception from relayout leaves the rows showing the values from before
      // the load.
      m_form.refresh();
    });
  });
}

} // namespace synui
