#pragma once
// A form whose rows carry JSON names, so that the rows' values can be saved and loaded by name.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "toolkit/FormBuilder.h"

namespace synui {

/// A form some of whose rows are saved with the editor state, by JSON name: a serializer and a
/// deserializer per name, visited in byte order of the names. Rows without a name are the builder's
/// own and are neither saved nor loaded.
class SerializableFormHelper : public gui::FormBuilder {
public:
  using Serializer = std::function<nlohmann::json()>;
  using Deserializer = std::function<void(const nlohmann::json&)>;

  explicit SerializableFormHelper(gui::Screen* screen) : gui::FormBuilder(screen) {}

  /// An integer row (the builder's integer field) saved under the name: it saves the getter's value, and
  /// a load converts a JSON number to int (see intFromJson) and calls the setter. A second row under the
  /// same name replaces the first one's serializer and deserializer.
  gui::detail::FormWidget<int>* addSerializedInt(const std::string& name, const std::string& label,
                                                 std::function<void(int32_t)> setter, std::function<int32_t()> getter);

  /// Null when no name is registered; otherwise an object with one member per name.
  nlohmann::json saveToJson() const;
  /// Nothing without registered names; otherwise the value must be an object ("cannot use operator[] with
  /// " and its type name), and every registered name it holds with a value that is not empty (null, {},
  /// []) is loaded, in name order. A member that fails stops the load; those before it stay applied.
  void loadFromJson(const nlohmann::json& value);
  /// Throws what loadFromJson would throw for the value, running no setter.
  void checkJson(const nlohmann::json& value) const;
  /// A JSON integer (signed or unsigned) as int32 and a floating-point number truncated toward zero, both
  /// held inside the int32 range; any other type throws "type must be number, but is " and the type.
  static int32_t intFromJson(const nlohmann::json& value);

private:
  struct Names {
    std::map<std::string, Serializer> serializers;
    std::map<std::string, Deserializer> deserializers;
    /// Checks a member as its deserializer would read it.
    std::map<std::string, std::function<void(const nlohmann::json&)>> checkers;
  };
  /// The registered members of the value that are loaded, in name order; throws for a value that is not
  /// an object.
  std::vector<std::pair<std::string, const nlohmann::json*>> loadedMembers(const nlohmann::json& value) const;

  Names m_names;
};

} // namespace synui
