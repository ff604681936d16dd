#pragma once
// The screen: binds the widget tree to a window (or an image) and turns window events into widget
// events.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/Color.h"
#include "toolkit/Widget.h"

struct GLFWwindow;
struct GLFWcursor;

namespace gui {

/// The root of a widget tree, bound to one window of the windowing library: owns the drawing
/// context and the six standard cursors, turns the window's callbacks into widget events (pointer
/// scaling, modal filtering, double clicks, the drag target, the focus and hover paths) and draws
/// frames with the tooltip of the widget under the pointer.
///
/// The window belongs to its host: the screen never destroys it, never installs callbacks on it and
/// never starts or stops the windowing library. The host forwards the window's cursor-position,
/// mouse-button, key, character, file-drop, scroll and framebuffer-size callbacks to the on...
/// entry points below, which take the callbacks' own arguments.
///
/// Without a window a screen can draw into an image of fixed size (bindImage), for tests: events
/// are then fed by calling the entry points directly, and the pixels read back with vgReadPixel.
///
/// Everything here runs on one thread at a time, the one that owns the window at that moment; the
/// screen takes no lock. Binding, frames and the release make the window's GL context current on
/// the calling thread for their length only and then give the thread back the context it had, so
/// that the next frame may come from another thread. The screen must be released (destroyed, or
/// releaseResources) while its window and the windowing library are still up.
class Screen : public Widget {
public:
  /// The modifier bit added to the second press of a double click.
  static constexpr int kDoubleClickBit = kDoubleClickModifier;
  /// Longest time between the presses of a double click, in seconds.
  static constexpr double kDoubleClickSeconds = 0.2;
  static constexpr const char* kEventErrorPrefix = "Caught exception in event handler: ";
  static constexpr const char* kGlLoadError = "Could not initialize GLAD!";
  static constexpr const char* kContextError = "Could not initialize NanoVG!";
  static constexpr const char* kFontError = "Could not load fonts!";

  /// Unbound, background (0.3, 0.3, 0.32, 1).
  Screen();
  /// Screen() followed by bindWindow(window).
  explicit Screen(GLFWwindow* window);
  /// Releases the cursors and the drawing context (the window's GL context is made current for
  /// that), then the widget tree. The window is left to its owner.
  ~Screen() override;

  // ---- Binding ------------------------------------------------------------------------------

  /// Binds (or rebinds) the screen to a window with a GL 3.3 context (null: stays unbound): sizes, pixel
  /// ratio, a new drawing context with the four fonts, a new theme applied to the whole tree, the
  /// cursors, and one empty frame. Throws kGlLoadError, kContextError or kFontError; the window
  /// stays bound, without drawing context, theme or cursors.
  void bindWindow(GLFWwindow* window);
  /// Binds the screen to a new image of width x height pixels instead of a window (pixel ratio 1,
  /// shown): drawing context, fonts, theme, one empty frame. Throws kContextError or kFontError.
  void bindImage(int width, int height);
  /// Destroys the cursors and the drawing context and forgets the window (not destroyed).
  void releaseResources();
  /// The window's content scale, rounded to the nearest integer; 1 when unknown.
  static float queryPixelRatio(GLFWwindow* window);

  // ---- Event entry points (windowing-library callback arguments; true when handled) -----------
  // All but onFileDrop catch every standard exception, write kEventErrorPrefix, the message and a
  // line break to standard error, and report not handled.

  bool onCursorMove(double x, double y);
  bool onMouseButton(int button, int action, int modifiers);
  bool onKey(int key, int scancode, int action, int modifiers);
  bool onChar(unsigned int codepoint);
  bool onFileDrop(int count, const char** paths);
  bool onScroll(double x, double y);
  /// The arguments are not used: the screen reads the window's sizes itself (with no window, the
  /// image screen takes them as its new size).
  bool onResize(int width, int height);

  // ---- Frames -------------------------------------------------------------------------------

  /// One frame: makes the window's GL context current (first: another screen's context may be
  /// current), clears to the background, drawUnderlay, drawAll, swaps the buffers and updates the
  /// frame-rate estimate. An image screen clears its
  /// image instead of the framebuffer and swaps nothing.
  ///
  /// Exceptions raised by widgets while drawing (theme values of the wrong type, internal errors)
  /// are not caught here: the partial frame is dropped and the exception reaches the caller, which
  /// must catch and report it and may go on with the next frame.
  virtual void renderFrame();
  /// Drawn after clearing and before the widgets; nothing by default.
  virtual void drawUnderlay();
  /// Receives the paths of a file drop; false by default.
  virtual bool handleFileDrop(const std::vector<std::string>& paths);
  /// Calls the resize callback when there is one (true), else false.
  virtual bool handleResize(const Vector2i& size);

