#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "editor/EditCommands.h"
#include "editor/GridCells.h"
#include "editor/InteractionStates.h"
#include "toolkit/Widget.h"

namespace syn {
class VoiceManager;
}

namespace synui {

class ChildWindow;
class CircuitWire;
class UnitEditorHost;
class UnitWidget;

/// Listeners of unit widgets, called in the order they were connected.
class UnitWidgetSignal {
public:
  using Callback = std::function<void(UnitWidget*)>;
  /// Stores the callback under the next id (1, 2, ...) and returns that id.
  int32_t connect(Callback callback);
  void operator()(UnitWidget* widget) const;

private:
  std::map<int32_t, Callback> m_listeners;
  int32_t m_counter = 0;
};

/// The canvas on which the prototype circuit is shown and edited: one unit widget per unit, placed on a
/// square grid, and one routed wire per connection. It owns the grid through which wires are routed, the
/// current interaction state, the selection and the table of unit-widget factories. It never changes a
/// circuit: edits leave as commands on the voice manager's ring, and the canvas shows their result when
/// their follow-ups run on the editor thread (the canvas is the edit commands' target).
///
/// Everything here runs on the editor's user-interface thread. Reads of engine data take the plug-in lock
/// without waiting (the editor lock is held, and the plug-in lock comes first); when it is busy the read
/// is left for later, as each method says. A null lock means none is needed (no plug-in around, tests).
class CircuitWidget : public gui::Widget, public CircuitEditTarget {
public:
  using GridCell = synui::GridCell;
  enum class GridDrawStyle : int32_t { Hidden = 0, Points = 1, Lines = 2 };
  enum class WireDrawStyle : int32_t { Straight = 0, Curved = 1 };
  using UnitWidgetFactory = std::function<UnitWidget*(CircuitWidget*, syn::VoiceManager*, int32_t)>;
  using WireRef = std::shared_ptr<CircuitWire>;

  static constexpr int32_t kInitialGridSpacing = 15;
  static constexpr int32_t kMinGridSpacing = 10;
  /// Once drawn, a cell is at most this fraction of the canvas's shorter side.
  static constexpr int32_t kMinCellsAcross = 20;
  static constexpr const char* kBgColorKey = "/CircuitWidget/bg-color";
  static constexpr gui::Color kDefaultBgColor{0.0f, 0.0f, 0.0f, 1.0f};

  /// The input and output units get their widgets' factories here. The main editor (the window whose
  /// queues the follow-ups use), the unit-editor host and the lock are not owned and may be null.
  CircuitWidget(gui::Widget* parent, ChildWindow* mainGui, UnitEditorHost* unitEditorHost,
                syn::VoiceManager* voiceManager, std::recursive_mutex* pluginLock);
  ~CircuitWidget() override;

  /// The factory for a class id; a class without one gets a DefaultUnitWidget.
  void registerUnitWidgetFactory(uint64_t classId, UnitWidgetFactory factory);
  /// Where the canvas's edits go; their follow-ups come back to this canvas from now on. Not owned: it
  /// must outlive the canvas or be replaced (null: edits go nowhere).
  void setEditCommands(EditCommands* edits);

  // ---- Events and drawing: the current state has them ----------------------------------------

  bool handleMouseButton(const gui::Vector2i& p, int button, bool down, int modifiers) override;
  bool handleMouseMove(const gui::Vector2i& p, const gui::Vector2i& rel, int buttons, int modifiers) override;
  /// The children's layout; a placed unit widget whose size changed (or that is shown again) is placed
  /// again with force.
  void layoutChildren(NVGcontext* ctx) override;
  /// Background, grid, wires, unit widgets, selection outlines, then the state's overlay. The first draw
  /// sizes the grid and places the input and output units; it takes the plug-in lock without waiting and,
  /// when it is busy, places them at a later draw.
  void draw(NVGcontext* ctx) override;
  /// What the widget base does with a button or motion (offering it to the children), for the states.
  bool childrenHandleMouseButton(const gui::Vector2i& p, int button, bool down, int modifiers);
  bool childrenHandleMouseMove(const gui::Vector2i& p, const gui::Vector2i& rel, int buttons, int modifiers);

  /// The old state's exit, the new state's enter (with the old one), then the new state is current. The
  /// old one is destroyed once no event or draw of it is running any more.
  void setState(std::unique_ptr<cwstate::State> state);
  cwstate::State* state() const { return m_state.get(); }

  // ---- Grid ---------------------------------------------------------------------------------

