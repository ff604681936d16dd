#pragma once
// The edits that the editor sends to the engine, and the editor work that follows them.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/Command.h"
#include "engine/VoiceManager.h"
#include "toolkit/Widget.h"

namespace synui {

/// One end of a wire: a unit and one of its ports (an input or an output, by context).
struct PortEnd {
  int32_t unit = -1;
  int32_t port = -1;
  friend constexpr bool operator==(PortEnd a, PortEnd b) { return a.unit == b.unit && a.port == b.port; }
  friend constexpr bool operator!=(PortEnd a, PortEnd b) { return !(a == b); }
};

/// The canvas as the editor work after an edit sees it. Called on the editor thread, inside the
/// editor's drain of its queues; every operation skips a unit that has no widget. The class id
/// comes with the follow-up, so that placing a unit needs no read of the prototype.
class CircuitEditTarget {
public:
  virtual ~CircuitEditTarget() = default;

  /// Puts the canvas into placing the unit under the mouse. `placed` runs once the user has placed
  /// its widget; a cancel removes the unit again.
  virtual void beginPlacement(uint64_t classId, int32_t unitId, std::function<void()> placed) = 0;
  /// Makes the unit's widget and puts its top-left corner at `position` when the cells there are
  /// free, then shows the unit's editor; otherwise leaves no widget. Whether it placed it.
  virtual bool placeUnitWidget(uint64_t classId, int32_t unitId, gui::Vector2i position) = 0;
  /// Shows the wire of a new connection in place of the canvas's wire into the same input.
  virtual void createWire(PortEnd input, PortEnd output) = 0;
  /// Routes the wires at the unit's widget again (after one of them went away).
  virtual void rerouteUnitWires(int32_t unitId) = 0;
  /// The side of one grid cell in pixels.
  virtual int32_t gridSpacing() const = 0;
};

/// Where engine commands leave the work the editor does after them: the editor window's follow-up
/// queue (ChildWindow::postGuiCommand). Called only where the voice manager drains its ring;
/// must not block. False when the queue is full; the caller keeps the command.
class GuiCommandPoster {
public:
  virtual ~GuiCommandPoster() = default;
  virtual bool postGuiCommand(syn::Command* command) = 0;
};

/// Posts the editor's edits on the voice manager's ring. Each engine command applies its change
/// to every voice circuit, in voice order, and then to the prototype, so that all of them keep the
/// same units under the same ids; the work the canvas does afterwards goes back as a follow-up on
/// the poster's queue and finds the canvas only when it runs.
///
/// The commands carry copies (unit ids, port ends, names, values, a new unit they own) and a
/// share of a small context that outlives the editor: a command still queued when the editor
/// goes (or runs after it) changes the circuits and drops its follow-up; a follow-up that runs
/// while there is no canvas does nothing.
///
/// Every operation below is for the editor thread, the ring's only producer, and takes no lock.
/// Each answers whether the ring took the command; a refused command is destroyed unrun with what
/// it carries, a new unit included.
class EditCommands {
public:
  /// The poster must stay alive until this object is destroyed.
  EditCommands(syn::VoiceManager& voiceManager, GuiCommandPoster& followUps);
  /// Cuts the engine commands still in flight off the poster (waiting, at most, for a post that
  /// is under way on the engine side).
  ~EditCommands();
  EditCommands(const EditCommands&) = delete;
  EditCommands& operator=(const EditCommands&) = delete;

  /// The canvas that follow-ups work on from now on; null when there is none.
  void setTarget(CircuitEditTarget* target);
  /// The canvas is about to be cleared for another document: edits posted before now no longer
  /// change the circuits (their unit ids would name the new document's units) and their
  /// follow-ups no longer reach the canvas.
  void discardPendingEdits();

  /// A fresh unit of the class, added to every circuit at the prototype's lowest free id; then
  /// the canvas places it. False, posting nothing, for a class that is not registered.
  bool addUnit(uint64_t classId);
  /// The output feeds the input in every circuit (replacing its source); then the canvas shows the
  /// wire, when the prototype made the connection.
  bool connectPorts(PortEnd input, PortEnd output);
  /// The input loses its source in every circuit; then the wires at both units are re-routed. The
  /// canvas takes its own wire away at once, before posting.
  bool disconnectPorts(PortEnd input, PortEnd output);
  /// The unit and all of its connections go from every circuit (the circuit's own input and
  /// output units stay).
  bool removeUnit(int32_t unitId);
  /// A fresh unit of the class between the wire's source and destination: the source feeds its
  /// input 0, its output 0 feeds the destination. The canvas places it at the point (canvas
  /// pixels) less one grid cell, or lets the user place it when those cells are taken; the new
  /// connections are made once it is placed.
  bool insertIntoWire(PortEnd wireInput, PortEnd wireOutput, gui::Vector2i point, uint64_t classId);
  /// Like insertIntoWire, with a dragged output joined in: it feeds input 0, the wire's source
  /// input 1, and output 0 feeds the wire's destination.
  bool joinIntoWire(PortEnd wireInput, PortEnd wireOutput, PortEnd draggedOutput, gui::Vector2i point,
                    uint64_t classId);
  /// The unit's name in every circuit that holds it.
  bool renameUnit(int32_t unitId, const std::string& name);
  /// The parameter of the unit in every circuit that holds both, through the record's own rules.
  bool setParameterText(int32_t unitId, int32_t paramId, const std::string& text);
  bool setParameterValue(int32_t unitId, int32_t paramId, double value);
  bool setParameterNormalized(int32_t unitId, int32_t paramId, double position);

  class Context;

private:
  std::shared_ptr<Context> m_context;
};

} // namespace synui
