#include "editor/MainGui.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <utility>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "editor/BuildTab.h"
#include "editor/CanvasJson.h"
#include "editor/CircuitWidget.h"
#include "editor/EditorWindows.h"
#include "editor/HeadlessEditor.h"
#include "editor/OscilloscopeWidget.h"
#include "editor/SerializableFormHelper.h"
#include "editor/Shadows.h"
#include "editor/TALVOTheme.h"
#include "editor/UnitEditor.h"
#include "engine/VoiceManager.h"
#include "toolkit/Buttons.h"
#include "toolkit/Label.h"
#include "toolkit/Layouts.h"
#include "toolkit/ScrollPanel.h"
#include "toolkit/Tabs.h"
#include "toolkit/Windows.h"
#include "vg/VG.h"

using nlohmann::json;

namespace synui {

namespace {

constexpr const char* kUnfocusedFillKey = "/window/unfocused/fill";
constexpr const char* kBorderLightKey = "/border/light";
constexpr const char* kBorderDarkKey = "/border/dark";
constexpr float kPanelShade = 0.9f;
constexpr int32_t kFrameRateFontSize = 14;
constexpr int32_t kFrameRateTop = 10;
constexpr float kFrameRateBoxGrowth = 3.0f;
constexpr int32_t kFormMargin = 10;
constexpr int32_t kFormGapColumn = 2;

/// The flat background of the editor's panels, then the window's children.
void drawPanel(EnhancedWindow* window, NVGcontext* ctx)
{
  const gui::Color fill = window->theme()->colorAt(kUnfocusedFillKey);
  nvgSave(ctx);
  nvgTranslate(ctx, static_cast<float>(window->position().x), static_cast<float>(window->position().y));
  nvgBeginPath(ctx);
  nvgRoundedRect(ctx, 0.0f, 0.0f, static_cast<float>(window->width()), static_cast<float>(window->height()), 1.0f);
  nvgFillColor(ctx, nvgRGBAf(fill.r * kPanelShade, fill.g * kPanelShade, fill.b * kPanelShade, fill.a));
  nvgFill(ctx);
  nvgRestore(ctx);
  window->gui::Widget::draw(ctx);
}

/// The bevel along the circuit window's left and top edges.
void drawBevel(EnhancedWindow* window, NVGcontext* ctx)
{
  const float w = static_cast<float>(window->width());
  const float h = static_cast<float>(window->height());
  nvgSave(ctx);
  nvgTranslate(ctx, static_cast<float>(window->position().x), static_cast<float>(window->position().y));
  const struct {
    float x, y;
    const char* key;
  } lines[] = {{1.25f, 1.5f, kBorderLightKey}, {0.75f, 0.5f, kBorderDarkKey}};
  for (const auto& line : lines) {
    nvgBeginPath(ctx);
    nvgMoveTo(ctx, line.x, h);
    nvgLineTo(ctx, line.x, line.y);
    nvgLineTo(ctx, w, line.y);
    nvgStrokeColor(ctx, toNvgColor(window->theme()->colorAt(line.key)));
    nvgStroke(ctx);
  }
  nvgRestore(ctx);
}

/// The leaves of current that differ from defaults (or that defaults lacks); empty objects for none.
json changedLeaves(const json& defaults, const json& current)
{
  if (!current.is_object() || !defaults.is_object())
    return current;
  json changes = json::object();
  for (auto it = current.begin(); it != current.end(); ++it) {
    const auto found = defaults.find(it.key());
    if (found == defaults.end()) {
      changes[it.key()] = it.value();
    } else if (*found != it.value()) {
      json inner = changedLeaves(*found, it.value());
      if (!(inner.is_object() && inner.empty()))
        changes[it.key()] = std::move(inner);
    }
  }
  return changes;
}

const json* member(const json& gui, const char* name)
{
  if (!gui.is_object())
    return nullptr;
  const auto found = gui.find(name);
  return found == gui.end() ? nullptr : &*found;
}

/// The theme part of a "gui" value that is merged: only an object is (anything else is left alone, as
/// without a display).
const json* loadedTheme(const json& gui)
{
  const json* theme = member(gui, "theme");
  return theme && theme->is_object() ? theme : nullptr;
}

} // namespace

/// What the settings commands need of the editor when their follow-up is posted: the editor may be gone
/// by then (a command still queued when the plug-in closes its editor), and then nothing is posted.
class MainGui::SettingsLink {
public:
  explicit SettingsLink(MainGui* gui) : m_gui(gui) {}
  void forget()
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_gui = nullptr;
  }
  /// On the engine's drain: queues the refresh of the settings rows.
  void postRefresh(const std::shared_ptr<SettingsLink>& self)
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_gui)
      return;
    syn::Command* refresh = syn::makeCommand([self] {
      std::lock_guard<std::mutex> inner(self->m_lock);
      if (self->m_gui)
        self->m_gui->settingsForm().refresh();
    });
    // A full follow-up queue: the rows stay stale until their next refresh.
    if (!m_gui->postGuiCommand(refresh))
      delete refresh;
  }

