// The canvas's edits: each leaves as a command on the voice manager's ring and changes every circuit.
#include <string>

#include "editor/CircuitWidget.h"
#include "engine/Command.h"
#include "engine/VoiceManager.h"

namespace synui {

void CircuitWidget::renameUnit(int32_t unitId, const std::string& name)
{
  if (!m_voiceManager)
    return;
  syn::VoiceManager* vm = m_voiceManager;
  syn::Command* command = syn::makeCommand([vm, unitId, name] {
    for (int32_t v = 0; v < vm->voiceCount(); ++v)
      if (syn::Unit* unit = vm->voiceUnit(unitId, v))
        unit->setName(name);
    if (syn::Unit* unit = vm->prototype()->unit(unitId))
      unit->setName(name);
  });
  // A full ring refuses the rename: the engine keeps the old name until the next accepted one.
  if (!vm->postCommand(command))
    delete command;
}

} // namespace synui
