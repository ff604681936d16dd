/*
 * Ties one picture on the canvas to a unit of the prototype circuit by its id. The class is read
 * once, at construction; later renames and removals go out through the canvas, and clicks through
 * the callback. A loaded name takes the same path as a typed one.
 */
#include "editor/UnitWidget.h"

#include "editor/CircuitWidget.h"
#include "editor/EngineReadLock.h"
#include "engine/VoiceManager.h"
#include "toolkit/Screen.h"
#include "toolkit/Windows.h"

namespace synui {

UnitWidget::UnitWidget(CircuitWidget* canvas, syn::VoiceManager* voiceManager, int32_t unitId)
    : gui::Widget(canvas), m_canvas(canvas), m_voiceManager(voiceManager), m_unitId(unitId)
{
  // The screen's drag-target and cursor lookups pass over unit widgets: the canvas's states handle them.
  setPickable(false);
  // Without a voice manager or a unit under the id, the class id stays 0 and no tooltip is set.
  if (const syn::Unit* unit = voiceManager ? voiceManager->prototype()->unit(unitId) : nullptr) {
    m_classId = syn::classIdOf(*unit);
    setTooltip(unit->className());
  }
}

UnitWidget::~UnitWidget() = default;

void UnitWidget::setName(const std::string& name)
{
  m_name = name;
  if (m_canvas)
    m_canvas->renameUnit(m_unitId, name);
}

void UnitWidget::notifyClicked()
{
  if (m_clickCallback)
    m_clickCallback(m_classId, m_unitId);
}

bool UnitWidget::confirmDelete()
{
  if (!m_canvas || !m_voiceManager)
    return false;
  {
    EngineReadLock lock(m_canvas->pluginLock());
    const syn::Circuit* prototype = m_voiceManager->prototype();
    // The lock is tested first, so a busy one ends the condition before the prototype's ids are
    // read.
    if (!lock || m_unitId == prototype->inputUnitId() || m_unitId == prototype->outputUnitId())
      return false;
  }
  auto* dialog = new gui::MessageDialog(findScreen(), gui::MessageDialog::Question, "Confirm deletion",
                                        "Delete " + m_name + "?", "Delete", "Cancel", true);
  // The widget may be gone when the answer comes (a document loaded meanwhile): the canvas and the id stay.
  dialog->setCallback([canvas = m_canvas, unitId = m_unitId](int result) {
    if (result == 0)
      canvas->removeUnit(unitId);
  });
  // True means the question was asked; the removal waits for the answer.
  return true;
}

nlohmann::json UnitWidget::saveToJson() const { return {{"x", position().x}, {"y", position().y}, {"name", m_name}}; }

void UnitWidget::loadFromJson(const nlohmann::json& object)
{
  if (object.is_object() && object.contains("name"))
    setName(object.at("name").get<std::string>());
}

} // namespace synui