  int32_t gridSpacing() const override { return m_gridSpacing; }
  /// At least 10 and, once drawn, at most a twentieth of the shorter side; the grid follows the canvas's
  /// size and every unit widget is placed again, every wire re-routed.
  void setGridSpacing(int32_t spacing);
  /// The centre of the cell under the point (canvas pixels).
  gui::Vector2i pointToCell(const gui::Vector2i& p) const;
  /// Whether the widget could stand with its top-left corner at p: no other unit widget on its cells.
  bool cellsFree(const UnitWidget* widget, const gui::Vector2i& p) const;
  /// Snaps the widget's top-left corner to the centre of the cell under p (its block moved into the grid),
  /// makes it occupy its cells and re-routes the wires on those cells and at the unit. Without force, a
  /// widget already standing there changes nothing.
  void moveUnitWidget(UnitWidget* widget, const gui::Vector2i& p, bool force);
  CellMatrix& grid() { return m_grid; }
  const CellMatrix& grid() const { return m_grid; }

  // ---- Unit widgets and wires ---------------------------------------------------------------

  /// Makes the widget of a unit (none when the unit has one already), names it after its type, lays the
  /// canvas out and tells the created listeners; the widget is placed by the caller. Takes the plug-in lock
  /// without waiting to build the widget from the prototype's unit; null when it is busy. Throws the
  /// toolkit's "could not find parent screen" error without a Screen above the canvas.
  UnitWidget* createUnitWidget(uint64_t classId, int32_t unitId);
  /// Whether a widget for the unit could ever be made: false once a widget holds the id, without a voice
  /// manager, or when the prototype holds no such unit; true while the plug-in lock is busy (it is not waited
  /// for).
  bool unitWidgetPossible(int32_t unitId);
  /// The most wires a loaded document keeps: every input of the most units a circuit holds.
  static constexpr std::size_t kMaxDocumentWires = 128 * 8;
  /// Tells the removed listeners, removes the unit's wires, its cells and its selection, and the widget.
  void removeUnitWidget(UnitWidget* widget);
  /// Shows the wire of a connection in place of the wire into the same input and places both units again.
  /// Takes the plug-in lock without waiting to check the ports on the prototype; makes nothing when it is
  /// busy, when a unit has no widget or a port does not exist.
  void createWire(PortEnd input, PortEnd output) override;
  /// Takes the wire out of the wire list and its entries out of the grid.
  void removeWire(const WireRef& wire);
  /// Removes every wire and unit widget and empties every cell for another document: a gesture in
  /// progress ends (idle state), and edits still on their way no longer reach the circuits or the canvas.
  void clear();
  /// Whether clear() is under way: the states that end then leave the circuits alone.
  bool clearing() const { return m_clearing; }
  /// Makes and places the widgets of the prototype's input and output units. Takes the plug-in lock without
  /// waiting to read their ids and classes; false, changing nothing, when it is busy.
  bool placeIoUnits();

  UnitWidget* unitWidget(int32_t unitId) const;
  const std::map<int32_t, UnitWidget*>& unitWidgets() const { return m_unitWidgets; }
  const std::vector<WireRef>& wires() const { return m_wires; }
  std::unordered_set<UnitWidget*>& selection() { return m_selection; }

  // ---- The canvas document ------------------------------------------------------------------

  /// Replaces the canvas by a document ("grid_spacing", "units", "wires"). Takes the plug-in lock without
  /// waiting to read the classes and ports of the prototype's units; when it is busy the canvas is left
  /// empty. Throws the JSON library's errors for a malformed document, keeping what was read.
  void loadFromJson(const nlohmann::json& document);
  /// {"grid_spacing", "units", "wires"}, null for no units or no wires. Reads no engine data.
  nlohmann::json saveToJson() const;

  // ---- Edits sent to the engine ------------------------------------------------------------
  // Each posts a command on the voice manager's ring; what the canvas shows changes when its follow-up
  // runs, except where a method says it changes the canvas at once.

  /// A fresh unit of the class in every circuit; then the user places it. Whether the ring took it.
  bool addUnit(uint64_t classId);
  /// The output feeds the input in every circuit; then the wire shows. Whether the ring took it.
  bool connectPorts(PortEnd input, PortEnd output);
  /// The connection leaves every circuit and the wire with exactly these ends goes at once, once the
  /// ring has taken the edit; nothing when the canvas shows no such wire or the ring refuses it.
  /// Whether the wire went.
  bool disconnectPorts(PortEnd input, PortEnd output);
  /// The unit leaves every circuit and its widget and wires go at once, once the ring has taken the edit;
  /// nothing for the circuit's own input and output units or when the ring refuses it. Takes the plug-in
  /// lock without waiting to read their ids; when it is busy, the ids last read (nothing at all when none
  /// was read yet). Whether the edit was posted.
  bool removeUnit(int32_t unitId);
  /// A fresh unit of the class between the wire's ends, placed near the point (canvas pixels).
  void insertIntoWire(const WireRef& wire, const gui::Vector2i& point, uint64_t classId);
  /// A fresh unit of the class joining the dragged output into the wire, placed near the point.
  void joinIntoWire(const WireRef& wire, const WireRef& dragged, const gui::Vector2i& point, uint64_t classId);
  /// Renames the unit in every circuit. Reads no engine data.
  void renameUnit(int32_t unitId, const std::string& name);

