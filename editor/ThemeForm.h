#pragma once
// The "Theme" window's form: rows that edit the screen's theme document key by key, and the buttons
// that save the document to a file and merge a file into it.
#include <functional>

#include "editor/TALVOTheme.h"
#include "toolkit/FormBuilder.h"

namespace gui {
class Screen;
class Widget;
} // namespace gui

namespace synui {

/// The form in the "Theme" window: 52 rows over the toolkit's and the editor's keys, then "Save Theme"
/// and "Load Theme". Every row reads and writes the theme the screen holds at that moment, so a theme
/// that replaces it (a state load) is the one the rows edit from then on. An edit only writes the
/// document; widgets show it at their next draw, and nothing is laid out again.
///
/// Must not outlive formParent (its rows' refresh functions point at their fields).
class ThemeForm {
public:
  /// Gives formParent the editor forms' four-column grid and fills it. After a load, relayout runs
  /// (the screen lays its children out again), then every row is refreshed; an error of either is
  /// reported through alert, as a load error.
  ThemeForm(gui::Screen* screen, gui::Widget* formParent, ThemeAlert alert, std::function<void()> relayout);
  ThemeForm(const ThemeForm&) = delete;
  ThemeForm& operator=(const ThemeForm&) = delete;

  /// Shows what the theme holds in every row, in row order; a value of the wrong type throws the
  /// JSON library's type error and leaves later rows as they were.
  void refresh() { m_form.refresh(); }

  gui::FormBuilder& builder() { return m_form; }

private:
  gui::Screen* m_screen;
  gui::FormBuilder m_form;
};

} // namespace synui
