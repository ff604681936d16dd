#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "editor/UnitWidget.h"

namespace synui {

/// The unit widget of every unit type without a widget of its own: a box with the name in a title
/// row, the inputs down the left edge and the outputs down the right edge, one grid row each. The
/// box's corners and every port anchor lie on cell centres, so wires meet the ports squarely.
class DefaultUnitWidget : public UnitWidget {
public:
  static constexpr const char* kBgColorKey = "/DefaultUnitWidget/bg-color";
  static constexpr const char* kTitleBgColorKey = "/DefaultUnitWidget/title/bg-color";
  static constexpr const char* kInputBgColorKey = "/DefaultUnitWidget/input/bg-color";
  static constexpr const char* kOutputBgColorKey = "/DefaultUnitWidget/output/bg-color";
  static constexpr gui::Color kDefaultBgColor{0.3f, 0.3f, 0.3f, 0.9f};
  static constexpr gui::Color kDefaultTitleBgColor{0.325f, 0.325f, 0.325f, 1.0f};
  static constexpr gui::Color kDefaultInputBgColor{0.09f, 0.16f, 0.24f, 1.0f};
  static constexpr gui::Color kDefaultOutputBgColor{0.24f, 0.16f, 0.09f, 1.0f};

  /// Which of the unit's ports the widget shows.
  enum Sides : int32_t { ShowInputs = 1, ShowOutputs = 2, ShowBoth = ShowInputs | ShowOutputs };

  /// Reads the prototype's unit (its port names): the caller holds the plug-in lock.
  DefaultUnitWidget(CircuitWidget* canvas, syn::VoiceManager* voiceManager, int32_t unitId, Sides sides = ShowBoth);

  gui::Vector2i inputPortPosition(int32_t portId) const override;
  int32_t inputPortAt(const gui::Vector2i& p) const override;
  gui::Vector2i outputPortPosition(int32_t portId) const override;
  int32_t outputPortAt(const gui::Vector2i& p) const override;

  /// Whole grid cells: a title row of one and a half cells, one cell per port row and half a cell
  /// below, and a width that holds the title and both port columns.
  gui::Vector2i measure(NVGcontext* ctx) override;
  void draw(NVGcontext* ctx) override;

  /// The middle of port row k, from the widget's top.
  int32_t rowMiddle(int32_t k) const;
  int32_t titleHeight() const;

private:
  struct PortRow {
    int32_t id;
    std::string name;
  };
  int32_t spacing() const;
  int32_t rowAt(const std::vector<PortRow>& rows, const gui::Vector2i& p, bool left) const;
  gui::Vector2i anchor(const std::vector<PortRow>& rows, int32_t portId, int32_t x) const;

  std::vector<PortRow> m_inputs;
  std::vector<PortRow> m_outputs;
};

/// The circuit's own input unit: only its outputs (the circuit's inputs as signals) show.
class InputUnitWidget : public DefaultUnitWidget {
public:
  InputUnitWidget(CircuitWidget* canvas, syn::VoiceManager* voiceManager, int32_t unitId)
      : DefaultUnitWidget(canvas, voiceManager, unitId, ShowOutputs)
  {
  }
};

/// The circuit's own output unit: only its inputs show.
class OutputUnitWidget : public DefaultUnitWidget {
public:
  OutputUnitWidget(CircuitWidget* canvas, syn::VoiceManager* voiceManager, int32_t unitId)
      : DefaultUnitWidget(canvas, voiceManager, unitId, ShowInputs)
  {
  }
};

} // namespace synui
