#pragma once
// The press, hover and drag logic that every clickable widget shares; the widgets only draw.
#include "toolkit/Widget.h"

namespace gui {

/// What one mouse-button event means to a clickable widget that a left press holds down until the
/// release.
enum class Click {
  /// Another button than the left one, or a disabled widget: not the widget's event.
  Ignored,
  /// A left press.
  Press,
  /// A left release over the widget while a press holds it: the click happened.
  Release,
  /// A left release away from the widget while a press holds it: the press is given up.
  Cancel,
  /// A left release that no press of this widget started.
  StrayRelease,
};

/// Press inside, release inside: classifies a button event of a widget (p in the widget's parent's
/// coordinates, as the event handlers get it). held says whether a press of this widget is still
/// down (the widget keeps that itself, usually as its pushed look). Only where the release happens
/// decides whether it is inside: the screen hands the release to the widget that the press started
/// on (its drag target) wherever the pointer has gone.
Click classifyClick(const Widget& widget, const Vector2i& p, int button, bool down, bool held);

/// A clickable widget's button event: offered to its children first (what they answer does not
/// matter to the widget), then classified. The caller keeps the widget alive across its handlers.
Click dispatchClick(Widget& widget, const Vector2i& p, int button, bool down, int modifiers, bool held);

/// The pointer is over the widget and the widget takes input: what lights a control up.
bool hovered(const Widget& widget);

/// A left or right press that started on the widget is still down: until the release the screen
/// hands every pointer move to the widget (its drag target), wherever the pointer goes. False for a
/// disabled widget. Throws Widget::kNoScreenError outside a screen.
bool capturesPointer(Widget& widget);

} // namespace gui
