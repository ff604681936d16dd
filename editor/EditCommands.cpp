#include "editor/EditCommands.h"

#include <array>
#include <atomic>
#include <thread>
#include <utility>

#include "engine/UnitRegistry.h"

namespace synui {

/// What the commands in flight share with the editor that made them. The engine side reads the
/// voice manager and posts follow-ups; the editor thread sets the canvas and reads it when a
/// follow-up runs.
class EditCommands::Context {
public:
  Context(syn::VoiceManager& voiceManager, GuiCommandPoster& poster) : voiceManager(voiceManager), m_poster(&poster) {}

  /// Engine side: hands the follow-up to the editor's queue, or destroys it when the queue is full
  /// or the editor has gone.
  void postFollowUp(syn::Command* command)
  {
    std::unique_ptr<syn::Command> owned(command);
    // Announced before the poster is read, so that detach either is seen here or waits for this.
    m_posting.fetch_add(1);
    GuiCommandPoster* poster = m_poster.load();
    if (poster && poster->postGuiCommand(owned.get()))
      owned.release();
    m_posting.fetch_sub(1);
  }

  /// Editor thread: no follow-up reaches the poster after this returns.
  void detach()
  {
    m_poster.store(nullptr);
    while (m_posting.load() != 0)
      std::this_thread::yield();
    m_target = nullptr;
  }

  uint32_t document() const { return m_document.load(); }
  bool isCurrent(uint32_t document) const { return document == m_document.load(); }
  void discardPending() { m_document.fetch_add(1); }

  void setTarget(CircuitEditTarget* target) { m_target = target; }
  /// Editor thread: the canvas for a follow-up of an edit of the given document; null when there
  /// is none or the document has been left since.
  CircuitEditTarget* targetFor(uint32_t document) const { return isCurrent(document) ? m_target : nullptr; }

  syn::VoiceManager& voiceManager;

private:
  std::atomic<GuiCommandPoster*> m_poster;
  std::atomic<int32_t> m_posting{0};
  std::atomic<uint32_t> m_document{0};
  CircuitEditTarget* m_target = nullptr;
};

namespace {

using ContextRef = std::shared_ptr<EditCommands::Context>;

/// A connection to make, as (input end, output end).
struct Link {
  PortEnd input;
  PortEnd output;
};

/// The connections that wire a new unit into a wire, made once the unit is placed.
struct Links {
  std::array<Link, 3> items;
  int32_t count = 0;
};

/// Where a new unit goes into a wire: between its ends, with a dragged output joined in or not.
struct Splice {
  PortEnd wireInput;
  PortEnd wireOutput;
  PortEnd draggedOutput;
  bool join = false;