private:
  // A leaf lock: held only to read or clear the pointer (and, on the editor thread, for a refresh).
  std::mutex m_lock;
  MainGui* m_gui;
};

MainGui::MainGui(syn::VoiceManager& voiceManager, std::recursive_mutex* pluginLock, platform::TimerTable::Now now)
    : ChildWindow(std::move(now)), m_voiceManager(voiceManager), m_pluginLock(pluginLock), m_screen(new gui::Screen()),
      m_settingsForm(std::make_unique<SerializableFormHelper>(m_screen.get())),
      m_settingsLink(std::make_shared<SettingsLink>(this)), m_edits(voiceManager, *this)
{
  build();
}

MainGui::MainGui(syn::VoiceManager& voiceManager, std::recursive_mutex* pluginLock, OnImage)
    : ChildWindow(Windowless{}), m_voiceManager(voiceManager), m_pluginLock(pluginLock), m_screen(new gui::Screen()),
      m_settingsForm(std::make_unique<SerializableFormHelper>(m_screen.get())),
      m_settingsLink(std::make_shared<SettingsLink>(this)), m_edits(voiceManager, *this)
{
  build();
}

void MainGui::build()
{
  // Follow-ups build widgets from engine data: they run at a tick only when the plug-in lock is free.
  setEngineLock(m_pluginLock);
  std::lock_guard<std::recursive_mutex> editor(editorLock());
  std::lock_guard<std::recursive_mutex> glfw(glfwLock());
  if (window())
    m_screen->bindWindow(window());
  else
    m_screen->bindImage(kInitialWidth, kInitialHeight);
  m_screen->setBackground(gui::Color(kBackground[0], kBackground[1], kBackground[2], kBackground[3]));
  m_screen->applyTheme(new TALVOTheme());
  createGui();
  onResize();
  m_sizeChanged.store(false);
}

MainGui::~MainGui()
{
  m_settingsLink->forget();
  std::lock_guard<std::recursive_mutex> editor(editorLock());
  std::lock_guard<std::recursive_mutex> glfw(glfwLock());
  m_themeForm.reset();
  m_settingsForm.reset();
  // The screen's drawing context goes while its window is still there; the canvas goes with the
  // screen, before the edit commands it posts through.
  if (m_canvas)
    m_canvas->setEditCommands(nullptr);
  m_screen->releaseResources();
  m_screen = nullptr;
}

// ---- Building --------------------------------------------------------------------------------

