#pragma once
// The round widgets of the sum and gain units: one output on the right, one drop point for a free input on the left.
#include <cstdint>

#include "editor/UnitWidget.h"

namespace synui {

/// A small disc for a sum unit, with a plus sign. A wire dropped on its left half goes to the unit's first
/// input that has no source; a wire started on its right half comes from its output. Every input wire ends
/// at the left middle point and the output wire starts at the right middle point. It shows no title and no
/// port names.
class SummerUnitWidget : public UnitWidget {
public:
  static constexpr const char* kBgColorKey = "/SummerUnitWidget/bg-color";
  static constexpr const char* kFgColorKey = "/SummerUnitWidget/fg-color";
  static constexpr gui::Color kDefaultBgColor{140.0f / 255.0f, 73.0f / 255.0f, 191.0f / 255.0f, 1.0f};
  static constexpr gui::Color kDefaultFgColor{3.0f / 255.0f, 88.0f / 255.0f, 88.0f / 255.0f, 1.0f};
  /// The inner circle's diameter over the widget's width.
  static constexpr float kRadiusRatio = 0.45f;

  SummerUnitWidget(CircuitWidget* canvas, syn::VoiceManager* voiceManager, int32_t unitId);
  ~SummerUnitWidget() override;

  /// Takes the plug-in lock without waiting to see which inputs have a source; when it is busy, the
  /// inputs as last seen.
  int32_t inputPortAt(const gui::Vector2i& p) const override;
  gui::Vector2i inputPortPosition(int32_t portId) const override;
  int32_t outputPortAt(const gui::Vector2i& p) const override;
  gui::Vector2i outputPortPosition(int32_t portId) const override;

  /// A left press selects the unit's editor and goes on to the canvas; a right press inside the inner
  /// circle asks to delete the unit.
  bool handleMouseButton(const gui::Vector2i& p, int button, bool down, int modifiers) override;
  /// Two grid cells square.
  gui::Vector2i measure(NVGcontext* ctx) override;
  void draw(NVGcontext* ctx) override;

  float innerRadius() const;

protected:
  /// What the sum and the gain draw differently.
  struct Look {
    const char* bgKey;
    gui::Color bg;
    const char* fgKey;
    gui::Color fg;
    float outlineAlpha;
    /// The turn of the sign: none for a plus, a quarter of pi for a cross.
    float signAngle;
  };
  /// Takes the plug-in lock without waiting to see whether an input has a source.
  void drawLook(NVGcontext* ctx, const Look& look);

private:
  /// The distance of a point relative to the widget from its centre.
  float distanceFromCentre(const gui::Vector2i& p) const;
  /// Reads which inputs of the prototype's unit have a source; keeps the last reading when the plug-in
  /// lock is busy.
  void readInputs() const;

  mutable int32_t m_firstFreeInput = 0;
  mutable bool m_anyInputConnected = false;
};

/// A small disc for a gain unit, with a cross.
class GainUnitWidget : public SummerUnitWidget {
public:
  static constexpr const char* kBgColorKey = "/GainUnitWidget/bg-color";
  static constexpr const char* kFgColorKey = "/GainUnitWidget/fg-color";
  static constexpr gui::Color kDefaultBgColor{127.0f / 255.0f, 32.0f / 255.0f, 11.0f / 255.0f, 1.0f};
  static constexpr gui::Color kDefaultFgColor{32.0f / 255.0f, 33.0f / 255.0f, 68.0f / 255.0f, 1.0f};

  using SummerUnitWidget::SummerUnitWidget;
  void draw(NVGcontext* ctx) override;
};

/// Makes the canvas build these widgets for the sum and gain units.
void registerSumGainWidgets(CircuitWidget& canvas);

} // namespace synui