  // ---- What the edits' follow-ups ask of the canvas (editor thread) -------------------------

  /// Puts the canvas into placing the unit: its widget follows the mouse until a click puts it down. Takes
  /// the plug-in lock without waiting to build the widget; when it is busy the next click cancels.
  void beginPlacement(uint64_t classId, int32_t unitId, std::function<void()> placed) override;
  /// The unit's widget with its top-left corner at the position when its cells there are free, its editor
  /// shown; otherwise no widget. Takes the plug-in lock without waiting to build the widget; false when
  /// it is busy.
  bool placeUnitWidget(uint64_t classId, int32_t unitId, gui::Vector2i position) override;
  /// Routes the wires at the unit's widget again.
  void rerouteUnitWires(int32_t unitId) override;

  // ---- Fields -------------------------------------------------------------------------------

  ChildWindow* mainGui() const { return m_mainGui; }
  UnitEditorHost* unitEditorHost() const { return m_unitEditorHost; }
  syn::VoiceManager* voiceManager() const { return m_voiceManager; }
  std::recursive_mutex* pluginLock() const { return m_pluginLock; }
  GridDrawStyle gridStyle() const { return m_gridStyle; }
  void setGridStyle(GridDrawStyle style) { m_gridStyle = style; }
  WireDrawStyle wireStyle() const { return m_wireStyle; }
  void setWireStyle(WireDrawStyle style) { m_wireStyle = style; }
  bool firstDrawPending() const { return m_firstDrawPending; }
  /// The unit whose parameter editor is shown, -1 for none.
  int32_t shownEditorUnitId() const { return m_shownEditorUnit; }
  /// No unit's editor is shown any more: the unit shown so far loses its focused flag.
  void resetUnitEditor();
  UnitWidgetSignal& createdListeners() { return m_createdListeners; }
  UnitWidgetSignal& removedListeners() { return m_removedListeners; }

private:
  struct Placement {
    Cell topLeft;
    Cell bottomRight; // exclusive
  };
  /// The block of a widget of the given size standing at p, not yet clamped.
  Placement blockAt(const UnitWidget* widget, const gui::Vector2i& p) const;
  void removeUnitEntries(const UnitWidget* widget);
  /// Whether the prototype has both units and the two ports. The caller holds the plug-in lock.
  bool portsExist(PortEnd input, PortEnd output) const;
  void drawGrid(NVGcontext* ctx);
  void drawWires(NVGcontext* ctx);
  void drawSelection(NVGcontext* ctx);
  /// The click callback of every widget the canvas makes: the unit's editor becomes the shown one.
  void showUnitEditor(uint64_t classId, int32_t unitId);
  void retireStates();
  /// Whether the unit is the circuit's own input or output unit: the ids read under the plug-in lock
  /// (taken without waiting), or the ones last read when it is busy; true when none was ever read.
  bool isIoUnit(int32_t unitId);
  /// The caller holds the plug-in lock.
  void readIoUnitIds();

  ChildWindow* m_mainGui;
  UnitEditorHost* m_unitEditorHost;
  syn::VoiceManager* m_voiceManager;
  std::recursive_mutex* m_pluginLock;
  EditCommands* m_edits = nullptr;
  std::unordered_map<uint64_t, UnitWidgetFactory> m_factories;
  CellMatrix m_grid;
  int32_t m_gridSpacing = kInitialGridSpacing;
  WireDrawStyle m_wireStyle = WireDrawStyle::Curved;
  GridDrawStyle m_gridStyle = GridDrawStyle::Lines;
  std::unordered_set<UnitWidget*> m_selection;
  std::unique_ptr<cwstate::State> m_state;
  // States replaced while one of their handlers may still be running; destroyed when none is.
  std::vector<std::unique_ptr<cwstate::State>> m_retiredStates;
  int32_t m_stateCalls = 0;
  bool m_firstDrawPending = true;
  bool m_clearing = false;
  // Ordered by unit id, so that re-placing every widget routes the wires in the same order each time.
  std::map<int32_t, UnitWidget*> m_unitWidgets;
  // Widgets that have been placed on the grid at least once; a widget just made stands nowhere yet.
  std::unordered_set<const UnitWidget*> m_placed;
  std::vector<WireRef> m_wires;
  int32_t m_shownEditorUnit = -1;
  // The circuit's own input and output units, as last read (they are never removed).
  int32_t m_inputUnitId = -1;
  int32_t m_outputUnitId = -1;
  UnitWidgetSignal m_createdListeners;
  UnitWidgetSignal m_removedListeners;
};

} // namespace synui
