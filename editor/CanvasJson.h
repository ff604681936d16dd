#pragma once
// Reading the canvas document: numbers of any JSON kind as integers, and members that may be missing.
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

} // namespace synui
