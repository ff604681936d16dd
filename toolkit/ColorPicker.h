#pragma once
// The colour wheel (a hue ring around a hue-white-black triangle) and the popup button that picks a colour with it.
#include <cstdint>
#include <functional>

#include "toolkit/Buttons.h"
#include "toolkit/NumberBoxes.h"
#include "toolkit/Slider.h"

namespace gui {

/// Chooses a colour with a hue ring around a triangle whose corners are the pure hue, white and
/// black. A press on the ring or in the triangle grabs it; dragging then keeps changing that part
/// only (the hue anywhere, the weights clamped to the triangle). Every change the pointer makes is
/// reported to colorHandler.
class ColorWheel : public Widget {
public:
  enum WheelRegion : int32_t { Nowhere = 0, Triangle = 1, Ring = 2, RingAndTriangle = 3 };

  static constexpr int kSize = 200;

  ColorWheel(Widget* parent, const Color& color);

  /// Children first; a left press grabs the ring or the triangle under it (false when neither is),
  /// a left release lets go.
  bool handleMouseButton(const Vector2i& p, int button, bool down, int modifiers) override;
  /// Follows the pointer with the grabbed part.
  bool handleMouseDrag(const Vector2i& p, const Vector2i& rel, int buttons, int modifiers) override;
  Vector2i measure(NVGcontext*) override { return {kSize, kSize}; }
  /// The ring with the hue marker, the triangle and the selector.
  void draw(NVGcontext* ctx) override;
  /// The widget's fields, then "hue", "white" and "black".
  void saveState(StateSerializer& s) const override;
  bool loadState(StateSerializer& s) override;

  /// The pure colour of a hue in turns (0 red, 1/3 green, 2/3 blue; -1 to 0 count from 1), opaque.
  static Color hueToRgb(float hue);
  /// The hue mixed with white and black by their weights, opaque.
  Color currentColor() const;
  /// The hue and weights that mix the colour (a grey keeps the hue); its alpha is ignored.
  void setFromColor(const Color& color);
  /// Sets what the point on the given regions picks and reports it; the region picked, or Nowhere.
  /// A region given alone picks wherever the point is.
  WheelRegion pick(const Vector2i& p, WheelRegion regions);
  /// (hue, white, black, 1).
  Color hwb() const { return {m_hue, m_white, m_black, 1.0f}; }
  void setHwb(float hue, float white, float black);

  float hue() const { return m_hue; }
  float white() const { return m_white; }
  float black() const { return m_black; }
  WheelRegion activeRegion() const { return m_activeRegion; }
  const std::function<void(const Color&)>& colorHandler() const { return m_colorHandler; }
  void setColorHandler(std::function<void(const Color&)> handler) { m_colorHandler = std::move(handler); }

private:
  /// A grey keeps the hue it finds: a new wheel starts at red.
  float m_hue = 0.0f;
  float m_white = 0.0f;
  float m_black = 0.0f;
  WheelRegion m_activeRegion = Nowhere;
  std::function<void(const Color&)> m_colorHandler;
};

/// A popup button that shows its colour as its background and opens a popup with an opacity slider,
/// a colour wheel, boxes for red, green, blue, hue, white and black, and a "Pick" button. Every
/// change in the popup is shown and reported at once; closing the popup other than with "Pick"
/// restores (and reports) the colour it had when it opened.
class ColorPicker : public PopupButton {
public:
  using ChannelBox = IntBox<int>;
  using OpacityControl = Slider;

  ColorPicker(Widget* parent, const Color& color);
  /// Disconnects the popup's controls from the picker: whoever still holds the popup keeps
  /// controls that report to no one.
  ~ColorPicker() override;

  /// Sets the wheel from the colour and shows it; runs colorHandler.
  void setColor(const Color& color);
  /// The colour shown (the button's background).
  Color currentColor() const { return backgroundColor(); }
  /// Shows the colour on the button, on the opacity slider and in the boxes, then reports it.
  void showColor(const Color& color);

  const std::function<void(const Color&)>& colorHandler() const { return m_colorHandler; }
  void setColorHandler(std::function<void(const Color&)> handler) { m_colorHandler = std::move(handler); }
  OpacityControl* opacitySlider() const { return m_opacitySlider; }
  ColorWheel* wheel() const { return m_wheel; }
  ChannelBox* redBox() const { return m_redBox; }
  ChannelBox* greenBox() const { return m_greenBox; }
  ChannelBox* blueBox() const { return m_blueBox; }
  ChannelBox* hueBox() const { return m_hueBox; }
  ChannelBox* whiteBox() const { return m_whiteBox; }
  ChannelBox* blackBox() const { return m_blackBox; }
  Button* pickButton() const { return m_pickButton; }
  bool revertOnClose() const { return m_revertOnClose; }
  void setRevertOnClose(bool revert) { m_revertOnClose = revert; }
  const Color& savedColor() const { return m_savedColor; }

private:
  ChannelBox* addBox(Widget* panel, const char* tooltip, const char* units, void (ColorPicker::*rule)());
  /// The rules of the popup's controls.
  void opacityChanged(float opacity);
  void wheelPicked(const Color& color);
  void channelsChanged();
  void wheelCoordinatesChanged();
  void picked();
  void openedOrClosed(bool open);

  std::function<void(const Color&)> m_colorHandler;
  /// In the popup, which the tree holds.
  OpacityControl* m_opacitySlider = nullptr;
  ColorWheel* m_wheel = nullptr;
  ChannelBox* m_redBox = nullptr;
  ChannelBox* m_greenBox = nullptr;
  ChannelBox* m_blueBox = nullptr;
  ChannelBox* m_hueBox = nullptr;
  ChannelBox* m_whiteBox = nullptr;
  ChannelBox* m_blackBox = nullptr;
  Button* m_pickButton = nullptr;
  bool m_revertOnClose = true;
  Color m_savedColor;
};

} // namespace gui
