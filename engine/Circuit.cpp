/*
 * Runs a graph of units as if it were one unit: it owns them by id, records which output feeds
 * which input, and derives the running order from those records. Each successful insertion,
 * deletion, link or unlink ends in rebuildOrder, which refills m_order and m_orderClasses. For a
 * block, the units run in that order, and copyOutputs then carries the output unit's samples to
 * the circuit's own outputs. Circuits whose orders match can run together, position by position,
 * through processBlocks or a prepared Lanes. Notes, controllers, tempo and sample rate reach every
 * unit in the table, including those outside the order.
 */
#include "engine/Circuit.h"

#include <algorithm>

namespace syn {

namespace {
constexpr const char* kLeftIn = "left in";
constexpr const char* kRightIn = "right in";
constexpr const char* kLeftOut = "left out";
constexpr const char* kRightOut = "right out";
} // namespace

Circuit::Circuit(const std::string& name) : Unit(name)
{
  m_inputUnit = new InputUnit("inputs");
  m_inputUnit->defineInput(kLeftIn, 0.0);
  m_inputUnit->defineInput(kRightIn, 0.0);
  m_inputUnit->defineOutput(kLeftIn);
  m_inputUnit->defineOutput(kRightIn);
  m_outputUnit = new OutputUnit("outputs");
  m_outputUnit->defineOutput(kLeftOut);
  m_outputUnit->defineOutput(kRightOut);
  m_outputUnit->defineInput(kLeftOut, 0.0);
  m_outputUnit->defineInput(kRightOut, 0.0);
  // Every circuit has its input unit at id 0 and its output unit at id 1, so copied connections
  // that name these ids find the new circuit's own pair.
  insertUnitAt(m_inputUnit, 0);
  insertUnitAt(m_outputUnit, 1);

  // Declared in the same sequence as on the inner units: inputAttached passes the port id on
  // unchanged, and copyOutputs pairs outputs by index.
  defineInput(kLeftIn, 0.0);
  defineInput(kRightIn, 0.0);
  defineOutput(kLeftOut);
  defineOutput(kRightOut);
}

Circuit::Circuit(const Circuit& other) : Circuit(other.name()) { copyContentsFrom(other); }

Circuit& Circuit::operator=(const Circuit& other)
{
  if (this == &other)
    return *this;
  // From the last position down, so that the removals made by deleteUnit leave the positions still
  // to come within the table.
  for (int32_t k = m_units.size() - 1; k >= 0; --k) {
    const int32_t id = m_units.idAt(k);
    if (m_units[id] != m_inputUnit && m_units[id] != m_outputUnit)
      deleteUnit(id);
  }
  // Links that run directly between the input and output units survive the deletions above;
  // the copy must end with exactly the other circuit's connections.
  while (!m_connections.empty()) {
    // Taken by value, because unlink erases this very element from the vector.
    const Connection c = m_connections.back();
    unlink(c.fromUnit, c.fromPort, c.toUnit, c.toPort);
  }
  copyContentsFrom(other);
  return *this;
}

// Expects a circuit that holds just its input and output units and no connections. Units keep
// their ids, so the other circuit's connection records can be replayed as they are; the units go
// in first because link refuses an id that is not in use.
void Circuit::copyContentsFrom(const Circuit& other)
{
  for (int32_t k = 0; k < other.m_units.size(); ++k) {
    const int32_t id = other.m_units.idAt(k);
    const Unit* source = other.m_units[id];
    if (source == other.m_inputUnit || source == other.m_outputUnit)
      continue;
    Unit* copy = source->makeInstance();
    copy->copyFrom(*source);
    // A refused insertion leaves ownership here, so the copy is freed at once.
    if (!insertUnitAt(copy, id))
      delete copy;
  }
  for (const Connection& c : other.m_connections)
    link(c.fromUnit, c.fromPort, c.toUnit, c.toPort);
  copyFrom(other);
}

Circuit::~Circuit()
{
  // The input and output units are in the table too, so they are freed here and must not be
  // deleted separately.
  for (int32_t k = 0; k < m_units.size(); ++k)
    delete m_units[m_units.idAt(k)];
}

void Circuit::clearState()
{
  for (int32_t k = 0; k < m_units.size(); ++k)
    m_units[m_units.idAt(k)]->clearState();
}

void Circuit::resizeBlock(int32_t blockLength)
{
  Unit::resizeBlock(blockLength);
  for (int32_t k = 0; k < m_units.size(); ++k)
    m_units[m_units.idAt(k)]->resizeBlock(blockLength);
}

bool Circuit::isSounding() const
{
  // The array has one entry more than kMaxUnits, so a null ends the walk even when 128 units run.
  for (const Unit* const* u = m_order.data(); *u; ++u)
    if ((*u)->isSounding())
      return true;
  return false;
}

void Circuit::sampleRateChanged()
{
  for (int32_t k = 0; k < m_units.size(); ++k)
    m_units[m_units.idAt(k)]->setSampleRate(sampleRate());
}

void Circuit::tempoChanged()
{
  for (int32_t k = 0; k < m_units.size(); ++k)
    m_units[m_units.idAt(k)]->setTempo(tempo());
}

void Circuit::noteStarted()
{
  for (int32_t k = 0; k < m_units.size(); ++k)
    m_units[m_units.idAt(k)]->noteOn(note(), velocity());
}

void Circuit::noteEnded()
{
  for (int32_t k = 0; k < m_units.size(); ++k)
    m_units[m_units.idAt(k)]->noteOff();
}

void Circuit::controlChanged(int32_t controller, double value)
{
  for (int32_t k = 0; k < m_units.size(); ++k)
    m_units[m_units.idAt(k)]->controlChanged(controller, value);
}

void Circuit::pitchBendChanged(double bend)
{
  for (int32_t k = 0; k < m_units.size(); ++k)
    m_units[m_units.idAt(k)]->pitchBendChanged(bend);
}

// The outer source goes straight to the input unit's input of the same id; only the outputs need a
// copy step in this class.
void Circuit::inputAttached(int32_t inputId) { m_inputUnit->connectInput(inputId, inputSource(inputId)); }

void Circuit::inputDetached(int32_t inputId) { m_inputUnit->disconnectInput(inputId); }

void Circuit::processBlock()
{
  for (Unit* const* u = m_order.data(); *u; ++u)
    (*u)->processBlock();
  copyOutputs();
}

namespace {
void copySamples(const double* from, int32_t length, double* to)
{
  // Sub-blocks of one sample are the default: a library copy costs more than the sample.
  if (length == 1)
    *to = *from;
  else
    std::copy_n(from, length, to);
}
} // namespace

void Circuit::copyOutputs()
{
  const int32_t count = std::min(numOutputs(), m_outputUnit->numOutputs());
  for (int32_t i = 0; i < count; ++i)
    copySamples(m_outputUnit->outputPort(i).data(), blockLength(), outputData(i));
}

bool Circuit::hasSameOrder(const Circuit& other) const
{
  // Unit ids and connections are not compared. Entries of m_orderClasses past m_orderLength may be
  // left over from a longer order, so the loop below must stop at that length.
  if (m_orderLength != other.m_orderLength || blockLength() != other.blockLength())
    return false;
  for (int32_t k = 0; k < m_orderLength; ++k)
    if (m_orderClasses[static_cast<std::size_t>(k)] != other.m_orderClasses[static_cast<std::size_t>(k)])
      return false;
  return true;
}

// Each unit passed in must be a Circuit, as the cast is unchecked. Batches are judged separately:
// 20 circuits make batches of 16 and 4, and one that differs sends only its own batch to the base
// version.
void Circuit::processBlocks(Unit* const* units, int32_t count)
{
  constexpr int32_t kBatch = 16;
  for (int32_t first = 0; first < count; first += kBatch) {
    const int32_t n = std::min(kBatch, count - first);
    std::array<Circuit*, kBatch> circuits{};
    bool shared = true;
    for (int32_t v = 0; v < n; ++v) {
      circuits[static_cast<std::size_t>(v)] = static_cast<Circuit*>(units[first + v]);
      shared = shared && circuits[static_cast<std::size_t>(v)]->hasSameOrder(*circuits[0]);
    }
    if (!shared || n == 1) {
      // The qualified name matters: a virtual call would come back here with the same batch and
      // never end.
      Unit::processBlocks(units + first, n);
      continue;
    }
    // The circuits are independent of one another, so running them position by position gives
    // every circuit the samples that running it alone would.
    std::array<Unit*, kBatch> batch{};
    for (int32_t k = 0; k < circuits[0]->m_orderLength; ++k) {
      for (int32_t v = 0; v < n; ++v)
        batch[static_cast<std::size_t>(v)] =
            circuits[static_cast<std::size_t>(v)]->m_order[static_cast<std::size_t>(k)];
      // The first unit's class picks the code for the whole batch, which holds because
      // hasSameOrder matched the classes at every position.
      batch[0]->processBlocks(batch.data(), n);
    }
    for (int32_t v = 0; v < n; ++v)
      circuits[static_cast<std::size_t>(v)]->copyOutputs();
  }
}

bool Circuit::Lanes::prepare(Unit* const* circuits, int32_t count)
{
  // Zeroed first and set again only at the end, so after a refusal processBlock loops over
  // nothing.
  m_count = 0;
  m_length = 0;
  if (count < 1 || count > kMaxCircuits)
    return false;
  const Circuit& first = *static_cast<const Circuit*>(circuits[0]);
  for (int32_t v = 0; v < count; ++v)
    if (!static_cast<const Circuit*>(circuits[v])->hasSameOrder(first))
      return false;
  for (int32_t v = 0; v < count; ++v) {
    Circuit* c = static_cast<Circuit*>(circuits[v]);
    // Stored by position first, then by circuit, so processBlock can pass a row on as it is: with
    // three circuits, m_units[2] starts with the third unit of each.
    for (int32_t k = 0; k < first.m_orderLength; ++k)
      m_units[static_cast<std::size_t>(k)][static_cast<std::size_t>(v)] = c->m_order[static_cast<std::size_t>(k)];
    // The same ports that copyOutputs reads and writes; their storage moves only with the block
    // length, which stays as it is while the lanes are used.
    Delivery& d = m_deliveries[static_cast<std::size_t>(v)];
    d.count = std::min(c->numOutputs(), c->m_outputUnit->numOutputs());
    for (int32_t i = 0; i < d.count; ++i) {
      d.from[static_cast<std::size_t>(i)] = c->m_outputUnit->outputPort(i).data();
      d.to[static_cast<std::size_t>(i)] = c->outputData(i);
    }
  }
  m_count = count;
  m_length = first.m_orderLength;
  m_blockLength = first.blockLength();
  return true;
}

void Circuit::Lanes::processBlock() const
{
  // As in Circuit::processBlocks: independent circuits, each unit together with its counterparts.
  for (int32_t k = 0; k < m_length; ++k) {
    Unit* const* units = m_units[static_cast<std::size_t>(k)].data();
    units[0]->processBlocks(units, m_count);
  }
  for (int32_t v = 0; v < m_count; ++v) {
    const Delivery& d = m_deliveries[static_cast<std::size_t>(v)];
    for (int32_t i = 0; i < d.count; ++i)
      copySamples(d.from[static_cast<std::size_t>(i)], m_blockLength, d.to[static_cast<std::size_t>(i)]);
  }
}

// Takes ownership only when it returns true; on false the caller still owns the unit.
bool Circuit::insertUnitAt(Unit* unit, int32_t id)
{
  if (!unit || !m_units.add(id, unit))
    return false;
  unit->setParent(this);
  unit->setSampleRate(sampleRate());
  unit->setTempo(tempo());
  unit->resizeBlock(blockLength());
  unit->setNoteState(note(), velocity(), keyDown());
  // Comes after rate, tempo, block length and note state, so that whatever a unit derives from its
  // parameters can use the current settings.
  for (int32_t k = 0; k < unit->numParams(); ++k)
    unit->paramChanged(unit->parameters().idAt(k));
  // The new unit has no connections yet, so it stays out of the order and gets its outputs zeroed.
  rebuildOrder();
  return true;
}

int32_t Circuit::insertUnit(Unit* unit)
{
  const int32_t id = m_units.firstFree();
  // Returns -1 for a full table or a null unit, and the caller keeps the unit.
  if (id < 0 || !insertUnitAt(unit, id))
    return -1;
  return id;
}

bool Circuit::deleteUnit(int32_t id)
{
  if (!m_units.isUsed(id))
    return false;
  Unit* victim = m_units[id];
  if (victim == m_inputUnit || victim == m_outputUnit)
    return false;
  // Collected as copies first, because unlink erases from m_connections and would upset a loop
  // over it.
  std::vector<Connection> involved;
  for (const Connection& c : m_connections)
    if (c.fromUnit == id || c.toUnit == id)
      involved.push_back(c);
  // Consumers were given the address of the victim's output port, so they must let go of it before
  // the delete. Once the last connection is gone, m_order no longer names the victim either.
  for (const Connection& c : involved)
    unlink(c.fromUnit, c.fromPort, c.toUnit, c.toPort);
  m_units.remove(id);
  delete victim;
  rebuildOrder();
  return true;
}

bool Circuit::deleteUnit(const Unit* unit)
{
  const int32_t id = unitId(unit);
  return id >= 0 && deleteUnit(id);
}

int32_t Circuit::unitId(const Unit* unit) const
{
  if (!unit)
    return -1;
  for (int32_t k = 0; k < m_units.size(); ++k)
    if (m_units[m_units.idAt(k)] == unit)
      return m_units.idAt(k);
  return -1;
}

bool Circuit::link(int32_t fromUnit, int32_t fromPort, int32_t toUnit, int32_t toPort)
{
  if (!m_units.isUsed(fromUnit) || !m_units.isUsed(toUnit))
    return false;
  Unit* source = m_units[fromUnit];
  Unit* destination = m_units[toUnit];
  if (!source->outputs().isUsed(fromPort) || !destination->inputs().isUsed(toPort))
    return false;
  // An input has one source, so a new link replaces the old: link(2, 0, 5, 1) followed by link(3,
  // 0, 5, 1) leaves only the second record.
  if (destination->isInputConnected(toPort)) {
    auto it = std::find_if(m_connections.begin(), m_connections.end(),
                           [&](const Connection& c) { return c.toUnit == toUnit && c.toPort == toPort; });
    if (it != m_connections.end())
      m_connections.erase(it);
  }
  destination->connectInput(toPort, &source->outputPort(fromPort));
  m_connections.push_back({fromUnit, fromPort, toUnit, toPort});
  rebuildOrder();
  return true;
}

bool Circuit::unlink(int32_t fromUnit, int32_t fromPort, int32_t toUnit, int32_t toPort)
{
  // The source side needs no check of its own, since it has to match an existing record exactly.
  if (!m_units.isUsed(toUnit) || toPort < 0 || toPort >= kMaxInputs)
    return false;
  // Only a connection that exists is undone: clearing an input for a record that names another
  // source would leave the list and the real sources disagreeing.
  const Connection wanted{fromUnit, fromPort, toUnit, toPort};
  auto it = std::find(m_connections.begin(), m_connections.end(), wanted);
  if (it == m_connections.end())
    return false;
  m_units[toUnit]->disconnectInput(toPort);
  m_connections.erase(it);
  rebuildOrder();
  return true;
}

// Only units named in a connection can enter the order. With 0 to 5 and 5 to 1, unit 1 is the sole
// root; the walk goes 1, 5, 0 and the order comes out as 0, 5, 1.
void Circuit::rebuildOrder()
{
  m_producers.clear();
  m_consumers.clear();
  m_order.fill(nullptr);

  for (const Connection& c : m_connections) {
    m_producers[c.toUnit].insert(c.fromUnit);
    m_producers[c.fromUnit];
    m_consumers[c.fromUnit].insert(c.toUnit);
    // The bare lookup creates an empty set. Without it the last unit of a chain would have no
    // entry, and the walk would find no root to start from.
    m_consumers[c.toUnit];
  }

  std::array<uint8_t, kMaxUnits> inProgress{};
  std::array<uint8_t, kMaxUnits> done{};
  std::size_t count = 0;
  // Depth-first walk from the roots; an in-progress mark breaks feedback loops.
  auto visit = [&](auto& self, int32_t u) -> void {
    // With 5 to 6, 6 to 5 and 6 to 1, the walk goes 1, 6, 5 and meets 6 in progress, giving 5, 6,
    // 1: unit 5 runs before its producer 6 has made this block's samples.
    if (inProgress[static_cast<std::size_t>(u)] || done[static_cast<std::size_t>(u)])
      return;
    inProgress[static_cast<std::size_t>(u)] = 1;
    for (int32_t p : m_producers[u])
      self(self, p);
    done[static_cast<std::size_t>(u)] = 1;
    inProgress[static_cast<std::size_t>(u)] = 0;
    // Written after the producers have been visited, which puts them first. The done mark lets
    // each unit in once, so count cannot pass kMaxUnits.
    m_orderClasses[count] = classIdOf(*m_units[u]);
    m_order[count++] = m_units[u];
  };
  // A closed ring that feeds nothing outside itself has no root, so its units do not run and are
  // silenced below.
  for (const auto& entry : m_consumers)
    if (entry.second.empty())
      visit(visit, entry.first);
  m_orderLength = static_cast<int32_t>(count);

  // A unit that no longer runs must not leave its last samples behind for others to copy.
  for (int32_t k = 0; k < m_units.size(); ++k) {
    const int32_t id = m_units.idAt(k);
    if (!done[static_cast<std::size_t>(id)])
      m_units[id]->zeroOutputs();
  }
}

} // namespace syn