  /// Paints the widget tree and the tooltip in one drawing frame, when the screen is visible
  /// (makes the window's GL context current, sizes the screen from the window, sets the viewport).
  /// Throws as renderFrame.
  void drawAll();

  // ---- Focus, windows, hover ----------------------------------------------------------------

  /// Focus events to the widgets that leave and join the focus path, then raises the widget's
  /// window unless it asks not to be. Null empties the path. Throws kNoWindowError (nothing
  /// changes) for a widget with no window above it.
  void moveFocusTo(Widget* widget);
  /// Brings a child window of the screen to the front, its popups above it.
  void raiseWindow(Window* window);
  /// Gives a window of size (0, 0) its measured size and layout, then centres it.
  void centerOnScreen(Window* window);
  /// Removes a window from the screen (purged from the focus and hover paths and the drag target).
  void discardWindow(Window* window);
  /// Enter and leave events to the widgets that leave and join the path under p.
  void updateHoverPath(const Vector2i& p);
  /// Forgets the widget and everything inside it in the focus path, hover path and drag target,
  /// without sending any event; used when it leaves the tree.
  void purgeWidget(Widget* widget);

  /// Shows or hides the screen and its window.
  void setWindowShown(bool shown);

  // ---- Accessors ----------------------------------------------------------------------------

  GLFWwindow* window() const { return m_window; }
  NVGcontext* drawingContext() const { return m_context; }
  float pixelRatio() const { return m_pixelRatio; }
  const Vector2i& mousePosition() const { return m_mousePosition; }
  const Vector2i& framebufferSize() const { return m_framebufferSize; }
  int mouseButtons() const { return m_mouseButtons; }
  int modifiers() const { return m_modifiers; }
  float frameRate() const { return m_frameRate; }
  const Color& background() const { return m_background; }
  void setBackground(const Color& color) { m_background = color; }
  const std::function<void(Vector2i)>& resizeCallback() const { return m_resizeCallback; }
  void setResizeCallback(std::function<void(Vector2i)> callback) { m_resizeCallback = std::move(callback); }
  /// The focused widget first, then its ancestors up to the screen's child.
  const std::vector<Widget*>& focusPath() const { return m_focusPath; }
  /// The widget under the pointer first, then its ancestors up to the screen.
  const std::vector<Widget*>& hoverPath() const { return m_hoverPath; }
  bool dragging() const { return m_dragging; }
  Widget* dragTarget() const { return m_dragTarget; }
  /// Index of the cursor last set on the window.
  int currentCursor() const { return m_currentCursor; }
  double lastInteractionTime() const { return m_lastInteraction; }

  /// The clock of the events, double clicks and tooltips, in seconds: the windowing library's while
  /// a window is bound, else a steady clock. Tests replace it to step time exactly.
  void setClock(std::function<double()> clock) { m_clock = std::move(clock); }
  double now() const;

  bool handleKey(int key, int scancode, int action, int modifiers) override;
  bool handleChar(unsigned int codepoint) override;

private:
  /// Logical point of a window position.
  Vector2i logicalPoint(double x, double y) const;
  /// trunc(pixel ratio), at least 1.
  int integerRatio() const;
  /// Whether a modal window heads the focus path and the pointer is outside it.
  bool modalFilterDrops() const;
  void setCursorShape(Cursor cursor);
  void registerFontsAndTheme();
  /// No button or key held, no drag, the pointer at the origin: a freshly bound screen.
  void resetInputState();
  void drawTooltip();
  void clearTarget();
  /// Whether the path still runs from its first entry up through its parents to the screen (to the
  /// screen's child when the screen is not in it), so that handlers that changed the tree while the
  /// path was being replaced leave no stale entry.
  bool pathIsAttached(const std::vector<Widget*>& path) const;

  GLFWwindow* m_window = nullptr;
  NVGcontext* m_context = nullptr;
  std::array<GLFWcursor*, kCursorCount> m_cursors{};
  int m_currentCursor = 0;
  std::vector<Widget*> m_focusPath;
  std::vector<Widget*> m_hoverPath;
  Vector2i m_framebufferSize;
  float m_pixelRatio = 0.0f;
  int m_mouseButtons = 0;
  int m_modifiers = 0;
  Vector2i m_mousePosition;
  double m_lastPressTime = 0.0;
  bool m_dragging = false;
  Widget* m_dragTarget = nullptr;
  double m_lastInteraction = 0.0;
  Color m_background{0.3f, 0.3f, 0.32f, 1.0f};
  std::function<void(Vector2i)> m_resizeCallback;
  float m_frameRate = 0.0f;
  std::function<double()> m_clock;
};

} // namespace gui
