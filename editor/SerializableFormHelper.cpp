/*
 * Ties form rows to JSON members by name. addSerializedInt files three closures under a name, to
 * write, apply and check its value. saveToJson runs the first kind, while loadFromJson and
 * checkJson both pick their members through loadedMembers, so they agree on what is read.
 */
#include "editor/SerializableFormHelper.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

using nlohmann::json;

namespace synui {

namespace {
// Zero, false and an empty string do not count as empty, so a saved 0 is loaded.
bool isEmptyValue(const json& v) { return v.is_null() || ((v.is_object() || v.is_array()) && v.empty()); }
} // namespace

int32_t SerializableFormHelper::intFromJson(const json& value)
{
  // This holds for unsigned values too. They are split off first because one above the int64 range
  // would turn negative in the signed branch.
  if (value.is_number_integer()) {
    // Held inside the int32 range rather than wrapped: 2^32 voices must not become none.
    if (value.is_number_unsigned())
      return static_cast<int32_t>(std::min<uint64_t>(value.get<uint64_t>(), INT32_MAX));
    return static_cast<int32_t>(std::clamp<int64_t>(value.get<int64_t>(), INT32_MIN, INT32_MAX));
  }
  const double d = std::trunc(value.get<double>()); // other types throw "type must be number, but is ..."
  // Written as a negation so that NaN fails it too and yields INT32_MIN; 3e9 gives INT32_MAX, and
  // -2.7, already cut to -2, passes.
  if (!(d >= INT32_MIN && d <= INT32_MAX))
    return d > 0 ? INT32_MAX : INT32_MIN;
  return static_cast<int32_t>(d);
}

gui::detail::FormWidget<int>* SerializableFormHelper::addSerializedInt(const std::string& name,
                                                                       const std::string& label,
                                                                       std::function<void(int32_t)> setter,
                                                                       std::function<int32_t()> getter)
{
  gui::detail::FormWidget<int>* field = addIntField(label, setter, getter);
  m_names.serializers[name] = [getter] { return json(getter()); };
  m_names.deserializers[name] = [setter](const json& value) { setter(intFromJson(value)); };
  m_names.checkers[name] = [](const json& value) { (void)intFromJson(value); };
  return field;
}

json SerializableFormHelper::saveToJson() const
{
  if (m_names.serializers.empty())
    return nullptr;
  json document = json::object();
  for (const auto& [name, serializer] : m_names.serializers)
    document[name] = serializer();
  return document;
}

std::vector<std::pair<std::string, const json*>> SerializableFormHelper::loadedMembers(const json& value) const
{
  // The pointers refer into value, so they hold only while it lives unchanged.
  std::vector<std::pair<std::string, const json*>> members;
  if (m_names.deserializers.empty())
    return members;
  if (!value.is_object())
    throw std::domain_error(std::string("cannot use operator[] with ") + value.type_name());
  for (const auto& entry : m_names.deserializers) {
    const auto found = value.find(entry.first);
    if (found != value.end() && !isEmptyValue(*found))
      members.emplace_back(entry.first, &*found);
  }
  return members;
}

void SerializableFormHelper::loadFromJson(const json& value)
{
  for (const auto& [name, member] : loadedMembers(value))
    m_names.deserializers.at(name)(*member);
}

void SerializableFormHelper::checkJson(const json& value) const
{
  // addSerializedInt sets a checker with each deserializer, so at finds one for every name listed
  // here.
  for (const auto& [name, member] : loadedMembers(value))
    m_names.checkers.at(name)(*member);
}

} // namespace synui
