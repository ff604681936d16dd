/*
 * Builds a form by appending rows to a window's grid layout and tying each typed field to a setter
 * and a getter. A field is made in three steps: its label, then its control with a handler, then
 * the placement, which loads the first value and records the refresh function. An edit runs the
 * setter and then the same refresh, so a value the setter changed or dropped is corrected on
 * screen at once. A window has to be chosen before anything is added.
 */
#include "toolkit/FormBuilder.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace gui {

namespace detail {

void FormWidget<Color>::takeColor(const Color& color)
{
  // The picker reports every colour it is given; a refresh must not run the setter.
  std::function<void(const Color&)> handler = colorHandler();
  setColorHandler({});
  setColor(color);
  setColorHandler(std::move(handler));
}

} // namespace detail

namespace {

/// Less or greater on any component: NaN never differs.
bool differs(float a, float b) { return a < b || a > b; }

} // namespace

FormBuilder::FormBuilder(Screen* screen) : m_screen(screen) {}

// The members go in reverse order: the fonts and refresh functions, then layout, window and screen.
FormBuilder::~FormBuilder() = default;

void FormBuilder::useWindow(Widget* window)
{
  m_window = window;
  // A null widget ends here as a null layout and is refused like a wrong one. Refresh functions of
  // a window filled earlier stay in the list, so that window must stay alive too.
  m_layout = dynamic_cast<AdvancedGridLayout*>(window ? window->layout() : nullptr);
  if (!m_layout)
    throw std::runtime_error(kIncompatibleLayoutError);
}

AdvancedGridLayout& FormBuilder::grid() const
{
  if (!m_layout || !m_window)
    throw std::runtime_error(kIncompatibleLayoutError);
  return *m_layout;
}

int FormBuilder::appendRow(int height)
{
  grid().addRowTrack(height, 0.0f);
  return grid().rowCount() - 1;
}

void FormBuilder::appendSpacedRow()
{
  if (grid().rowCount() > 0)
    appendRow(m_variableSpacing);
}

Label* FormBuilder::addGroup(const std::string& caption)
{
  // Called for its check alone: it throws before a label is made for a form that has no usable
  // layout.
  grid();
  auto* label = new Label(window(), caption, m_groupFont, m_groupFontSize);
  if (grid().rowCount() > 0)
    appendRow(m_preGroupSpacing);
  // In an empty form the caption takes row 0 and the spacing below it row 1; a field added next
  // puts its own spacing in row 2 and itself in row 3.
  const int row = appendRow(0);
  grid().placeWidget(label, {0, row, kColumnCount, 1});
  appendRow(m_postGroupSpacing);
  return label;
}

Button* FormBuilder::addButton(const std::string& caption, std::function<void()> callback)
{
  grid();
  auto* button = new Button(window(), caption);
  button->setPressHandler(std::move(callback));
  button->setFixedSize({0, kButtonHeight});
  appendSpacedRow();
  const int row = appendRow(0);
  grid().placeWidget(button, {kLabelColumn, row, kColumnCount - kLabelColumn, 1});
  return button;
}

void FormBuilder::addLabelledWidget(const std::string& label, Widget* widget)
{
  // Appending first also checks the layout before a label is made. The widget gets no refresh
  // function, so its value is the caller's concern.
  const int row = appendRow(0);
  if (label.empty()) {
    grid().placeWidget(widget, {kLabelColumn, row, kColumnCount - kLabelColumn, 1});
    return;
  }
  auto* caption = new Label(window(), label, m_labelFont, m_labelFontSize);
  grid().placeWidget(caption, {kLabelColumn, row});
  grid().placeWidget(widget, {kFieldColumn, row});
}

Label* FormBuilder::fieldLabel(const std::string& label)
{
  grid();
  return new Label(window(), label, m_labelFont, m_labelFontSize);
}

