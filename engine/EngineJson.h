#pragma once
#include <nlohmann/json.hpp>

#include "engine/Unit.h"

namespace syn {

/// Circuits nest through saved documents; deeper documents are refused.
static constexpr int kMaxCircuitNesting = 16;

/// A new unit of any registered class built from its unit form, or null when the document names
/// an unknown class or a structure that cannot be built. Type and key errors throw the JSON
/// library's exceptions (or the number conversion's).
Unit* unitFromJson(const nlohmann::json& document);

} // namespace syn