  Links linksFor(int32_t unitId) const
  {
    const PortEnd in0{unitId, 0}, in1{unitId, 1}, out0{unitId, 0};
    // The link into the wire's input comes last: it replaces the old connection only once the new
    // unit is fed.
    if (join)
      return {{{{in0, draggedOutput}, {in1, wireOutput}, {wireInput, out0}}}, 3};
    return {{{{in0, wireOutput}, {wireInput, out0}}}, 2};
  }
};

/// Owns the command until the ring takes it; a refused one is destroyed unrun.
bool post(syn::VoiceManager& voiceManager, syn::Command* command)
{
  std::unique_ptr<syn::Command> owned(command);
  if (!voiceManager.postCommand(owned.get()))
    return false;
  owned.release();
  return true;
}

/// Runs the change on every voice circuit, in voice order, then on the prototype; answers what the
/// prototype answered.
template <typename Change>
bool changeEveryCircuit(syn::VoiceManager& voiceManager, Change change)
{
  const int32_t voices = voiceManager.voiceCount();
  for (int32_t v = 0; v < voices; ++v)
    change(*voiceManager.voiceCircuit(v));
  return change(*voiceManager.prototype());
}

/// Every voice its own copy of the unit and the prototype the unit itself, all under the
/// prototype's lowest free id, which is answered; -1, with the unit destroyed and nothing
/// changed, when the prototype is full. The voices take the prototype's id rather than their own
/// lowest free one, so that the ids agree even should a voice have drifted.
int32_t addCopies(syn::VoiceManager& voiceManager, std::unique_ptr<syn::Unit> unit)
{
  syn::Circuit& prototype = *voiceManager.prototype();
  const int32_t id = prototype.units().firstFree();
  if (id < 0)
    return -1;
  const int32_t voices = voiceManager.voiceCount();
  for (int32_t v = 0; v < voices; ++v) {
    std::unique_ptr<syn::Unit> copy(unit->duplicate());
    if (voiceManager.voiceCircuit(v)->insertUnitAt(copy.get(), id))
      copy.release();
  }
  prototype.insertUnitAt(unit.release(), id);
  return id;
}

syn::Command* connectCommand(ContextRef context, uint32_t document, Link link);

/// Editor thread: the connections of a placed unit, each a command on the ring.
void postLinks(const ContextRef& context, uint32_t document, const Links& links)
{
  for (int32_t k = 0; k < links.count; ++k)
    post(context->voiceManager, connectCommand(context, document, links.items[static_cast<std::size_t>(k)]));
}

// Follow-ups: they run on the editor thread and find the canvas only then.

syn::Command* beginPlacementCommand(ContextRef context, uint32_t document, uint64_t classId, int32_t unitId)
{
  return syn::makeCommand([context, document, classId, unitId] {
    if (CircuitEditTarget* target = context->targetFor(document))
      target->beginPlacement(classId, unitId, [] {});
  });
}

syn::Command* addWireWidgetCommand(ContextRef context, uint32_t document, Link link)
{
  return syn::makeCommand([context, document, link] {
    if (CircuitEditTarget* target = context->targetFor(document))
      target->createWire(link.input, link.output);
  });
}

syn::Command* refreshWireEndsCommand(ContextRef context, uint32_t document, PortEnd output, PortEnd input)
{
  return syn::makeCommand([context, document, output, input] {
    if (CircuitEditTarget* target = context->targetFor(document)) {
      target->rerouteUnitWires(output.unit);
      target->rerouteUnitWires(input.unit);
    }
  });
}

syn::Command* placeInsertedUnitCommand(ContextRef context, uint32_t document, uint64_t classId, int32_t unitId,
                                       gui::Vector2i point, Links links)
{
  return syn::makeCommand([context, document, classId, unitId, point, links] {
    CircuitEditTarget* target = context->targetFor(document);
    if (!target)
      return;
    const int32_t spacing = target->gridSpacing();
    if (target->placeUnitWidget(classId, unitId, point - gui::Vector2i(spacing, spacing)))
      postLinks(context, document, links);
    else
      target->beginPlacement(classId, unitId, [context, document, links] { postLinks(context, document, links); });
  });
}

// Engine commands: they run where the voice manager drains its ring, under the plug-in lock, and
// touch only the circuits and the follow-up queue. An edit of a document that has been left
// since changes nothing: its ids would name another document's units.

syn::Command* addUnitCommand(ContextRef context, uint32_t document, std::unique_ptr<syn::Unit> unit)
{
  return syn::makeCommand([context, document, unit = std::move(unit)]() mutable {
    if (!context->isCurrent(document))
      return;
    const uint64_t classId = syn::classIdOf(*unit);
    const int32_t id = addCopies(context->voiceManager, std::move(unit));
    if (id >= 0)
      context->postFollowUp(beginPlacementCommand(context, document, classId, id));
  });
}

syn::Command* connectCommand(ContextRef context, uint32_t document, Link link)
{
  return syn::makeCommand([context, document, link] {
    if (!context->isCurrent(document))
      return;
    const bool linked = changeEveryCircuit(context->voiceManager, [&link](syn::Circuit& circuit) {
      return circuit.link(link.output.unit, link.output.port, link.input.unit, link.input.port);
    });
    // A wire for a refused link would show (and save) a connection that no circuit has, and take
    // the place of the canvas's real wire into that input.
    if (linked)
      context->postFollowUp(addWireWidgetCommand(context, document, link));
  });
}

syn::Command* disconnectCommand(ContextRef context, uint32_t document, Link link)
{
  return syn::makeCommand([context, document, link] {
    if (!context->isCurrent(document))
      return;
    changeEveryCircuit(context->voiceManager, [&link](syn::Circuit& circuit) {
      return circuit.unlink(link.output.unit, link.output.port, link.input.unit, link.input.port);
    });
    context->postFollowUp(refreshWireEndsCommand(context, document, link.output, link.input));
  });
}

syn::Command* removeUnitCommand(ContextRef context, uint32_t document, int32_t unitId)
{
  return syn::makeCommand([context, document, unitId] {
    if (context->isCurrent(document))
      changeEveryCircuit(context->voiceManager, [unitId](syn::Circuit& circuit) { return circuit.deleteUnit(unitId); });
  });
}

/// InsertIntoWireCommand and JoinIntoWireCommand: the unit is added now, its connections are made
/// once the canvas has placed it.
syn::Command* spliceCommand(ContextRef context, uint32_t document, std::unique_ptr<syn::Unit> unit, Splice splice,
                            gui::Vector2i point)
{
  return syn::makeCommand([context, document, unit = std::move(unit), splice, point]() mutable {
    if (!context->isCurrent(document))
      return;
    const uint64_t classId = syn::classIdOf(*unit);
    const int32_t id = addCopies(context->voiceManager, std::move(unit));
    if (id >= 0)
      context->postFollowUp(placeInsertedUnitCommand(context, document, classId, id, point, splice.linksFor(id)));
  });
}

/// The change on the unit under the id in every circuit that holds it.
template <typename Change>
syn::Command* unitCommand(ContextRef context, uint32_t document, int32_t unitId, Change change)
{
  return syn::makeCommand([context, document, unitId, change] {
    if (!context->isCurrent(document))
      return;
    changeEveryCircuit(context->voiceManager, [unitId, &change](syn::Circuit& circuit) {
      if (syn::Unit* unit = circuit.unit(unitId))
        change(*unit);
      return true;
    });
  });
}

/// The change on the parameter under the id of the unit, in every circuit that holds both.
template <typename Change>
syn::Command* parameterCommand(ContextRef context, uint32_t document, int32_t unitId, int32_t paramId, Change change)
{
  return unitCommand(context, document, unitId, [paramId, change](syn::Unit& unit) {
    if (unit.parameters().isUsed(paramId))
      change(unit.param(paramId));
  });
}

} // namespace

EditCommands::EditCommands(syn::VoiceManager& voiceManager, GuiCommandPoster& followUps)
    : m_context(std::make_shared<Context>(voiceManager, followUps))
{
}

EditCommands::~EditCommands() { m_context->detach(); }

void EditCommands::setTarget(CircuitEditTarget* target) { m_context->setTarget(target); }

void EditCommands::discardPendingEdits() { m_context->discardPending(); }

bool EditCommands::addUnit(uint64_t classId)
{
  std::unique_ptr<syn::Unit> unit(syn::PrototypeRegistry::instance().instantiate(classId, ""));
  if (!unit)
    return false;
  return post(m_context->voiceManager, addUnitCommand(m_context, m_context->document(), std::move(unit)));
}

bool EditCommands::connectPorts(PortEnd input, PortEnd output)
{
  return post(m_context->voiceManager, connectCommand(m_context, m_context->document(), {input, output}));
}

bool EditCommands::disconnectPorts(PortEnd input, PortEnd output)
{
  return post(m_context->voiceManager, disconnectCommand(m_context, m_context->document(), {input, output}));
}

bool EditCommands::removeUnit(int32_t unitId)
{
  return post(m_context->voiceManager, removeUnitCommand(m_context, m_context->document(), unitId));
}

bool EditCommands::insertIntoWire(PortEnd wireInput, PortEnd wireOutput, gui::Vector2i point, uint64_t classId)
{
  std::unique_ptr<syn::Unit> unit(syn::PrototypeRegistry::instance().instantiate(classId, ""));
  if (!unit)
    return false;
  return post(m_context->voiceManager, spliceCommand(m_context, m_context->document(), std::move(unit),
                                                     {wireInput, wireOutput, {}, false}, point));
}

bool EditCommands::joinIntoWire(PortEnd wireInput, PortEnd wireOutput, PortEnd draggedOutput, gui::Vector2i point,
                                uint64_t classId)
{
  std::unique_ptr<syn::Unit> unit(syn::PrototypeRegistry::instance().instantiate(classId, ""));
  if (!unit)
    return false;
  return post(m_context->voiceManager, spliceCommand(m_context, m_context->document(), std::move(unit),
                                                     {wireInput, wireOutput, draggedOutput, true}, point));
}

bool EditCommands::renameUnit(int32_t unitId, const std::string& name)
{
  return post(m_context->voiceManager,
              unitCommand(m_context, m_context->document(), unitId, [name](syn::Unit& unit) { unit.setName(name); }));
}

bool EditCommands::setParameterText(int32_t unitId, int32_t paramId, const std::string& text)
{
  return post(m_context->voiceManager,
              parameterCommand(m_context, m_context->document(), unitId, paramId,
                               [text](syn::ParameterRecord& record) { record.parseValueText(text); }));
}

bool EditCommands::setParameterValue(int32_t unitId, int32_t paramId, double value)
{
  return post(m_context->voiceManager,
              parameterCommand(m_context, m_context->document(), unitId, paramId,
                               [value](syn::ParameterRecord& record) { record.setValue(value); }));
}

bool EditCommands::setParameterNormalized(int32_t unitId, int32_t paramId, double position)
{
  return post(m_context->voiceManager,
              parameterCommand(m_context, m_context->document(), unitId, paramId,
                               [position](syn::ParameterRecord& record) { record.setNormalized(position); }));
}

} // namespace synui
