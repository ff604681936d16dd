#pragma once
// A table of fixed capacity addressed by id, with optional names: what units keep their parameters,
// ports and sub-units in.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace syn {

/// Fixed-capacity table of elements addressed by id 0..N-1, with optional names.
/// The first count entries of ids() are the ids in use, ascending; the rest are -1.
template <typename T, int N>
class FixedNamedTable {
public:
  static constexpr int kCapacity = N;

  FixedNamedTable()
  {
    m_used.fill(false);
    m_ids.fill(-1);
  }

  bool add(int32_t id, const T& element)
  {
    if (id < 0 || id >= N || m_used[static_cast<std::size_t>(id)])
      return false;
    m_elements[static_cast<std::size_t>(id)] = element;
    m_used[static_cast<std::size_t>(id)] = true;
    m_ids[static_cast<std::size_t>(m_count)] = id;
    sortIds();
    ++m_count;
    return true;
  }

  bool add(int32_t id, const T& element, const std::string& name)
  {
    if (!add(id, element))
      return false;
    m_names[static_cast<std::size_t>(id)] = name;
    return true;
  }

  /// Frees an id: its element returns to a default value and its name is cleared.
  bool remove(int32_t id)
  {
    if (!isUsed(id))
      return false;
    m_used[static_cast<std::size_t>(id)] = false;
    m_elements[static_cast<std::size_t>(id)] = T();
    m_names[static_cast<std::size_t>(id)].clear();
    for (auto& entry : m_ids)
      if (entry == id)
        entry = -1;
    sortIds();
    --m_count;
    return true;
  }

  /// The lowest free id, or -1 when the table is full.
  int32_t firstFree() const
  {
    for (int32_t i = 0; i < N; ++i)
      if (!m_used[static_cast<std::size_t>(i)])
        return i;
    return -1;
  }

  /// The first id in use whose name equals the text exactly, or -1.
  int32_t indexOf(const std::string& name) const
  {
    for (int32_t k = 0; k < m_count; ++k) {
      const int32_t id = m_ids[static_cast<std::size_t>(k)];
      if (m_names[static_cast<std::size_t>(id)] == name)
        return id;
    }
    return -1;
  }

  bool isUsed(int32_t id) const { return id >= 0 && id < N && m_used[static_cast<std::size_t>(id)]; }
  bool isFull() const { return m_count >= N; }
  int32_t size() const { return m_count; }
  const std::array<int32_t, N>& ids() const { return m_ids; }
  /// The id at position k of the sorted id list (k below size()).
  int32_t idAt(int32_t k) const { return m_ids[static_cast<std::size_t>(k)]; }
  const std::string& nameOf(int32_t id) const { return m_names[static_cast<std::size_t>(id)]; }
  void setName(int32_t id, const std::string& name) { m_names[static_cast<std::size_t>(id)] = name; }

  T& operator[](int32_t id) { return m_elements[static_cast<std::size_t>(id)]; }
  const T& operator[](int32_t id) const { return m_elements[static_cast<std::size_t>(id)]; }

private:
  void sortIds()
  {
    std::sort(m_ids.begin(), m_ids.end(), [](int32_t a, int32_t b) { return a >= 0 && (b < 0 || a < b); });
  }

  std::array<T, N> m_elements{};
  std::array<bool, N> m_used{};
  std::array<int32_t, N> m_ids{};
  int32_t m_count = 0;
  std::array<std::string, N> m_names{};
};

} // namespace syn
