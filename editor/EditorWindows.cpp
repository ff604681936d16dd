#include "editor/EditorWindows.h"

#include "toolkit/Buttons.h"
#include "toolkit/Screen.h"

namespace synui {

namespace {

constexpr int kToggleButtonSide = 20;

} // namespace

EnhancedWindow::EnhancedWindow(gui::Widget* parent, const std::string& title) : gui::Window(parent, title)
{
  if (title.empty())
    return;
  auto* close = new gui::Button(headerButtons(), "", kCloseIcon);
  close->setFixedSize({kCloseButtonWidth, 0});
  // Closing only hides: the window's toolbar button shows it again, children and all.
  close->setPressHandler([this] { setVisible(false); });
}

EnhancedWindow::~EnhancedWindow() = default;

bool EnhancedWindow::handleMouseButton(const gui::Vector2i& p, int button, bool down, int modifiers)
{
  if (title().empty()) {
    gui::Widget::handleMouseButton(p, button, down, modifiers);
    return true;
  }
  // A titled window's handling is the toolkit window's: children first, other buttons consumed, a left
  // press in the header strip starts the drag and the release ends it.
  return gui::Window::handleMouseButton(p, button, down, modifiers);
}

void EnhancedWindow::draw(NVGcontext* ctx)
{
  if (m_drawHook)
    m_drawHook(this, ctx);
  else
    gui::Window::draw(ctx);
}

gui::Button* makeWindowToggleButton(gui::Window* window, gui::Widget* parent, const std::string& caption, int32_t icon,
                                    std::function<void()> action)
{
  auto* button = new gui::Button(parent, caption, icon);
  button->setFixedSize({kToggleButtonSide, kToggleButtonSide});
  button->setPressHandler([window, action = std::move(action)] {
    // Found first, so that a window outside any screen is not left half toggled.
    gui::Screen* screen = window->findScreen();
    window->setVisible(!window->shown());
    screen->raiseWindow(window);
    if (action)
      action();
  });
  return button;
}

} // namespace synui
