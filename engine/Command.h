#pragma once
// Commands: actions made on one thread and run once on another; the editor's edits reach the
// voices this way.
#include <utility>

namespace syn {

/// A queued action: created on one thread, run once and deleted by the side that drains its queue.
class Command {
public:
  virtual ~Command() = default;
  virtual void execute() = 0;
};

/// The one concrete command: holds a callable that takes nothing and returns nothing, and owns
/// everything it captured (a new unit held by an owning pointer is freed with a command that is
/// destroyed unrun).
template <typename F>
class CommandImplem : public Command {
public:
  explicit CommandImplem(F action) : m_action(std::move(action)) {}
  void execute() override { m_action(); }

private:
  F m_action;
};

template <typename F>
Command* makeCommand(F action)
{
  return new CommandImplem<F>(std::move(action));
}

} // namespace syn
