#include "editor/UnitWidget.h"

#include "editor/CircuitWidget.h"
#include "engine/VoiceManager.h"

namespace synui {

UnitWidget::UnitWidget(CircuitWidget* canvas, syn::VoiceManager* voiceManager, int32_t unitId)
    : gui::Widget(canvas), m_canvas(canvas), m_voiceManager(voiceManager), m_unitId(unitId)
{
  // The screen's drag-target and cursor lookups pass over unit widgets: the canvas's states handle them.
  setPickable(false);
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

nlohmann::json UnitWidget::saveToJson() const
{
  return {{"x", position().x}, {"y", position().y}, {"name", m_name}};
}

void UnitWidget::loadFromJson(const nlohmann::json& object)
{
  if (object.is_object() && object.contains("name"))
    setName(object.at("name").get<std::string>());
}

} // namespace synui
