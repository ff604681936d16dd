#pragma once
// Units and circuits built from their saved documents, within limits that keep an outside document
// from asking for more than the editor could make.
#include <nlohmann/json.hpp>

#include "engine/Unit.h"

namespace syn {

/// Circuits nest through saved documents; deeper documents are refused.
static constexpr int kMaxCircuitNesting = 16;
/// A document builds at most this many units over all its circuits, the circuits included: one
/// full circuit's worth, as the editor makes them. Every voice holds a copy of each unit (delay
/// lines are large), so a small document must not be able to ask for more.
static constexpr int kMaxUnitsPerDocument = 128;

/// A class id as documents store it: signed integers as their 64 bits, unsigned unchanged,
/// floating-point truncated; a floating-point value outside the 64-bit range names no class (0).
/// Other types throw the library's "type must be number" error.
uint64_t classIdFromJson(const nlohmann::json& value);

/// A new unit of any registered class built from its unit form, or null when the document names
/// an unknown class, a structure that cannot be built, or more than kMaxUnitsPerDocument units.
/// Type and key errors throw the JSON library's exceptions (or the number conversion's).
Unit* unitFromJson(const nlohmann::json& document);

} // namespace syn
