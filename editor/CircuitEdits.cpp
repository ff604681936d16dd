// The canvas's edits: each leaves as a command on the voice manager's ring and changes every circuit;
// their follow-ups come back here on the editor thread.
#include <algorithm>
#include <string>

#include "editor/CircuitWidget.h"
#include "editor/CircuitWire.h"
#include "editor/EngineReadLock.h"
#include "editor/UnitWidget.h"
#include "engine/VoiceManager.h"

namespace synui {

void CircuitWidget::setEditCommands(EditCommands* edits)
{
  if (m_edits)
    m_edits->setTarget(nullptr);
  m_edits = edits;
  if (m_edits)
    m_edits->setTarget(this);
}

bool CircuitWidget::addUnit(uint64_t classId) { return m_edits && m_edits->addUnit(classId); }

bool CircuitWidget::connectPorts(PortEnd input, PortEnd output)
{
  return m_edits && m_edits->connectPorts(input, output);
}

bool CircuitWidget::disconnectPorts(PortEnd input, PortEnd output)
{
  const auto it = std::find_if(m_wires.begin(), m_wires.end(), [&](const WireRef& wire) {
    return wire->inputPort() == input && wire->outputPort() == output;
  });
  // The wire goes only once the ring has taken the edit: a refused one leaves the connection
  // sounding, and the canvas must go on showing (and saving) it.
  if (it == m_wires.end() || !m_edits || !m_edits->disconnectPorts(input, output))
    return false;
  removeWire(WireRef(*it));
  return true;
}

void CircuitWidget::readIoUnitIds()
{
  if (!m_voiceManager)
    return;
  m_inputUnitId = m_voiceManager->prototype()->inputUnitId();
  m_outputUnitId = m_voiceManager->prototype()->outputUnitId();
}

bool CircuitWidget::isIoUnit(int32_t unitId)
{
  if (EngineReadLock lock(m_pluginLock); lock)
    readIoUnitIds();
  // Not knowing which units they are, the canvas removes none.
  if (m_inputUnitId < 0 || m_outputUnitId < 0)
    return true;
  return unitId == m_inputUnitId || unitId == m_outputUnitId;
}

bool CircuitWidget::removeUnit(int32_t unitId)
{
  // As with a wire: the widget goes only with a unit that is on its way out of the circuits.
  if (isIoUnit(unitId) || !m_edits || !m_edits->removeUnit(unitId))
    return false;
  if (UnitWidget* widget = unitWidget(unitId))
    removeUnitWidget(widget);
  return true;
}

void CircuitWidget::insertIntoWire(const WireRef& wire, const gui::Vector2i& point, uint64_t classId)
{
  if (wire && m_edits)
    m_edits->insertIntoWire(wire->inputPort(), wire->outputPort(), point, classId);
}

void CircuitWidget::joinIntoWire(const WireRef& wire, const WireRef& dragged, const gui::Vector2i& point,
                                 uint64_t classId)
{
  if (wire && dragged && m_edits)
    m_edits->joinIntoWire(wire->inputPort(), wire->outputPort(), dragged->outputPort(), point, classId);
}

void CircuitWidget::renameUnit(int32_t unitId, const std::string& name)
{
  if (m_edits)
    m_edits->renameUnit(unitId, name);
}

void CircuitWidget::beginPlacement(uint64_t classId, int32_t unitId, std::function<void()> placed)
{
  setState(std::make_unique<cwstate::CreatingUnitState>(classId, unitId, std::move(placed), [] {}));
}

bool CircuitWidget::placeUnitWidget(uint64_t classId, int32_t unitId, gui::Vector2i position)
{
  UnitWidget* widget = createUnitWidget(classId, unitId);
  if (!widget)
    return false;
  if (!cellsFree(widget, position)) {
    // The unit stays in the circuits; the user places it by hand.
    removeUnitWidget(widget);
    return false;
  }
  moveUnitWidget(widget, position, false);
  widget->notifyClicked();
  return true;
}

void CircuitWidget::rerouteUnitWires(int32_t unitId)
{
  if (UnitWidget* widget = unitWidget(unitId))
    moveUnitWidget(widget, widget->position(), true);
}

} // namespace synui
