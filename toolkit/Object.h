#pragma once
// Reference-counted toolkit objects and the references that hold them.
#include <atomic>
#include <cstdint>
#include <type_traits>

namespace gui {

/// Base of every long-lived toolkit object (widgets, layouts, the theme): shared by a reference
/// count kept inside the object. A new object has no owner; it is destroyed by the release that
/// takes its count back to 0, through the virtual destructor.
class Object {
public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  /// Adds an owner.
  void retain() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
  /// Removes an owner; the last one destroys the object. Releasing an object nobody owns is an
  /// internal error: it is reported on standard error and the process aborts.
  void release();
  int32_t refCount() const { return m_refCount.load(std::memory_order_relaxed); }

private:
  std::atomic<int32_t> m_refCount{0};
};

/// An owning reference to an Object-derived T: holding the pointer retains it, dropping it
/// (reset, reassignment, destruction) releases it.
template <typename T>
class ObjectRef {
public:
  ObjectRef() = default;
  ObjectRef(T* ptr) : m_ptr(ptr)
  {
    if (m_ptr)
      m_ptr->retain();
  }
  ObjectRef(const ObjectRef& other) : ObjectRef(other.m_ptr) {}
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ObjectRef(const ObjectRef<U>& other) : ObjectRef(other.get())
  {
  }
  ObjectRef(ObjectRef&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
  ~ObjectRef()
  {
    if (m_ptr)
      m_ptr->release();
  }

  ObjectRef& operator=(const ObjectRef& other) { return assign(other.m_ptr); }
  ObjectRef& operator=(T* ptr) { return assign(ptr); }
  ObjectRef& operator=(ObjectRef&& other) noexcept
  {
    if (this != &other) {
      T* old = m_ptr;
      m_ptr = other.m_ptr;
      other.m_ptr = nullptr;
      if (old)
        old->release();
    }
    return *this;
  }

  void reset() { assign(nullptr); }
  T* get() const { return m_ptr; }
  T& operator*() const { return *m_ptr; }
  T* operator->() const { return m_ptr; }
  explicit operator bool() const { return m_ptr != nullptr; }
  bool operator==(const ObjectRef& other) const { return m_ptr == other.m_ptr; }
  bool operator!=(const ObjectRef& other) const { return m_ptr != other.m_ptr; }
  bool operator==(const T* ptr) const { return m_ptr == ptr; }
  bool operator!=(const T* ptr) const { return m_ptr != ptr; }

private:
  // The new object is retained before the old one is released, so that reassigning a reference to
  // an object that only the old one keeps alive (a child of it) never frees the new one. The
  // pointer is stored before the release, so that the old object's destructor never sees this
  // reference pointing at it.
  ObjectRef& assign(T* ptr)
  {
    if (ptr == m_ptr)
      return *this;
    if (ptr)
      ptr->retain();
    T* old = m_ptr;
    m_ptr = ptr;
    if (old)
      old->release();
    return *this;
  }

  T* m_ptr = nullptr;
};

} // namespace gui
