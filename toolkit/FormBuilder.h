#pragma once
// The form builder: labelled rows of typed fields, each bound to a setter and a getter.
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "toolkit/Buttons.h"
#include "toolkit/ColorPicker.h"
#include "toolkit/ComboBox.h"
#include "toolkit/Label.h"
#include "toolkit/Layouts.h"
#include "toolkit/NumberBoxes.h"
#include "toolkit/Screen.h"

namespace gui {

namespace detail {

/// The control of one field type: a check box, an integer box, a float box, a colour field or an
/// enumeration's combo box. Each is its control with nothing added but the set-up below.
template <typename T, typename = void>
class FormWidget;

/// Without a caption, 20 wide.
template <>
class FormWidget<bool> : public CheckBox {
public:
  static constexpr int kWidth = 20;
  explicit FormWidget(Widget* parent) : CheckBox(parent, "") { setFixedSize({kWidth, 0}); }
};

template <>
class FormWidget<int> : public IntBox<int> {
public:
  explicit FormWidget(Widget* parent) : IntBox<int>(parent) { setAlignment(Right); }
};

template <>
class FormWidget<float> : public FloatBox<float> {
public:
  explicit FormWidget(Widget* parent) : FloatBox<float>(parent) { setAlignment(Right); }
};

/// A colour picker that starts red.
template <>
class FormWidget<Color> : public ColorPicker {
public:
  explicit FormWidget(Widget* parent) : ColorPicker(parent, Color(1.0f, 0.0f, 0.0f, 1.0f)) {}
  /// The wheel and the picker take the colour without reporting it.
  void takeColor(const Color& color);
};

/// An enumeration: item index i is enumerator value i. The caller sets the items.
template <typename E>
class FormWidget<E, std::enable_if_t<std::is_enum_v<E>>> : public ComboBox {
public:
  explicit FormWidget(Widget* parent) : ComboBox(parent) {}
};

} // namespace detail

/// Fills a widget that has an advanced grid layout with a form, row by row, in four columns: group
/// captions span all four from column 0, labels sit in column 1 and fields in column 3, buttons and
/// unlabelled widgets span columns 1 to 3. The form stores no values: every field reads its getter
/// when refreshed and, after an edit, runs its setter and reads the getter again, so that it shows
/// what was kept rather than what was typed.
///
/// The builder keeps the screen, the window and its layout alive; its refresh functions point at
/// the fields without keeping them, so it must not outlive the window it filled.
class FormBuilder {
public:
  static constexpr const char* kIncompatibleLayoutError = "Internal error: widget has an incompatible layout!";
  /// Columns: group captions, labels, the gap, fields.
  static constexpr int kColumnCount = 4;
  static constexpr int kLabelColumn = 1;
  static constexpr int kFieldColumn = 3;
  static constexpr int kButtonHeight = 25;

  explicit FormBuilder(Screen* screen);
  ~FormBuilder();
  FormBuilder(const FormBuilder&) = delete;
  FormBuilder& operator=(const FormBuilder&) = delete;

  /// Fills this widget from now on; throws kIncompatibleLayoutError (and keeps no layout) when its
  /// layout is not an advanced grid layout.
  void useWindow(Widget* window);

  Label* addGroup(const std::string& caption);
  Button* addButton(const std::string& caption, std::function<void()> callback);
  /// One row without spacing: the label in column 1 and the widget in column 3, or the widget over
  /// columns 1 to 3 when the label is empty.
  void addLabelledWidget(const std::string& label, Widget* widget);

