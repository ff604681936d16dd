/*
 * Fills the tab in two nested loops: the outer one makes a pop-up button per group, the inner one
 * scans all registry records for that group's types. Widgets are created with a parent and not
 * deleted here. The press handlers run after this function has returned, so they capture pointers
 * and ids by value, and the editor must outlive them.
 */
#include "editor/BuildTab.h"

#include <algorithm>
#include <string>
#include <vector>

#include "editor/CircuitWidget.h"
#include "editor/MainGui.h"
#include "engine/UnitRegistry.h"
#include "toolkit/Buttons.h"
#include "toolkit/Layouts.h"
#include "toolkit/Screen.h"
#include "toolkit/Theme.h"
#include "toolkit/Windows.h"

namespace synui {

namespace {
constexpr const char* kButtonTextSize = "/button/text-size";
constexpr int32_t kTabMargin = 3;
constexpr int32_t kPopupMargin = 2;
constexpr int32_t kTypeTextSmaller = 2;
} // namespace

void buildBuildTab(MainGui& editor, gui::Widget* tab)
{
  using gui::AxisAlignment;
  using gui::LayoutAxis;
  tab->setLayout(new gui::BoxLayout(LayoutAxis::Vertical, AxisAlignment::Fill, kTabMargin, kTabMargin));
  const syn::PrototypeRegistry& registry = syn::PrototypeRegistry::instance();
  gui::Screen* screen = editor.screen();
  const int32_t textSize = screen->theme()->intAt(kButtonTextSize, 0);
  for (const std::string& group : registry.groups()) {
    auto* groupButton = new gui::PopupButton(tab, group);
    groupButton->setFontSize(textSize);
    gui::Popup* popup = groupButton->popup();
    popup->setLayout(new gui::BoxLayout(LayoutAxis::Vertical, AxisAlignment::Fill, kPopupMargin, kPopupMargin));
    // Drawn above the editor's other windows.
    groupButton->setPressHandler([screen, popup] { screen->raiseWindow(popup); });
    std::vector<std::string> listed;
    for (const syn::PrototypeRecord& record : registry.records()) {
      if (record.group != group)
        continue;
      // The group test comes first, so a name is dropped only when repeated within its group; the
      // same name in another group still gets a button there.
      if (std::find(listed.begin(), listed.end(), record.name) != listed.end())
        continue; // the first record of a name is the one its button makes
      listed.push_back(record.name);
      auto* typeButton = new gui::Button(popup, record.name, 0);
      // With a theme size of 16, the group button gets 16 and its types 14.
      typeButton->setFontSize(textSize - kTypeTextSmaller);
      const uint64_t classId = record.classId;
      MainGui* gui = &editor;
      // The canvas is looked up at each press, not while the tab is built.
      typeButton->setPressHandler([gui, groupButton, classId] {
        // A full ring refuses the unit, which then goes with its command; the pop-up closes all the same.
        gui->canvas()->addUnit(classId);
        groupButton->setPushed(false);
        gui->screen()->moveFocusTo(nullptr);
      });
    }
  }
}

} // namespace synui
