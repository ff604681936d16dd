/*
 * Shows the parameters of a unit as a page of controls and keeps one such page per unit in a
 * stacked host. Data crosses from the engine by copy: parameter records are copied under the
 * plug-in lock, and widgets are built or updated from the copies after it is released. Each draw
 * repeats this for the displayed unit, handing every record to the refresher made along with its
 * control. User input takes the other way, from the widget's handler through EditCommands, and the
 * refresh of a later frame shows what the engine made of it. The host creates pages on demand and
 * keeps the selected index and the current unit id in step.
 */
#include "editor/UnitEditor.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "editor/EditCommands.h"
#include "editor/EngineReadLock.h"
#include "engine/VoiceManager.h"
#include "toolkit/Buttons.h"
#include "toolkit/ComboBox.h"
#include "toolkit/FormBuilder.h"
#include "toolkit/NumberBoxes.h"
#include "toolkit/Screen.h"
#include "toolkit/Slider.h"
#include "toolkit/Tabs.h"

namespace synui {

namespace {

/// The unit whose values the page shows: the one in the voice that took the latest note, or in the
/// prototype when there is no such voice. Null when the unit is gone. Call under the plug-in lock.
syn::Unit* displayUnit(syn::VoiceManager& voiceManager, int32_t unitId)
{
  int32_t voice = voiceManager.lastStartedVoice();
  // The latest voice may lie beyond the present voice count: with voice 7 and a count of 4, the
  // index becomes -1, which stands for the prototype.
  if (voice >= voiceManager.voiceCount())
    voice = -1;
  return voiceManager.voiceUnit(unitId, voice);
}

// One unit of the last decimal shown: precision 2 gives a step of 0.01, precision 0 a step of 1.
double valueStepFor(const syn::ParameterRecord& record) { return std::pow(10.0, -record.precision()); }

/// Sets the visible flag when it differs from whether the widget is shown; true when it did.
bool follow(gui::Widget* widget, bool visible)
{
  // The result tells the refreshers whether a new layout is needed, so an unchanged flag must not
  // count as a change.
  if (widget->shown() == visible)
    return false;
  widget->setVisible(visible);
  return true;
}

} // namespace

UnitEditor::UnitEditor(gui::Widget* parent, syn::VoiceManager* voiceManager, EditCommands* edits,
                       std::recursive_mutex* lock, int32_t unitId)
    : gui::Widget(parent), m_voiceManager(voiceManager), m_edits(edits), m_lock(lock), m_unitId(unitId)
{
  // A negative id leaves the page without caption or controls.
  if (unitId >= 0)
    build();
}

gui::Widget* UnitEditor::control(int32_t paramId) const
{
  const auto it = m_controls.find(paramId);
  return it == m_controls.end() ? nullptr : it->second;
}

// Filled together with m_controls, so a parameter has both a control and a label or neither.
gui::Label* UnitEditor::label(int32_t paramId) const
{
  const auto it = m_labels.find(paramId);
  return it == m_labels.end() ? nullptr : it->second;
}

void UnitEditor::build()
{
  std::string title;
  std::unordered_map<int32_t, syn::ParameterRecord> records;
  {
    EngineReadLock engine(m_lock);
    // Without the lock nothing is built; the flag makes draw try again on the next frame.
    if (!engine) {
      m_needsBuild = true;
      return;
    }
    // The set of controls comes from the prototype, while refresh takes the values from the
    // displayed voice. If the unit is gone, title and records stay empty and the page gets just a
    // blank caption.
    const syn::Unit* unit = m_voiceManager->prototype()->unit(m_unitId);
    if (unit) {
      title = unit->name();
      const auto& table = unit->parameters();
      for (int32_t k = 0; k < table.size(); ++k)
        records.emplace(table.idAt(k), table[table.idAt(k)]);
    }
  }
  m_needsBuild = false;
  buildFrom(title, records);
}

void UnitEditor::buildFrom(const std::string& title, const std::unordered_map<int32_t, syn::ParameterRecord>& records)
{
  // Starting from an empty page lets this run again on a page already built. The three maps must
  // be cleared with the children, since they and the refreshers hold plain pointers to them.
  while (childCount() > 0)
    detachChildAt(childCount() - 1);
  m_controls.clear();
  m_labels.clear();
  m_refreshers.clear();

  auto* grid = new gui::AdvancedGridLayout({kIndent, 0, kIndent, 0}, {}, kMargin);
  grid->setColumnStretch(2, 1.0f);
  setLayout(grid);
  setVisible(true);

  auto* caption = new gui::Label(this, title, "sans-bold", kTitleFontSize);
  // Needed for the caption row only; the parameter rows below are placed in the grid by hand, so
  // the builder can go when this function ends.
  gui::FormBuilder form(nullptr);
  form.useWindow(this);
  form.addLabelledWidget("", caption);

  std::vector<int32_t> ids;
  for (const auto& entry : records)
    ids.push_back(entry.first);
  // An unordered map has no dependable order; sorting fixes the rows by id, so 7, 2, 5 appear as
  // 2, 5, 7.
  std::sort(ids.begin(), ids.end());
  for (int32_t id : ids) {
    const syn::ParameterRecord& record = records.at(id);
    auto [widget, refresher] = makeControl(record);
    // A data type without a control gets no label and no grid row either.
    if (!widget)
      continue;
    m_controls[id] = widget;
    m_refreshers[id] = std::move(refresher);
    auto* name = new gui::Label(this, record.name(), "sans");
    m_labels[id] = name;
    // Each parameter takes two rows, the label above its control. With n rows so far, the label
    // goes to row n across all columns and the control to row n + 1, starting after the indent
    // column.
    grid->addRowTrack(0, 0.0f);
    grid->placeWidget(name, {0, grid->rowCount() - 1, kColumnCount, 1});
    grid->addRowTrack(0, 0.0f);
    grid->placeWidget(widget, {1, grid->rowCount() - 1, kColumnCount - 1, 1});
  }
  // Layout needs the drawing context, which is at hand in draw.
  m_needsLayout = true;
}

// Makes the control for one record as a child of this page, with a refresher that brings it in
// line with a newer record. The refresher returns true when it changed something, which makes
// refresh request a layout.
std::pair<gui::Widget*, UnitEditor::Refresher> UnitEditor::makeControl(const syn::ParameterRecord& record)
{
  const int32_t id = record.id();
  switch (record.dataType()) {
  case syn::ParameterRecord::Bool: {
    auto* box = new gui::CheckBox(this, "", [this, id](bool checked) { setParameterValue(id, checked ? 1 : 0); });
    return {box, [box](const syn::ParameterRecord& rec) {
              bool changed = follow(box, rec.visible());
              if (rec.isOn() != box->checked()) {
                box->setChecked(rec.isOn());
                changed = true;
              }
              return changed;
            }};
  }
  case syn::ParameterRecord::Enum: {
    auto* box = new gui::ComboBox(this);
    std::vector<std::string> texts;
    for (const auto& t : record.displayTexts())
      texts.push_back(t.text);
    box->replaceItems(texts, texts);
    // The choice is sent as text but read back as an index: the refresher selects item
    // roundedValue(), so the display texts must be in the order of the values 0, 1, 2 and so on.
    box->setSelectionHandler([this, box, id](int32_t i) {
      if (i >= 0 && i < static_cast<int32_t>(box->items().size()))
        setParameterText(id, box->items()[static_cast<std::size_t>(i)]);
    });
    return {box, [box](const syn::ParameterRecord& rec) {
              bool changed = follow(box, rec.visible());
              if (rec.roundedValue() != box->selectedIndex()) {
                box->selectIndex(rec.roundedValue());
                changed = true;
              }
              return changed;
            }};
  }
  case syn::ParameterRecord::Int: {
    auto* box = new gui::IntBox<int>(this);
    box->setLowerBound(static_cast<int>(record.min()));
    // The cast drops the fraction: a maximum of 10.7 becomes 10 in the box.
    box->setUpperBound(static_cast<int>(record.max()));
    box->setUnits(record.unitSuffix());
    box->setEditable(true);
    box->setSpinnable(true);
    box->setAlignment(gui::TextBox::Right);
    // The engine gets the number the box shows, within the box's bounds, not the typed one: an
    // integer record may have fractional bounds and would otherwise store a value no box shows.
    box->setValueHandler([this, box, id](int) { setParameterValue(id, box->currentValue()); });
    return {box, [box](const syn::ParameterRecord& rec) {
              bool changed = follow(box, rec.visible());
              if (rec.roundedValue() != box->currentValue()) {
                box->assignValue(rec.roundedValue());
                changed = true;
              }
              return changed;
            }};
  }
  case syn::ParameterRecord::Double: {
    auto* panel = new gui::Widget(this);
    panel->setLayout(new gui::BoxLayout(gui::LayoutAxis::Vertical, gui::AxisAlignment::Fill, 0, kPanelSpacing));
    auto* box = new gui::FloatBox<double>(panel);
    box->setLowerBound(record.min());
    box->setUpperBound(record.max());
    box->setUnits(record.unitSuffix());
    box->setValueStep(valueStepFor(record));
    box->setEditable(true);
    box->setSpinnable(true);
    box->setAlignment(gui::TextBox::Right);
    // Every text goes to the engine, which keeps what the record accepts; the next frame shows it.
    box->setTextHandler([this, id](const std::string& text) {
      setParameterText(id, text);
      return true;
    });
    // Stays null for a record that hides its slider; the refresher below tests for that.
    gui::Slider* slider = nullptr;
    if (!record.sliderHidden()) {
      slider = new gui::Slider(panel);
      slider->setRange({0.0f, 1.0f});
      const double span = record.max() - record.min();
      // The default as a slider position, with the skew undone: for a range of 0 to 100, default
      // 25 and skew 2, it is 0.25 to the power 1/2, or 0.5. This relies on max being above min and
      // on a skew other than zero.
      slider->setResetValue(
          static_cast<float>(std::pow((record.defaultValue() - record.min()) / span, 1.0 / record.skew())));
      slider->setValueHandler([this, id](float v) { setParameterNormalized(id, v); });
    }
    return {panel, [panel, box, slider](const syn::ParameterRecord& rec) {
              const std::string text = rec.valueText();
              const double step = valueStepFor(rec);
              // Narrowed to float before the exact comparison with the slider; a double such as
              // 0.1 would never equal its float counterpart, and the page would be laid out every
              // frame.
              const float position = static_cast<float>(rec.normalizedValue());
              const bool same = text == box->value() && rec.visible() == panel->shown() && step == box->valueStep() &&
                                (!slider || position == slider->value());
              // Text, visibility, step and position are updated together or not at all, so an idle
              // parameter costs no layout.
              if (same)
                return false;
              box->setValue(text);
              panel->setVisible(rec.visible());
              box->setValueStep(step);
              if (slider) {
                slider->setValue(position);
                slider->setVisible(rec.visible());
                slider->setTooltip(text + " " + rec.unitSuffix());
              }
              return true;
            }};
  }
  default: return {nullptr, {}};
  }
}

void UnitEditor::refresh()
{
  std::unordered_map<int32_t, syn::ParameterRecord> records;
  {
    EngineReadLock engine(m_lock);
    // When the lock is not free, or the unit is gone, the controls keep what they showed in the
    // last frame.
    if (!engine)
      return;
    const syn::Unit* unit = displayUnit(*m_voiceManager, m_unitId);
    if (!unit)
      return;
    for (const auto& entry : m_refreshers)
      if (unit->parameters().isUsed(entry.first))
        records.emplace(entry.first, unit->parameters()[entry.first]);
  }
  // The refreshers touch widgets only, so they run on the copies with the lock already released.
  for (const auto& [id, record] : records)
    if (m_refreshers.at(id)(record))
      m_needsLayout = true;
  // Labels have no refresher of their own and follow their controls here, so a hidden parameter
  // loses both.
  for (const auto& [id, control] : m_controls)
    m_labels.at(id)->setVisible(control->shown());
}

// The order matters: a postponed build comes first, then the values, then the layout they may call
// for, so that the frame is drawn with all of it in place.
void UnitEditor::draw(NVGcontext* ctx)
{
  if (m_needsBuild)
    build();
  refresh();
  // The parent is laid out, not just this page, since the page itself may need another size.
  // Without a parent the flag stays set for a later frame.
  if (m_needsLayout && parent()) {
    parent()->layoutChildren(ctx);
    m_needsLayout = false;
  }
  gui::Widget::draw(ctx);
}

// This and the two setters below return false when the page has no EditCommands; its controls then
// change nothing in the engine.
bool UnitEditor::setParameterText(int32_t paramId, const std::string& text)
{
  return m_edits && m_edits->setParameterText(m_unitId, paramId, text);
}

bool UnitEditor::setParameterValue(int32_t paramId, double value)
{
  return m_edits && m_edits->setParameterValue(m_unitId, paramId, value);
}

bool UnitEditor::setParameterNormalized(int32_t paramId, double position)
{
  return m_edits && m_edits->setParameterNormalized(m_unitId, paramId, position);
}

UnitEditorHost::UnitEditorHost(syn::VoiceManager* voiceManager, EditCommands* edits, std::recursive_mutex* lock)
    : gui::StackedWidget(nullptr), m_voiceManager(voiceManager), m_edits(edits), m_lock(lock)
{
}

UnitEditorHost::~UnitEditorHost() = default;

UnitEditor* UnitEditorHost::editorFor(int32_t unitId) const
{
  const auto it = m_editors.find(unitId);
  return it == m_editors.end() ? nullptr : it->second;
}

void UnitEditorHost::showPage(int32_t index, int32_t unitId)
{
  setSelectedIndex(index);
  // A negative index means no page, so the unit id is dropped whatever the caller passed.
  m_currentUnitId = index < 0 ? -1 : unitId;
}

// Shows the unit's page, creating it on first use. The host must already sit below a screen, whose
// drawing context the layout uses.
void UnitEditorHost::selectEditor(uint64_t classId, int32_t unitId)
{
  if (!editorFor(unitId))
    createEditor(classId, unitId);
  const int32_t c = indexOfChild(editorFor(unitId));
  // Already on show: neither the layout nor the active tab is touched.
  if (c == selectedIndex() && unitId == m_currentUnitId)
    return;
  showPage(c, unitId);
  gui::Screen* screen = findScreen();
  screen->layoutChildren(screen->drawingContext());
  bringTabToFront();
}

void UnitEditorHost::bringTabToFront()
{
  // Climbs from the host until a parent is a stacked widget directly inside a TabWidget; x is then
  // the page that contains the host. Only the nearest such tab is activated, and without one
  // nothing happens.
  for (gui::Widget* x = this; x->parent(); x = x->parent()) {
    auto* pages = dynamic_cast<gui::StackedWidget*>(x->parent());
    auto* tabs = pages ? dynamic_cast<gui::TabWidget*>(pages->parent()) : nullptr;
    if (tabs) {
      tabs->activateTab(pages->indexOfChild(x));
      return;
    }
  }
}

void UnitEditorHost::createEditor(uint64_t classId, int32_t unitId)
{
  if (editorFor(unitId))
    removeEditor(unitId);
  // Read after the removal above, which can shift the index of the shown page.
  const int32_t shown = selectedIndex();
  // A class with a registered factory gets its own kind of page, any other the generic one.
  const auto it = m_factories.find(classId);
  UnitEditor* page = it != m_factories.end() ? it->second(this, m_voiceManager, m_edits, m_lock, unitId)
                                             : new UnitEditor(this, m_voiceManager, m_edits, m_lock, unitId);
  // Appending selected the new page; the page that was shown stays shown until another is selected.
  setSelectedIndex(shown);
  // Building the page made it visible, so it has to be hidden again explicitly.
  page->setVisible(false);
  m_editors[unitId] = page;
}

void UnitEditorHost::removeEditor(int32_t unitId)
{
  UnitEditor* page = editorFor(unitId);
  if (!page)
    return;
  m_editors.erase(unitId);
  const int32_t b = indexOfChild(page);
  const int32_t s = selectedIndex();
  // When the shown page is the one removed, no other takes its place.
  if (s == b) {
    showPage(-1, -1);
    detachChild(page);
    return;
  }
  // Another page stays shown, one place earlier when the removed page came before it.
  const int32_t current = m_currentUnitId;
  // Deselecting first means no index is in use while the children shift. It also clears the
  // current unit id, hence the copy in current.
  showPage(-1, -1);
  detachChild(page);
  // With page 3 shown, removing page 1 selects 2; with page 1 shown, removing page 3 keeps 1. If
  // nothing was shown, nothing is selected.
  if (s >= 0)
    showPage(s > b ? s - 1 : s, current);
}

void UnitEditorHost::reset()
{
  // Selection and map are cleared before the pages go, so neither refers to a detached page.
  showPage(-1, -1);
  m_editors.clear();
  while (childCount() > 0)
    detachChildAt(childCount() - 1);
}

} // namespace synui