  detail::FormWidget<bool>* addBoolField(const std::string& label, std::function<void(bool)> setter,
                                         std::function<bool()> getter);
  /// A field that writes and reads the variable, which must outlive the form.
  detail::FormWidget<bool>* addBoolField(const std::string& label, bool& variable);
  detail::FormWidget<int>* addIntField(const std::string& label, std::function<void(int)> setter,
                                       std::function<int()> getter);
  /// A text that is not a finite float (beyond the float range, say) is refused: the setter does
  /// not run and the box goes back to what it showed.
  detail::FormWidget<float>* addFloatField(const std::string& label, std::function<void(float)> setter,
                                           std::function<float()> getter);
  detail::FormWidget<Color>* addColorField(const std::string& label, std::function<void(const Color&)> setter,
                                           std::function<Color()> getter);
  template <typename E>
  detail::FormWidget<E>* addEnumField(const std::string& label, std::function<void(E)> setter,
                                      std::function<E()> getter)
  {
    static_assert(std::is_enum_v<E>, "an enumeration field needs an enumeration type");
    Label* caption = fieldLabel(label);
    auto* box = new detail::FormWidget<E>(window());
    auto refresh = [box, getter] {
      const int32_t index = static_cast<int32_t>(getter());
      if (index != box->selectedIndex())
        box->selectIndex(index);
    };
    box->setSelectionHandler([setter, refresh](int32_t index) {
      setter(static_cast<E>(index));
      refresh();
    });
    placeField(caption, box, refresh);
    return box;
  }

  /// Runs every field's refresh function in field order; a getter's exception stops it there.
  void refresh();

  Widget* window() const { return m_window.get(); }
  AdvancedGridLayout* layout() const { return m_layout.get(); }
  const std::vector<std::function<void()>>& refreshFunctions() const { return m_refreshFunctions; }

  const std::string& groupFont() const { return m_groupFont; }
  void setGroupFont(const std::string& font) { m_groupFont = font; }
  const std::string& labelFont() const { return m_labelFont; }
  void setLabelFont(const std::string& font) { m_labelFont = font; }
  const Vector2i& fixedSize() const { return m_fixedSize; }
  void setFixedSize(const Vector2i& size) { m_fixedSize = size; }
  int32_t groupFontSize() const { return m_groupFontSize; }
  void setGroupFontSize(int32_t size) { m_groupFontSize = size; }
  int32_t labelFontSize() const { return m_labelFontSize; }
  void setLabelFontSize(int32_t size) { m_labelFontSize = size; }
  int32_t fieldFontSize() const { return m_fieldFontSize; }
  void setFieldFontSize(int32_t size) { m_fieldFontSize = size; }
  int32_t preGroupSpacing() const { return m_preGroupSpacing; }
  void setPreGroupSpacing(int32_t spacing) { m_preGroupSpacing = spacing; }
  int32_t postGroupSpacing() const { return m_postGroupSpacing; }
  void setPostGroupSpacing(int32_t spacing) { m_postGroupSpacing = spacing; }
  int32_t variableSpacing() const { return m_variableSpacing; }
  void setVariableSpacing(int32_t spacing) { m_variableSpacing = spacing; }

private:
  /// The checked window and layout; throws kIncompatibleLayoutError without a layout.
  AdvancedGridLayout& grid() const;
  /// A row of the height, not stretching; its index.
  int appendRow(int height);
  /// The spacing row between rows, except before the form's first.
  void appendSpacedRow();
  /// A field's label in the window, made before the field so that it comes first among the children.
  Label* fieldLabel(const std::string& label);
  /// The field's font and fixed size, one run of its refresh function, its place in the refresh
  /// functions and the row that holds it beside its label.
  void placeField(Label* label, Widget* field, std::function<void()> refresh);

  ObjectRef<Screen> m_screen;
  ObjectRef<Widget> m_window;
  ObjectRef<AdvancedGridLayout> m_layout;
  std::vector<std::function<void()>> m_refreshFunctions;
  std::string m_groupFont = "sans-bold";
  std::string m_labelFont = "sans";
  Vector2i m_fixedSize{0, 0};
  int32_t m_groupFontSize = 20;
  int32_t m_labelFontSize = 16;
  int32_t m_fieldFontSize = 16;
  int32_t m_preGroupSpacing = 15;
  int32_t m_postGroupSpacing = 5;
  int32_t m_variableSpacing = 5;
};

} // namespace gui