void MainGui::createGui()
{
  using gui::AxisAlignment;
  using gui::LayoutAxis;
  gui::Screen* screen = m_screen.get();

  m_sidebar = new EnhancedWindow(screen, "");
  m_sidebar->setPosition({0, 0});
  m_sidebar->setNoRaiseOnFocus(true);
  m_sidebar->setLayout(new gui::GridLayout(LayoutAxis::Horizontal, 1, kSidebarMargin, 0));
  m_sidebar->setFixedSize({kSidebarWidth, screen->height()});
  m_sidebar->setDrawHook(&drawPanel);

  // The "Build" tab lists the unit types; the "Editor" tab holds the parameter pages of the opened units.
  m_tabs = new gui::TabWidget(m_sidebar);
  m_buildTab = m_tabs->newPageAtEnd("Build");
  buildBuildTab(*this, m_buildTab);
  m_unitEditorHost = new UnitEditorHost(&m_voiceManager, &m_edits, m_pluginLock);
  m_unitEditorHost->setLayout(new gui::GridLayout(LayoutAxis::Horizontal, 1, 1, 0));
  m_tabs->appendPage("Editor", m_unitEditorHost);
  m_tabs->activateTab(0);

  m_circuitWindow = new EnhancedWindow(screen, "");
  m_circuitWindow->setNoRaiseOnFocus(true);
  m_circuitWindow->setLayout(new gui::BoxLayout(LayoutAxis::Vertical, AxisAlignment::Fill, 0, 0));
  m_circuitWindow->setDrawHook([](EnhancedWindow* window, NVGcontext* ctx) {
    drawPanel(window, ctx);
    drawBevel(window, ctx);
  });
  m_canvas = new CircuitWidget(m_circuitWindow, this, m_unitEditorHost, &m_voiceManager, m_pluginLock);
  m_canvas->setEditCommands(&m_edits);

  m_toolbar = new EnhancedWindow(screen, "");
  m_toolbar->setNoRaiseOnFocus(true);
  m_toolbar->setDrawHook([this](EnhancedWindow* window, NVGcontext* ctx) {
    drawPanel(window, ctx);
    if (!m_showFrameRate)
      return;
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << "FPS: " << m_screen->frameRate();
    const std::string fps = text.str();
    const float x = static_cast<float>(m_screen->width() / 2);
    const float y = static_cast<float>(kFrameRateTop);
    nvgFontFace(ctx, gui::Theme::kFontMono);
    nvgFontSize(ctx, static_cast<float>(kFrameRateFontSize));
    nvgTextAlign(ctx, NVG_ALIGN_CENTER | NVG_ALIGN_TOP);
    float bounds[4] = {};
    nvgTextBounds(ctx, x, y, fps.c_str(), nullptr, bounds);
    nvgBeginPath(ctx);
    nvgRect(ctx, bounds[0] - kFrameRateBoxGrowth, bounds[1] - kFrameRateBoxGrowth,
            bounds[2] - bounds[0] + 2 * kFrameRateBoxGrowth, bounds[3] - bounds[1] + 2 * kFrameRateBoxGrowth);
    nvgFillColor(ctx, nvgRGBAf(0.0f, 0.0f, 0.0f, 0.6f));
    nvgFill(ctx);
    nvgFillColor(ctx, nvgRGBAf(1.0f, 1.0f, 0.0f, 1.0f));
    nvgText(ctx, x, y, fps.c_str(), nullptr);
  });
  auto* toolbarLayout = new gui::AdvancedGridLayout({}, {0}, kToolbarMargin);
  // A stretching first column pushes the buttons to the right end.
  toolbarLayout->addColumnTrack(0, 1.0f);
  m_toolbar->setLayout(toolbarLayout);

  // A tool window: titled, hidden, a scroll panel capped at maxHeight, a toolbar button that shows it.
  const auto makeToolWindow = [&](const std::string& title, int32_t maxHeight, int32_t icon,
                                  std::function<void()> refresh, gui::VScrollPanel** panel) {
    auto* window = new EnhancedWindow(screen, title);
    window->setVisible(false);
    window->setLayout(new gui::BoxLayout(LayoutAxis::Vertical, AxisAlignment::Fill, 0, 0));
    *panel = new gui::VScrollPanel(window);
    (*panel)->setMaxHeight(maxHeight);
    toolbarLayout->addColumnTrack(0, 0.0f);
    gui::Button* button = makeWindowToggleButton(window, m_toolbar, "", icon, [screen, window, refresh] {
      if (refresh)
        refresh();
      screen->centerOnScreen(window);
    });
    toolbarLayout->placeWidget(button, gui::AdvancedGridLayout::CellAnchor(toolbarLayout->columnCount() - 1, 0, 1, 1));
    return window;
  };

  gui::VScrollPanel* panel = nullptr;
  m_visualizersWindow = makeToolWindow("Visualizers", kVisualizersMaxHeight, kVisualizersIcon, {}, &panel);
  // The canvas's listeners add a scope display for every scope unit placed from now on.
  m_visualizersContent = buildVisualizersContent(panel, m_canvas);

  SerializableFormHelper* settingsForm = m_settingsForm.get();
  m_settingsWindow = makeToolWindow(
      "Settings", kToolWindowMaxHeight, kSettingsIcon, [settingsForm] { settingsForm->refresh(); }, &panel);
  buildSettingsForm(new gui::Widget(panel));

  m_themeWindow = makeToolWindow(
      "Theme", kToolWindowMaxHeight, kThemeIcon, [this] { m_themeForm->refresh(); }, &panel);
  m_themeForm = std::make_unique<ThemeForm>(
      screen, new gui::Widget(panel), [this](const std::string& title, const std::string& text) { alert(title, text); },
      [screen] { screen->layoutChildren(screen->drawingContext()); });

  screen->layoutChildren(screen->drawingContext());
}

