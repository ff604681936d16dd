// The canvas document: where every unit widget stands, under what name, and which wires connect them.
#include <set>
#include <string>
#include <utility>

#include "editor/CanvasJson.h"
#include "editor/CircuitWidget.h"
#include "editor/CircuitWire.h"
#include "editor/EngineReadLock.h"
#include "editor/UnitWidget.h"
#include "engine/VoiceManager.h"

namespace synui {

nlohmann::json CircuitWidget::saveToJson() const
{
  nlohmann::json units = nullptr;
  for (const auto& [id, widget] : m_unitWidgets)
    units[std::to_string(id)] = widget->saveToJson();
  nlohmann::json wires = nullptr;
  for (const WireRef& wire : m_wires)
    wires.push_back(wire->saveToJson());
  return {{"grid_spacing", m_gridSpacing}, {"units", units}, {"wires", wires}};
}

void CircuitWidget::loadFromJson(const nlohmann::json& document)
{
  clear();
  // A document without a spacing keeps the current one.
  const nlohmann::json* spacing = canvasMember(document, "grid_spacing");
  setGridSpacing(spacing ? canvasInt(*spacing) : m_gridSpacing);

  // Held for the whole document: every unit and port it names is looked up on the prototype.
  EngineReadLock lock(m_pluginLock);
  if (lock && m_voiceManager) {
    const syn::Circuit* prototype = m_voiceManager->prototype();
    const nlohmann::json* units = canvasMember(document, "units");
    // Iterated in the document's key order; anything but an object or null throws the library's error
    // when its first key is asked for.
    if (units && !units->is_null())
      for (auto it = units->begin(); it != units->end(); ++it) {
        const int32_t unitId = std::stoi(it.key());
        const nlohmann::json& member = it.value();
        const nlohmann::json* x = canvasMember(member, "x");
        const nlohmann::json* y = canvasMember(member, "y");
        const gui::Vector2i position(x ? canvasInt(*x) : 0, y ? canvasInt(*y) : 0);
        const syn::Unit* unit = prototype->unit(unitId);
        // Ids that name no unit, or a unit already shown ("1" and "01"), are skipped.
        if (!unit || unitWidget(unitId))
          continue;
        UnitWidget* widget = createUnitWidget(syn::classIdOf(*unit), unitId);
        if (!widget)
          continue;
        widget->loadFromJson(member);
        moveUnitWidget(widget, position, false);
      }

    const nlohmann::json* wires = canvasMember(document, "wires");
    std::set<std::pair<int32_t, int32_t>> wiredInputs;
    if (wires && !wires->is_null())
      for (const nlohmann::json& element : *wires) {
        // One wire per input, as a circuit has one source per input: a hostile list of any length then
        // costs at most one route search per input the circuit can hold.
        if (m_wires.size() >= kMaxDocumentWires)
          break;
        PortEnd input, output;
        if (!CircuitWire::endsFromJson(element, input, output) || !unitWidget(input.unit) || !unitWidget(output.unit) ||
            !portsExist(input, output) || !wiredInputs.insert({input.unit, input.port}).second)
          continue;
        // Wires of a document neither replace one another nor move their units.
        auto wire = std::make_shared<CircuitWire>(this);
        wire->loadFromJson(element);
        m_wires.push_back(std::move(wire));
      }
  }
  setState(std::make_unique<cwstate::IdleState>());
}

} // namespace synui
