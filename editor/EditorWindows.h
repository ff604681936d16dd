#pragma once
// The editor's panels: windows whose drawing can be replaced, and the toolbar buttons that show and hide them.
#include <cstdint>
#include <functional>
#include <string>

#include "toolkit/Windows.h"

namespace gui {
class Button;
}

namespace synui {

/// A toolkit window for the editor's panels: an outside function may draw it instead of the window's own
/// drawing, a titled one has a close button in its header that hides it, and no mouse button event that
/// reaches it passes to what lies behind it. Only a titled one can be dragged by its header.
class EnhancedWindow : public gui::Window {
public:
  /// Called instead of the window's own drawing, with the window and the drawing context, in the parent's
  /// coordinates as the window draws; it alone decides what is drawn, the children included.
  using DrawHook = std::function<void(EnhancedWindow*, NVGcontext*)>;

  static constexpr int32_t kCloseIcon = 0x274C;
  static constexpr int kCloseButtonWidth = 18;

  /// A window under the parent; with a non-empty title, a close button goes into its header buttons.
  EnhancedWindow(gui::Widget* parent, const std::string& title);
  ~EnhancedWindow() override;

  /// Children first; without a title that is all (never dragged), with one a left press in the header
  /// starts a drag as a window's does. Always true.
  bool handleMouseButton(const gui::Vector2i& p, int button, bool down, int modifiers) override;
  /// The draw hook when there is one, else the window's own drawing.
  void draw(NVGcontext* ctx) override;

  const DrawHook& drawHook() const { return m_drawHook; }
  /// An empty function gives the window its own drawing back.
  void setDrawHook(DrawHook hook) { m_drawHook = std::move(hook); }

private:
  DrawHook m_drawHook;
};

/// A 20 x 20 button in the parent whose press shows the window when it is not shown and hides it when it
/// is, brings it to the front of its screen, then runs the action (which may be empty). The window must
/// outlive the button. A press while the window is outside any screen throws Widget::kNoScreenError and
/// leaves the window as it was.
gui::Button* makeWindowToggleButton(gui::Window* window, gui::Widget* parent, const std::string& caption, int32_t icon,
                                    std::function<void()> action);

} // namespace synui