void MainGui::buildSettingsForm(gui::Widget* content)
{
  // Labels in the second column, fields in the fourth; the gap between them takes the spare width.
  auto* layout = new gui::AdvancedGridLayout({kFormMargin, 0, kFormMargin, 0}, {}, kFormMargin);
  layout->setColumnStretch(kFormGapColumn, 1.0f);
  content->setLayout(layout);
  SerializableFormHelper& form = *m_settingsForm;
  form.useWindow(content);

  // Only the rows saved with the state have JSON names.
  form.addGroup("Display Settings");
  form.addBoolField("Show FPS", m_showFrameRate);
  using GridStyle = CircuitWidget::GridDrawStyle;
  form.addEnumField<GridStyle>(
          "Grid Style", [this](GridStyle style) { m_canvas->setGridStyle(style); },
          [this] { return m_canvas->gridStyle(); })
      ->replaceItems({"Hidden", "Points", "Lines"}, {"Hidden", "Points", "Lines"});
  using WireStyle = CircuitWidget::WireDrawStyle;
  form.addEnumField<WireStyle>(
          "Wire Style", [this](WireStyle style) { m_canvas->setWireStyle(style); },
          [this] { return m_canvas->wireStyle(); })
      ->replaceItems({"Straight", "Curved"}, {"Straight", "Curved"});
  form.addSerializedInt(
      "grid_spacing", "Grid spacing",
      [this](int32_t spacing) {
        m_canvas->setGridSpacing(EditorStateStore::boundedSetting("grid_spacing", spacing));
        m_canvas->layoutChildren(m_screen->drawingContext());
      },
      [this] { return m_canvas->gridSpacing(); });
  // The window takes a size inside the settings' bounds at once, so that the row shows what it took.
  form.addSerializedInt(
      "window_width", "Window width", [this](int32_t width) { resizeWindow(width, windowHeight()); },
      [this] { return windowWidth(); });
  form.addSerializedInt(
      "window_height", "Window height", [this](int32_t height) { resizeWindow(windowWidth(), height); },
      [this] { return windowHeight(); });

  // The engine rows post their change and show it after the engine's follow-up refresh. Their getters
  // read without a lock: the voice manager keeps each of these as one whole value.
  form.addGroup("Plugin Settings");
  form.addSerializedInt(
      "max_voices", "Max voices",
      [this](int32_t voices) { postSettingsCommand([voices](syn::VoiceManager& vm) { vm.setVoiceCount(voices); }); },
      [this] { return m_voiceManager.voiceCount(); });
  form.addIntField(
      "Internal buffer size",
      [this](int32_t size) { postSettingsCommand([size](syn::VoiceManager& vm) { vm.chooseChunkSize(size); }); },
      [this] { return m_voiceManager.subBlockSize(); });
  using StealPolicy = syn::VoiceManager::VoiceStealPolicy;
  form.addEnumField<StealPolicy>(
          "Voice Stealing",
          [this](StealPolicy policy) {
            postSettingsCommand([policy](syn::VoiceManager& vm) { vm.setStealPolicy(policy); });
          },
          [this] { return static_cast<StealPolicy>(m_voiceManager.stealPolicy()); })
      ->replaceItems({"Oldest", "Newest", "Highest", "Lowest"}, {"Oldest", "Newest", "Highest", "Lowest"});
}

void MainGui::postSettingsCommand(std::function<void(syn::VoiceManager&)> change)
{
  syn::VoiceManager* vm = &m_voiceManager;
  std::shared_ptr<SettingsLink> link = m_settingsLink;
  syn::Command* command = syn::makeCommand([vm, link, change] {
    change(*vm);
    link->postRefresh(link);
  });
  // A full ring: the setting does not change, and the next refresh shows that.
  if (!m_voiceManager.postCommand(command))
    delete command;
}

