#pragma once
// The sidebar's "Build" tab: one pop-up button per unit group, listing the group's unit types.
namespace gui {
class Widget;
}

namespace synui {

class MainGui;

/// Fills the tab's widget: a pop-up button per registry group (in the registry's order) whose pop-up holds
/// a button per unit type of the group (in registration order). Pressing a type posts a new unit of it to
/// the engine as the canvas's edits do (the engine's follow-up then lets the user place it), closes the
/// pop-up and clears the screen's focus. Editor thread.
void buildBuildTab(MainGui& editor, gui::Widget* tab);

} // namespace synui
