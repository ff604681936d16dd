#pragma once
// The default unit widget (a title row, one row per port, a rename box) and its input and output unit variants.
#include <cstdint>
#include <map>
#include <string>

#include "editor/UnitWidget.h"

namespace gui {
class Label;
class TextBox;
} // namespace gui

namespace synui {

/// The unit widget of every unit type without a widget of its own: a box with the name in a title
/// row, the inputs in a column down the left edge and the outputs down the right edge, each row on a
/// grid row, so that wires meet the ports squarely. A double click on the title renames the unit.
class DefaultUnitWidget : public UnitWidget {
public:
  static constexpr const char* kBgColorKey = "/DefaultUnitWidget/bg-color";
  static constexpr const char* kTitleBgColorKey = "/DefaultUnitWidget/title/bg-color";
  static constexpr const char* kInputBgColorKey = "/DefaultUnitWidget/input/bg-color";
  static constexpr const char* kOutputBgColorKey = "/DefaultUnitWidget/output/bg-color";
  static constexpr const char* kFocusedShadowSizeKey = "/DefaultUnitWidget/focused/shadow-size";
  static constexpr const char* kFocusedShadowFeatherKey = "/DefaultUnitWidget/focused/shadow-feather";
  static constexpr const char* kFocusedShadowColorKey = "/DefaultUnitWidget/focused/shadow-color";
  static constexpr const char* kHoveredShadowSizeKey = "/DefaultUnitWidget/hovered/shadow-size";
  static constexpr const char* kHoveredShadowFeatherKey = "/DefaultUnitWidget/hovered/shadow-feather";
  static constexpr const char* kHoveredShadowColorKey = "/DefaultUnitWidget/hovered/shadow-color";
  static constexpr gui::Color kDefaultBgColor{0.3f, 0.3f, 0.3f, 0.9f};
  static constexpr gui::Color kDefaultTitleBgColor{0.325f, 0.325f, 0.325f, 1.0f};
  static constexpr gui::Color kDefaultInputBgColor{0.09f, 0.16f, 0.24f, 1.0f};
  static constexpr gui::Color kDefaultOutputBgColor{0.24f, 0.16f, 0.09f, 1.0f};
  static constexpr float kDefaultFocusedShadowSize = 15.0f;
  static constexpr float kDefaultFocusedShadowFeather = 0.5f;
  static constexpr gui::Color kDefaultFocusedShadowColor{0.32f, 0.9f, 0.9f, 0.9f};
  static constexpr float kDefaultHoveredShadowSize = 5.0f;
  static constexpr float kDefaultHoveredShadowFeather = 0.46f;
  static constexpr gui::Color kDefaultHoveredShadowColor{0.8f, 0.8f, 0.8f, 0.5f};

  /// Reads the prototype's unit (its class and port names): the caller holds the plug-in lock.
  DefaultUnitWidget(CircuitWidget* canvas, syn::VoiceManager* voiceManager, int32_t unitId)
      : DefaultUnitWidget(canvas, voiceManager, unitId, true, true)
  {
  }

  /// Also shows the name in the title row.
  void setName(const std::string& name) override;
  /// The middle of the port row's outer edge.
  gui::Vector2i inputPortPosition(int32_t portId) const override;
  int32_t inputPortAt(const gui::Vector2i& p) const override;
  gui::Vector2i outputPortPosition(int32_t portId) const override;
  int32_t outputPortAt(const gui::Vector2i& p) const override;

  /// A double click on the title opens the rename box, a right press there asks to delete the unit,
  /// a left press selects the unit's editor; a press elsewhere while the box is open closes it.
  bool handleMouseButton(const gui::Vector2i& p, int button, bool down, int modifiers) override;
  /// Whole grid cells holding the title and the port rows snapped to grid rows below it.
  gui::Vector2i measure(NVGcontext* ctx) override;
  /// The title across the top, inputs in a left column, outputs in a right column.
  void layoutChildren(NVGcontext* ctx) override;
  /// Throws the toolkit's "could not find parent screen" error without a Screen above.
  void draw(NVGcontext* ctx) override;

  gui::Label* titleRow() const { return m_title; }
  gui::TextBox* renameBox() const { return m_renameBox; }
  const std::map<int32_t, gui::Label*>& inputRows() const { return m_inputRows; }
  const std::map<int32_t, gui::Label*>& outputRows() const { return m_outputRows; }

protected:
  /// Only the sides asked for get port rows.
  DefaultUnitWidget(CircuitWidget* canvas, syn::VoiceManager* voiceManager, int32_t unitId, bool showInputs,
                    bool showOutputs);

private:
  /// The rename box's text handler: an empty text is refused and keeps the box open.
  bool applyRename(const std::string& text);
  void openRenameBox();
  int32_t spacing() const;
  /// The centre of the grid row under y (from the widget's top).
  int32_t cellCentreY(int32_t y) const;

  gui::Label* m_title = nullptr;
  gui::TextBox* m_renameBox = nullptr;
  std::map<int32_t, gui::Label*> m_inputRows;
  std::map<int32_t, gui::Label*> m_outputRows;
};

/// The circuit's own input unit: only its outputs (the circuit's inputs as signals) show.
class InputUnitWidget : public DefaultUnitWidget {
public:
  InputUnitWidget(CircuitWidget* canvas, syn::VoiceManager* voiceManager, int32_t unitId)
      : DefaultUnitWidget(canvas, voiceManager, unitId, false, true)
  {
  }
};

/// The circuit's own output unit: only its inputs show.
class OutputUnitWidget : public DefaultUnitWidget {
public:
  OutputUnitWidget(CircuitWidget* canvas, syn::VoiceManager* voiceManager, int32_t unitId)
      : DefaultUnitWidget(canvas, voiceManager, unitId, true, false)
  {
  }
};

} // namespace synui