void MainGui::resizeWindow(int32_t width, int32_t height)
{
  width = std::max(EditorStateStore::boundedSetting("window_width", width), m_minWidth);
  height = std::max(EditorStateStore::boundedSetting("window_height", height), m_minHeight);
  if (!window()) {
    // As a window's own size brings no size event, so the screen's own size lays nothing out again.
    if (width != m_screen->width() || height != m_screen->height())
      onFramebufferSize(width, height);
    return;
  }
  std::lock_guard<std::recursive_mutex> glfw(glfwLock());
  glfwSetWindowSize(window(), width, height);
}

int32_t MainGui::windowWidth() const
{
  if (!window())
    return m_screen->width();
  std::lock_guard<std::recursive_mutex> glfw(glfwLock());
  int width = 0, height = 0;
  glfwGetWindowSize(window(), &width, &height);
  return width;
}

int32_t MainGui::windowHeight() const
{
  if (!window())
    return m_screen->height();
  std::lock_guard<std::recursive_mutex> glfw(glfwLock());
  int width = 0, height = 0;
  glfwGetWindowSize(window(), &width, &height);
  return height;
}

// ---- Layout ----------------------------------------------------------------------------------

void MainGui::onFramebufferSize(int width, int height)
{
  std::lock_guard<std::recursive_mutex> editor(editorLock());
  if (width < m_minWidth || height < m_minHeight) {
    resizeWindow(std::max(width, m_minWidth), std::max(height, m_minHeight));
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> glfw(glfwLock());
    m_screen->onResize(width, height);
  }
  onResize();
}

void MainGui::onResize()
{
  std::lock_guard<std::recursive_mutex> editor(editorLock());
  gui::Screen* screen = m_screen.get();
  NVGcontext* ctx = screen->drawingContext();
  m_sidebar->setFixedSize({m_sidebar->fixedSize().x, screen->height()});
  screen->layoutChildren(ctx);
  m_circuitWindow->setPosition({m_sidebar->width(), m_toolbar->height()});
  const gui::Vector2i at = m_circuitWindow->screenPosition();
  m_circuitWindow->setFixedSize({screen->width() - at.x, screen->height() - at.y});
  screen->layoutChildren(ctx);
  m_canvas->setFixedSize({0, m_circuitWindow->height() - m_canvas->position().y});
  m_toolbar->setPosition({m_sidebar->width(), 0});
  m_toolbar->setFixedSize({m_circuitWindow->width(), 0});
  screen->layoutChildren(ctx);
  m_canvas->setGridSpacing(m_canvas->gridSpacing());
  m_width.store(screen->width());
  m_height.store(screen->height());
  m_sizeChanged.store(true);
  m_redrawAfterResize = true;
  markDirty();
}

void MainGui::handleInput(const InputEvent& event)
{
  switch (event.kind) {
  case InputEvent::CursorPos: m_screen->onCursorMove(event.x, event.y); break;
  case InputEvent::MouseButton: m_screen->onMouseButton(event.a, event.b, event.c); break;
  case InputEvent::Key: m_screen->onKey(event.a, event.b, event.c, event.d); break;
  case InputEvent::Char: m_screen->onChar(event.codepoint); break;
  case InputEvent::Scroll: m_screen->onScroll(event.x, event.y); break;
  case InputEvent::FramebufferSize: onFramebufferSize(event.a, event.b); break;
  case InputEvent::Drop: {
    std::vector<const char*> paths;
    for (const std::string& path : event.paths)
      paths.push_back(path.c_str());
    m_screen->onFileDrop(static_cast<int>(paths.size()), paths.data());
    break;
  }
  }
}

// ---- The state -------------------------------------------------------------------------------
// The plug-in calls these holding its lock; the editor lock comes after it.

json MainGui::saveToJson()
{
  std::lock_guard<std::recursive_mutex> editor(editorLock());
  json state;
  state["circuit"] = m_canvas->saveToJson();
  state["settings"] = m_settingsForm->saveToJson();
  // The theme is the default one with these leaves merged: the leaves are all a load needs.
  state["theme"] = changedLeaves(TALVOTheme().document(), m_screen->theme()->document());
  return state;
}

void MainGui::checkJson(const json& gui) const
{
  std::lock_guard<std::recursive_mutex> editor(editorLock());
  if (const json* theme = loadedTheme(gui))
    checkThemeDocument(TALVOTheme(), *theme);
  if (const json* settings = member(gui, "settings"))
    m_settingsForm->checkJson(*settings);
  const json* circuit = member(gui, "circuit");
  if (circuit && circuit->is_object())
    checkCanvasDocument(*circuit);
}

