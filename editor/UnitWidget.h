#pragma once
// The base of the widgets that show one unit of the prototype circuit on the canvas.
#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "toolkit/Widget.h"

namespace syn {
class VoiceManager;
}

namespace synui {

class CircuitWidget;

/// The picture of one unit of the prototype circuit on the canvas: it knows its unit, shows its
/// name, tells the wires where its ports are and tells the canvas which port lies under a point.
/// The canvas makes it through its factory table as one of its children and places it on the grid.
///
/// Port positions are wire anchors in screen coordinates; the points given to the port hit tests
/// are relative to the widget's top-left corner.
class UnitWidget : public gui::Widget {
public:
  /// What a click on the unit reports: (class id, unit id).
  using ClickCallback = std::function<void(uint64_t, int32_t)>;

  /// A child of the canvas for the prototype's unit under the id. Reads the prototype's unit (its
  /// class): the caller holds the plug-in lock (the canvas's factories run under it).
  UnitWidget(CircuitWidget* canvas, syn::VoiceManager* voiceManager, int32_t unitId);
  ~UnitWidget() override;

  /// Stores the display name and renames the unit in the engine (a rename command, through the canvas).
  virtual void setName(const std::string& name);
  /// The anchor of an input port, in screen coordinates.
  virtual gui::Vector2i inputPortPosition(int32_t portId) const = 0;
  /// The input port under a point relative to the widget, or -1.
  virtual int32_t inputPortAt(const gui::Vector2i& p) const = 0;
  /// The anchor of an output port, in screen coordinates.
  virtual gui::Vector2i outputPortPosition(int32_t portId) const = 0;
  /// The output port under a point relative to the widget, or -1.
  virtual int32_t outputPortAt(const gui::Vector2i& p) const = 0;

  /// Reports a click through the click callback, when there is one.
  void notifyClicked();
  /// Asks on the screen whether to delete the unit; a yes removes it through the canvas. False, asking
  /// nothing, for the circuit's own input and output units. Takes the plug-in lock without waiting to
  /// read their ids; false when it is busy.
  bool confirmDelete();
  /// {"x", "y", "name"}: the position in canvas pixels and the display name.
  nlohmann::json saveToJson() const;
  /// Applies "name" when the object has it (a JSON string, else the library's type error); the canvas
  /// applies "x" and "y".
  void loadFromJson(const nlohmann::json& object);

  CircuitWidget* canvas() const { return m_canvas; }
  syn::VoiceManager* voiceManager() const { return m_voiceManager; }
  int32_t unitId() const { return m_unitId; }
  uint64_t classId() const { return m_classId; }
  const std::string& name() const { return m_name; }
  void setClickCallback(ClickCallback callback) { m_clickCallback = std::move(callback); }
  /// Set while this unit's parameter editor is the one shown (not the toolkit's keyboard focus).
  bool unitFocused() const { return m_unitFocused; }
  void setUnitFocused(bool focused) { m_unitFocused = focused; }

private:
  CircuitWidget* m_canvas;
  syn::VoiceManager* m_voiceManager;
  ClickCallback m_clickCallback;
  int32_t m_unitId;
  uint64_t m_classId = 0;
  std::string m_name;
  bool m_unitFocused = false;
};

} // namespace synui
