#pragma once
// The unit editor: one page of parameter rows per opened unit, stacked in a host that shows one page.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "engine/Parameter.h"
#include "toolkit/Label.h"
#include "toolkit/Layouts.h"

namespace syn {
class VoiceManager;
} // namespace syn

namespace synui {

class EditCommands;

/// The page of one unit: its name, then for each parameter of the prototype's unit a name row and a
/// control row chosen by the parameter's data type (check box, combo box, integer box, or a float
/// box over a slider). Every frame it copies the values and visibility of the display unit (the
/// unit in the most recently started voice, or in the prototype) into its controls; every edit
/// travels to the engine as a command that changes every voice circuit and the prototype.
class UnitEditor : public gui::Widget {
public:
  static constexpr int32_t kTitleFontSize = 24;
  static constexpr int32_t kMargin = 5;
  static constexpr int32_t kIndent = 10;
  static constexpr int32_t kColumnCount = 4;
  static constexpr int32_t kPanelSpacing = 5;

  /// The commands and the lock (null: no plug-in around the editor) must outlive the page. A
  /// non-negative unit id builds the rows at once.
  UnitEditor(gui::Widget* parent, syn::VoiceManager* voiceManager, EditCommands* edits, std::recursive_mutex* lock,
             int32_t unitId);

  /// Runs the refreshers, lays the parent out again when a row changed, then draws the children.
  /// Takes the plug-in lock (try-lock) to copy the display unit's records; updates the controls
  /// outside it. A busy lock skips this frame's refresh.
  void draw(NVGcontext* ctx) override;
  /// (Re)creates the title and every row from the prototype's unit. Takes the plug-in lock
  /// (try-lock) to read the prototype; when it is busy the rows are built at the next draw.
  virtual void build();

  /// Each posts one command for the edited unit and answers whether the ring took it. Take no lock.
  bool setParameterText(int32_t paramId, const std::string& text);
  bool setParameterValue(int32_t paramId, double value);
  bool setParameterNormalized(int32_t paramId, double position);

  int32_t unitId() const { return m_unitId; }
  /// The control of a parameter's row (for a double, the panel holding the box and the slider), or null.
  gui::Widget* control(int32_t paramId) const;
  gui::Label* label(int32_t paramId) const;

private:
  /// Copies a display record into the row's control; true when anything changed.
  using Refresher = std::function<bool(const syn::ParameterRecord&)>;

  void buildFrom(const std::string& title, const std::unordered_map<int32_t, syn::ParameterRecord>& records);
  /// The row's control and its refresher, or a null control for a data type without a row.
  std::pair<gui::Widget*, Refresher> makeControl(const syn::ParameterRecord& record);
  void refresh();

  std::unordered_map<int32_t, gui::Widget*> m_controls;
  std::unordered_map<int32_t, gui::Label*> m_labels;
  std::unordered_map<int32_t, Refresher> m_refreshers;
  syn::VoiceManager* m_voiceManager;
  EditCommands* m_edits;
  std::recursive_mutex* m_lock;
  int32_t m_unitId;
  bool m_needsLayout = true;
  bool m_needsBuild = false;
};

/// The stacked panel with one unit editor page per unit opened so far; it shows at most one, the
/// page of the current unit. It sits without a parent until the main editor adds it to a tab.
class UnitEditorHost : public gui::StackedWidget {
public:
  using EditorFactory = std::function<UnitEditor*(gui::Widget* parent, syn::VoiceManager* voiceManager,
                                                  EditCommands* edits, std::recursive_mutex* lock, int32_t unitId)>;

  UnitEditorHost(syn::VoiceManager* voiceManager, EditCommands* edits, std::recursive_mutex* lock);
  ~UnitEditorHost() override;

  /// Shows the unit's page, creating it first when needed; lays the screen out and brings the tab
  /// that holds the host to the front. Selecting the page already shown does nothing. A new page
  /// takes the plug-in lock (try-lock) while it reads the prototype.
  void selectEditor(uint64_t classId, int32_t unitId);
  /// Builds the unit's page (replacing one it had) and appends it hidden; the shown page stays shown.
  /// Takes the plug-in lock (try-lock) while the page reads the prototype.
  void createEditor(uint64_t classId, int32_t unitId);
  /// Drops the unit's page. Any other page that was shown stays shown. Takes no lock.
  void removeEditor(int32_t unitId);
  /// Drops every page; none is shown. Takes no lock.
  void reset();

  int32_t currentUnitId() const { return m_currentUnitId; }
  UnitEditor* editorFor(int32_t unitId) const;
  /// A special editor for a unit class; classes without one get a plain UnitEditor.
  void setEditorFactory(uint64_t classId, EditorFactory factory) { m_factories[classId] = std::move(factory); }

private:
  void showPage(int32_t index, int32_t unitId);
  /// Activates the tab of the nearest tab widget above the host whose page holds it.
  void bringTabToFront();

  syn::VoiceManager* m_voiceManager;
  EditCommands* m_edits;
  std::recursive_mutex* m_lock;
  std::unordered_map<int32_t, UnitEditor*> m_editors;
  std::unordered_map<uint64_t, EditorFactory> m_factories;
  int32_t m_currentUnitId = -1;
};

} // namespace synui
