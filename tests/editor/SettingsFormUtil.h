#pragma once
// Reaching the rows of the main editor's "Settings" window by their labels.
#include <string>

#include "editor/EditorWindows.h"
#include "editor/MainGui.h"
#include "toolkit/Label.h"
#include "toolkit/ScrollPanel.h"

namespace settingstest {

/// The field of the settings row whose label has this caption (the widget after the label), or null.
inline gui::Widget* settingsField(const synui::MainGui& editor, const std::string& caption)
{
  gui::Widget* content = nullptr;
  for (gui::Widget* child : editor.settingsWindow()->children())
    if (auto* panel = dynamic_cast<gui::VScrollPanel*>(child))
      content = panel->childAt(0);
  for (int i = 0; content && i + 1 < content->childCount(); ++i) {
    auto* label = dynamic_cast<gui::Label*>(content->childAt(i));
    if (label && label->caption() == caption)
      return content->childAt(i + 1);
  }
  return nullptr;
}

} // namespace settingstest