// Takes the plug-in lock without waiting (held by the caller during a state load) for the canvas's
// reads of the prototype.
void MainGui::loadFromJson(const json& gui)
{
  std::lock_guard<std::recursive_mutex> editor(editorLock());
  checkJson(gui);
  // What a load leaves depends only on the document: the theme starts again from the default.
  auto* theme = new TALVOTheme();
  gui::ObjectRef<gui::Theme> keep(theme);
  if (const json* loaded = loadedTheme(gui)) {
    std::string refusal;
    if (!theme->mergeDocument(*loaded, &refusal))
      throw std::invalid_argument(refusal);
  }
  m_screen->applyTheme(theme);
  if (const json* settings = member(gui, "settings"))
    m_settingsForm->loadFromJson(*settings);
  // A state without a canvas document (or with one that is not an object) gives the empty canvas at the
  // initial spacing, as without a display.
  const json* circuit = member(gui, "circuit");
  if (circuit && circuit->is_object())
    m_canvas->loadFromJson(EditorStateStore::boundedCanvasDocument(*circuit));
  else
    m_canvas->loadFromJson({{"grid_spacing", CircuitWidget::kInitialGridSpacing}});
  markDirty();
}

void MainGui::reset()
{
  std::lock_guard<std::recursive_mutex> editor(editorLock());
  // Edits posted for the old document would name the new one's units.
  m_edits.discardPendingEdits();
  m_unitEditorHost->reset();
  m_canvas->clear();
  markDirty();
}

void MainGui::alert(const std::string& title, const std::string& text)
{
  // Also where hosts keep their plug-ins' messages: the dialog shows only once the editor is open.
  const std::string shown = alertText(text);
  printAlert(title, shown);
  std::lock_guard<std::recursive_mutex> editor(editorLock());
  new gui::MessageDialog(m_screen.get(), gui::MessageDialog::Warning, title, shown, kAlertButton, "", false);
  markDirty();
}

// ---- Window ----------------------------------------------------------------------------------

void MainGui::open(void* parent) { openWindow(reinterpret_cast<uintptr_t>(parent)); }

void MainGui::onOpen()
{
  m_screen->setVisible(true);
  m_screen->layoutChildren(m_screen->drawingContext());
}

void MainGui::onClose() { m_screen->setVisible(false); }

void MainGui::idle()
{
  ChildWindow::idle();
  int32_t width = 0, height = 0;
  if (takeResize(&width, &height)) {
    // The window's new size is laid out now, not at the next tick: the host asks for the edit
    // rectangle right after it resized the window. Its framebuffer event does the same later.
    try {
      onFramebufferSize(width, height);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "TALVOSynth editor: resize: %s\n", e.what());
    }
  }
  if (!m_sizeChanged.exchange(false))
    return;
  const int32_t w = m_width.load(), h = m_height.load();
  std::vector<std::function<void(int32_t, int32_t)>> listeners;
  {
    std::lock_guard<std::recursive_mutex> editor(editorLock());
    for (const auto& entry : m_resizeListeners)
      listeners.push_back(entry.second);
  }
  for (const auto& listener : listeners)
    listener(w, h);
}

void MainGui::addResizeListener(std::function<void(int32_t, int32_t)> listener)
{
  addResizeListenerWithId(std::move(listener));
}

int32_t MainGui::addResizeListenerWithId(std::function<void(int32_t, int32_t)> listener)
{
  std::lock_guard<std::recursive_mutex> editor(editorLock());
  m_resizeListeners[++m_listenerCounter] = std::move(listener);
  return m_listenerCounter;
}

void MainGui::renderFrame()
{
  // Clear, the widget tree and the tooltip, swap, the smoothed frame rate.
  m_screen->renderFrame();
  ++m_framesDrawn;
  // The GL driver may still have drawn that frame into buffers of the window's old size (the X
  // server resizes the window after the editor already laid out for the new one): the next tick
  // draws it again into buffers of the new size.
  if (std::exchange(m_redrawAfterResize, false))
    markDirty();
  // Nothing else tells the editor that the recorded signals moved on: no input, no command.
  if (m_visualizersWindow->visible() && m_visualizersContent->childCount() > 1)
    markDirty();
}

} // namespace synui