void FormBuilder::placeField(Label* label, Widget* field, std::function<void()> refresh)
{
  // Runs before anything is recorded: if the getter throws, the form gains neither a row nor a
  // refresh function.
  refresh();
  if (auto* box = dynamic_cast<TextBox*>(field))
    box->setEditable(true);
  else
    field->setEnabled(true);
  field->setFontSize(m_fieldFontSize);
  // A nonzero size set by the field itself wins in each direction: a check box of {20, 0} with a
  // form size of {100, 22} becomes {20, 22}.
  const Vector2i own = field->fixedSize();
  field->setFixedSize({own.x ? own.x : m_fixedSize.x, own.y ? own.y : m_fixedSize.y});
  m_refreshFunctions.push_back(std::move(refresh));
  appendSpacedRow();
  const int row = appendRow(0);
  grid().placeWidget(label, {kLabelColumn, row});
  grid().placeWidget(field, {kFieldColumn, row});
}

detail::FormWidget<bool>* FormBuilder::addBoolField(const std::string& label, std::function<void(bool)> setter,
                                                    std::function<bool()> getter)
{
  Label* caption = fieldLabel(label);
  auto* box = new detail::FormWidget<bool>(window());
  // Holds the control by plain pointer and a copy of the getter; one copy goes into the edit
  // handler and another into the form's list.
  auto refresh = [box, getter] {
    const bool value = getter();
    if (value != box->checked())
      box->setChecked(value);
  };
  box->setCheckHandler([setter, refresh](bool checked) {
    setter(checked);
    refresh();
  });
  placeField(caption, box, refresh);
  return box;
}

detail::FormWidget<bool>* FormBuilder::addBoolField(const std::string& label, bool& variable)
{
  return addBoolField(
      label, [&variable](bool value) { variable = value; }, [&variable] { return variable; });
}

detail::FormWidget<int>* FormBuilder::addIntField(const std::string& label, std::function<void(int)> setter,
                                                  std::function<int()> getter)
{
  Label* caption = fieldLabel(label);
  auto* box = new detail::FormWidget<int>(window());
  auto refresh = [box, getter] {
    const int value = getter();
    // An equal number leaves the box's text untouched.
    if (value != box->currentValue())
      box->assignValue(value);
  };
  box->setValueHandler([setter, refresh](int value) {
    setter(value);
    refresh();
  });
  placeField(caption, box, refresh);
  return box;
}

detail::FormWidget<float>* FormBuilder::addFloatField(const std::string& label, std::function<void(float)> setter,
                                                      std::function<float()> getter)
{
  Label* caption = fieldLabel(label);
  auto* box = new detail::FormWidget<float>(window());
  auto refresh = [box, getter] {
    const float value = getter();
    if (differs(value, box->currentValue()))
      box->assignValue(value);
  };
  // A typo such as "1e999" or "1e-400" is refused: the box shows its previous value again.
  box->setTextHandler([box, setter, refresh](const std::string& text) {
    float value = 0;
    if (!FloatBox<float>::readWithinRange(text, value))
      return false;
    // The box takes the number before the setter runs, so the refresh compares against it: if 2.5
    // is typed and the setter keeps 1, the getter's 1 differs and replaces it.
    box->assignValue(value);
    setter(value);
    refresh();
    return true;
  });
  placeField(caption, box, refresh);
  return box;
}

detail::FormWidget<Color>* FormBuilder::addColorField(const std::string& label,
                                                      std::function<void(const Color&)> setter,
                                                      std::function<Color()> getter)
{
  Label* caption = fieldLabel(label);
  auto* picker = new detail::FormWidget<Color>(window());
  auto refresh = [picker, getter] {
    const Color value = getter();
    // Compared component by component; a NaN from the getter counts as no difference and by itself
    // never changes the picker.
    const Color shown = picker->currentColor();
    if (differs(value.r, shown.r) || differs(value.g, shown.g) || differs(value.b, shown.b) ||
        differs(value.a, shown.a))
      picker->takeColor(value);
  };
  picker->setColorHandler([setter, refresh](const Color& color) {
    setter(color);
    refresh();
  });
  placeField(caption, picker, refresh);
  return picker;
}

void FormBuilder::refresh()
{
  // An edit refreshes its own field only, so a setter that alters other fields' values needs this
  // call to show them. No getter may add a field meanwhile, since growing the vector would
  // invalidate the loop.
  for (const auto& f : m_refreshFunctions)
    f();
}

} // namespace gui
