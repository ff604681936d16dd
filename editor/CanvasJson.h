#pragma once
// Reading the canvas document: numbers of any JSON kind as integers, members that may be missing, and
// the check of a whole document before it is loaded.
#include <cstdint>

#include <nlohmann/json.hpp>

namespace synui {

/// A JSON number as an integer: signed and unsigned values keep their low 32 bits, a floating-point
/// value is truncated toward zero (and held inside the int32 range). Anything else, booleans
/// included, throws the JSON library's "type must be number, but is ..." error.
int32_t canvasInt(const nlohmann::json& value);

/// The member under the key, or null when the object lacks it. A value that is not an object throws
/// the JSON library's "cannot use operator[] with ..." error, as indexing it would.
const nlohmann::json* canvasMember(const nlohmann::json& object, const char* key);

/// Throws the error that loading the canvas document (an object) would raise on the way, whatever units
/// the circuit holds: a "grid_spacing", "x" or "y" or a wire end's element that is no number, a unit key
/// that is no integer, a "units" member that cannot be iterated by key, a unit or wire that is no object,
/// a unit's "name" that is no string, a wire end that is no array. Reads every unit and wire, so that
/// a state refused for them is refused before any of it is applied.
void checkCanvasDocument(const nlohmann::json& document);

} // namespace synui
